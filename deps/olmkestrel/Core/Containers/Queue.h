// First in, first out.
#pragma once

#include "Core/Containers/elementBuffer.h"

namespace Kestrel {

template <class T>
class Queue {
 public:
  void SetGrowth(int32_t minGrowth, int32_t maxGrowth) { growth = {minGrowth, maxGrowth}; }
  int32_t Size() const { return buffer.size(); }
  bool Empty() const { return buffer.size() == 0; }
  void Reserve(int32_t n) {
    const int32_t needed = buffer.size() + n;
    if (needed > buffer.capacity) buffer.alloc(needed, 0);
  }
  void Clear() { buffer.clear(); }

  void Enqueue(const T& value) {
    if (buffer.holds(&value)) {
      T copy(value);
      Enqueue(copy);
      return;
    }
    if (buffer.size() == 0) buffer.start = buffer.end = 0;
    if (buffer.end == buffer.capacity) {
      if (buffer.start > 0) {
        compact();
      } else {
        buffer.alloc(buffer.capacity + growth.amount(buffer.capacity), 0);
      }
    }
    new (buffer.buf + buffer.end) T(value);
    ++buffer.end;
  }
  T Dequeue() {
    o_assert(this->buffer.size() > 0);
    T value = std::move(buffer.front());
    buffer.erase(0);
    return value;
  }
  const T& Front() const { return buffer[0]; }

  _priv::elementBuffer<T> buffer;

 private:
  // Moves the queued values to places 0 .. size - 1.
  void compact() {
    const int32_t n = buffer.size();
    for (int32_t i = 0; i < n; ++i) {
      new (buffer.buf + i) T(std::move(buffer.buf[buffer.start + i]));
      buffer.buf[buffer.start + i].~T();
    }
    buffer.start = 0;
    buffer.end = n;
  }

  _priv::growthLimits growth;
};

}  // namespace Kestrel
