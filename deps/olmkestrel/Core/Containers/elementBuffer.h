// The storage of every engine container: live elements in [start, end) of a
// block of capacity places, with spare room possibly on both sides.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Kestrel {

constexpr int32_t InvalidIndex = -1;

namespace _priv {

template <class T>
class elementBuffer {
 public:
  elementBuffer() = default;
  elementBuffer(const elementBuffer& rhs) { copyFrom(rhs); }
  elementBuffer(elementBuffer&& rhs) noexcept { takeFrom(rhs); }
  ~elementBuffer() { destroy(); }
  elementBuffer& operator=(const elementBuffer& rhs) {
    if (this != &rhs) {
      destroy();
      copyFrom(rhs);
    }
    return *this;
  }
  elementBuffer& operator=(elementBuffer&& rhs) noexcept {
    if (this != &rhs) {
      destroy();
      takeFrom(rhs);
    }
    return *this;
  }

  int32_t size() const { return end - start; }
  int32_t frontSpare() const { return start; }
  int32_t backSpare() const { return capacity - end; }

  T& operator[](int32_t i) { return buf[start + i]; }
  const T& operator[](int32_t i) const { return buf[start + i]; }
  T& front() { return buf[start]; }
  T& back() {
    o_assert((this->start != this->end) && this->buf);
    return buf[end - 1];
  }
  const T& back() const {
    o_assert((this->start != this->end) && this->buf);
    return buf[end - 1];
  }
  // Whether p points into this buffer's block: an element handed back to its
  // own container moves (or dies) when the container grows or shifts, so
  // callers copy such a value out first.
  bool holds(const void* p) const {
    const std::less<const void*> before;
    return buf && !before(p, buf) && before(p, buf + capacity);
  }

  T* _begin() { return buf ? buf + start : nullptr; }
  T* _end() { return buf ? buf + end : nullptr; }
  const T* _begin() const { return buf ? buf + start : nullptr; }
  const T* _end() const { return buf ? buf + end : nullptr; }

  // Moves the live elements to places frontSpare.. of a new block of newCapacity.
  void alloc(int32_t newCapacity, int32_t frontSpare) {
    if (newCapacity == capacity) return;
    T* newBuf = static_cast<T*>(Memory::Alloc(static_cast<int32_t>(sizeof(T)) * newCapacity));
    const int32_t n = size();
    for (int32_t i = 0; i < n; ++i) {
      new (newBuf + frontSpare + i) T(std::move(buf[start + i]));
      buf[start + i].~T();
    }
    if (buf) Memory::Free(buf);
    buf = newBuf;
    start = frontSpare;
    end = frontSpare + n;
    capacity = newCapacity;
  }

  // Opens a hole at container index i and returns its (unconstructed) place.
  T* prepareInsert(int32_t i) {
    const int32_t s = size();
    if (i == s) {
      if (backSpare() > 0) return buf + end++;
      if (frontSpare() > 0) {
        shiftDown(start, end);
        --start;
        return buf + end - 1;
      }
      o_assert(false);
    } else if (i == 0) {
      if (frontSpare() > 0) return buf + --start;
      if (backSpare() > 0) {
        shiftUp(start, end);
        ++end;
        return buf + start;
      }
      o_assert(false);
    }
    if (backSpare() >= frontSpare()) {
      if (backSpare() == 0) o_assert(false);
      shiftUp(start + i, end);
      ++end;
      return buf + start + i;
    }
    shiftDown(start, start + i);
    --start;
    return buf + start + i;
  }

  template <class... Args>
  T& insert(int32_t i, Args&&... args) {
    T* place = prepareInsert(i);
    return *new (place) T(std::forward<Args>(args)...);
  }

  void erase(int32_t i) {
    const int32_t s = size();
    if (i == s - 1) {
      buf[--end].~T();
    } else if (i == 0) {
      buf[start++].~T();
    } else if (i < s / 2) {
      // Elements before i move one place towards the back.
      for (int32_t k = start + i; k > start; --k) buf[k] = std::move(buf[k - 1]);
      buf[start++].~T();
    } else {
      for (int32_t k = start + i; k < end - 1; ++k) buf[k] = std::move(buf[k + 1]);
      buf[--end].~T();
    }
  }

  // Destroys the elements; storage and start stay.
  void clear() {
    for (int32_t k = start; k < end; ++k) buf[k].~T();
    end = start;
  }

  void destroy() {
    clear();
    if (buf) Memory::Free(buf);
    buf = nullptr;
    capacity = start = end = 0;
  }

  T* buf = nullptr;
  int32_t capacity = 0;
  int32_t start = 0;
  int32_t end = 0;

 private:
  // Moves [from, to) one place towards the back; place `to` must be free.
  void shiftUp(int32_t from, int32_t to) {
    if (from == to) return;
    new (buf + to) T(std::move(buf[to - 1]));
    for (int32_t k = to - 1; k > from; --k) buf[k] = std::move(buf[k - 1]);
    buf[from].~T();
  }
  // Moves [from, to) one place towards the front; place from - 1 must be free.
  void shiftDown(int32_t from, int32_t to) {
    if (from == to) return;
    new (buf + from - 1) T(std::move(buf[from]));
    for (int32_t k = from; k < to - 1; ++k) buf[k] = std::move(buf[k + 1]);
    buf[to - 1].~T();
  }
  void copyFrom(const elementBuffer& rhs) {
    if (rhs.capacity == 0) return;
    buf = static_cast<T*>(Memory::Alloc(static_cast<int32_t>(sizeof(T)) * rhs.capacity));
    capacity = rhs.capacity;
    start = rhs.start;
    end = rhs.end;
    for (int32_t k = start; k < end; ++k) new (buf + k) T(rhs.buf[k]);
  }
  void takeFrom(elementBuffer& rhs) {
    buf = rhs.buf;
    capacity = rhs.capacity;
    start = rhs.start;
    end = rhs.end;
    rhs.buf = nullptr;
    rhs.capacity = rhs.start = rhs.end = 0;
  }
};

// The growth limits every container carries after its element buffer.
struct growthLimits {
  // The growth amount of a container of capacity c.
  int32_t amount(int32_t capacity) const {
    const int32_t half = capacity / 2;
    if (half < minGrow) return minGrow;
    return half < maxGrow ? half : maxGrow;
  }
  int32_t minGrow = 16;
  int32_t maxGrow = 1 << 16;
};

}  // namespace _priv
}  // namespace Kestrel
