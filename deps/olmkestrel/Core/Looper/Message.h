// A looper message: a kind, a weakly held target and named values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Core/Looper/Any.h"

namespace Kestrel {

class Handler;

class Message : public std::enable_shared_from_this<Message> {
 public:
  Message(int32_t what, const std::weak_ptr<Handler>& target) : target(target), what(what) {}

  template <class T>
  Message& Set(const char* key, const T& value) {
    payload[key] = Any(value);
    return *this;
  }
  template <class T>
  bool Find(const char* key, T* out) {
    auto it = payload.find(key);
    if (it == payload.end()) return false;
    *out = it->second.AnyCast<T>();
    return true;
  }

  // Queues the message on its target's looper (from any thread).
  void SendToTarget(int delayMs);

  int32_t What() const { return what; }
  std::weak_ptr<Handler> Target() const { return target; }

 private:
  std::unordered_map<std::string, Any> payload;
  std::weak_ptr<Handler> target;
  int32_t what;
};

}  // namespace Kestrel
