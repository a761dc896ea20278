// A growable array in insertion order.
#pragma once

#include <initializer_list>

#include "Core/Containers/elementBuffer.h"

namespace Kestrel {

template <class T>
class Array {
 public:
  Array() = default;
  Array(std::initializer_list<T> list) {
    Reserve(static_cast<int32_t>(list.size()));
    for (const T& e : list) Add(e);
  }

  void SetGrowth(int32_t minGrowth, int32_t maxGrowth) { growth = {minGrowth, maxGrowth}; }

  int32_t Size() const { return buffer.size(); }
  bool Empty() const { return buffer.size() == 0; }
  int32_t Capacity() const { return buffer.capacity; }

  T& operator[](int32_t i) { return buffer[i]; }
  const T& operator[](int32_t i) const { return buffer[i]; }
  T& Front() { return buffer.front(); }
  T& Back() { return buffer.back(); }
  const T& Back() const { return buffer.back(); }

  T& Add(const T& e) {
    if (buffer.holds(&e)) return Add(T(e));
    if (buffer.end == buffer.capacity) grow();
    buffer.insert(buffer.size(), e);
    return buffer.back();
  }
  T& Add(T&& e) {
    if (buffer.holds(&e)) {
      T value(std::move(e));
      return Add(std::move(value));
    }
    if (buffer.end == buffer.capacity) grow();
    buffer.insert(buffer.size(), std::move(e));
    return buffer.back();
  }
  void Insert(int32_t index, const T& e) {
    if (buffer.holds(&e)) {
      T value(e);
      Insert(index, value);
      return;
    }
    if (buffer.size() == buffer.capacity) grow();
    buffer.insert(index, e);
  }
  void Erase(int32_t index) { buffer.erase(index); }
  void Clear() { buffer.clear(); }
  void Reserve(int32_t n) {
    const int32_t needed = buffer.size() + n;
    if (needed > buffer.capacity) buffer.alloc(needed, 0);
  }
  // Removes and returns the last element.
  T PopBack() {
    T e = std::move(buffer.back());
    buffer.erase(buffer.size() - 1);
    return e;
  }

  T* begin() { return buffer._begin(); }
  T* end() { return buffer._end(); }
  const T* begin() const { return buffer._begin(); }
  const T* end() const { return buffer._end(); }

  _priv::elementBuffer<T> buffer;

 private:
  void grow() { buffer.alloc(buffer.capacity + growth.amount(buffer.capacity), 0); }

  _priv::growthLimits growth;
};

}  // namespace Kestrel
