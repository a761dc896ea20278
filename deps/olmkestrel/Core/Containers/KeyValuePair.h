#pragma once

#include <utility>

namespace Kestrel {

template <class K, class V>
struct KeyValuePair {
  KeyValuePair() = default;
  KeyValuePair(const K& k, const V& v) : key(k), value(v) {}
  KeyValuePair(K&& k, V&& v) : key(std::move(k)), value(std::move(v)) {}
  K key{};
  V value{};
};

}  // namespace Kestrel
