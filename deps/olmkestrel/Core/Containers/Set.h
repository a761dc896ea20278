// A sorted array of unique values.
#pragma once

#include <cstdlib>

#include "Core/Containers/elementBuffer.h"

namespace Kestrel {

template <class T>
class Set {
 public:
  void SetGrowth(int32_t minGrowth, int32_t maxGrowth) { growth = {minGrowth, maxGrowth}; }
  int32_t Size() const { return buffer.size(); }
  bool Empty() const { return buffer.size() == 0; }
  void Clear() { buffer.clear(); }
  const T& operator[](int32_t i) const { return buffer[i]; }

  // A value already present ends the program.
  void Insert(const T& value) {
    const int32_t i = LowerBound(value);
    if (i < buffer.size() && !(value < buffer[i])) {
      Log::Error("Trying to insert duplicate element!\n");
      std::abort();
    }
    if (buffer.size() == buffer.capacity) {
      buffer.alloc(buffer.capacity + growth.amount(buffer.capacity), 0);
    }
    buffer.insert(i, value);
  }
  bool Contains(const T& value) const { return FindIndex(value) != InvalidIndex; }
  int32_t FindIndex(const T& value) const {
    const int32_t i = LowerBound(value);
    if (i < buffer.size() && !(value < buffer[i])) return i;
    return InvalidIndex;
  }
  int32_t LowerBound(const T& value) const {
    int32_t lo = 0, hi = buffer.size();
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (buffer[mid] < value)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  const T* begin() const { return buffer._begin(); }
  const T* end() const { return buffer._end(); }

  _priv::elementBuffer<T> buffer;

 private:
  _priv::growthLimits growth;
};

}  // namespace Kestrel
