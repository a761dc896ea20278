// A sorted array of key/value pairs, ascending by key; equal keys may repeat.
#pragma once

#include "Core/Containers/KeyValuePair.h"
#include "Core/Containers/elementBuffer.h"

namespace Kestrel {

template <class K, class V>
class Map {
 public:
  void SetGrowth(int32_t minGrowth, int32_t maxGrowth) { growth = {minGrowth, maxGrowth}; }
  int32_t Size() const { return buffer.size(); }
  bool Empty() const { return buffer.size() == 0; }
  int32_t Capacity() const { return buffer.capacity; }
  void Clear() { buffer.clear(); }
  void Reserve(int32_t n) {
    const int32_t needed = buffer.size() + n;
    if (needed > buffer.capacity) buffer.alloc(needed, (needed - buffer.size()) / 2);
  }

  void Add(const K& key, const V& value) {
    if (buffer.holds(&key) || buffer.holds(&value)) {
      KeyValuePair<K, V> entry(key, value);
      if (buffer.size() == buffer.capacity) grow();
      buffer.insert(lowerBound(entry.key), std::move(entry));
      return;
    }
    if (buffer.size() == buffer.capacity) grow();
    buffer.insert(lowerBound(key), key, value);
  }
  bool Contains(const K& key) const { return FindIndex(key) != InvalidIndex; }
  int32_t FindIndex(const K& key) const {
    o_assert(!this->inBulkMode);
    const int32_t i = lowerBound(key);
    if (i < buffer.size() && !(key < buffer[i].key)) return i;
    return InvalidIndex;
  }
  // Index of the first entry whose key is not less than key.
  int32_t LowerBound(const K& key) const { return lowerBound(key); }

  V& operator[](const K& key) {
    const int32_t i = lowerBound(key);
    const KeyValuePair<K, V>* kvp = buffer._begin() ? buffer._begin() + i : buffer._end();
    o_assert((kvp != this->buffer._end()) && (key == kvp->key));
    return buffer[i].value;
  }
  void Erase(const K& key) {
    int32_t i = lowerBound(key);
    while (i < buffer.size() && !(key < buffer[i].key)) buffer.erase(i);
  }
  void EraseIndex(int32_t index) { buffer.erase(index); }

  const K& KeyAtIndex(int32_t i) const { return buffer[i].key; }
  V& ValueAtIndex(int32_t i) { return buffer[i].value; }
  const V& ValueAtIndex(int32_t i) const { return buffer[i].value; }

  const KeyValuePair<K, V>* begin() const { return buffer._begin(); }
  const KeyValuePair<K, V>* end() const { return buffer._end(); }

  _priv::elementBuffer<KeyValuePair<K, V>> buffer;
  _priv::growthLimits growth;
  bool inBulkMode = false;

 private:
  int32_t lowerBound(const K& key) const {
    int32_t lo = 0, hi = buffer.size();
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (buffer[mid].key < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  void grow() {
    const int32_t n = buffer.capacity + growth.amount(buffer.capacity);
    buffer.alloc(n, (n - buffer.size()) / 2);
  }
};

}  // namespace Kestrel
