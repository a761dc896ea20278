// Runs of zero bytes. A zeroed stretch of a card can run for tens of
// megabytes, and the scan and the damage timing walk every zeroed byte, so
// they are counted a block of words at a time.
#pragma once

#include <cstdint>
#include <cstring>

namespace cvn::mp4repair {

// The zero bytes that begin the `length` bytes at `data`.
inline int64_t LeadingZeroBytes(const uint8_t* data, int64_t length) {
  // Bytes looked at together: eight words, which the compiler ORs in
  // vector registers.
  constexpr int64_t kBlock = 64;
  int64_t n = 0;
  while (n + kBlock <= length) {
    uint64_t words[kBlock / 8];
    std::memcpy(words, data + n, kBlock);
    uint64_t any = 0;
    for (uint64_t word : words) any |= word;
    if (any != 0) break;
    n += kBlock;
  }
  while (n < length && data[n] == 0) ++n;
  return n;
}

inline bool AllZeroBytes(const uint8_t* data, int64_t length) {
  return LeadingZeroBytes(data, length) == length;
}

// Where the first run of `shortest` zero bytes in a row begins within the
// `length` bytes at `data`; -1 where none does.
inline int64_t FirstZeroRun(const uint8_t* data, int64_t length, int64_t shortest) {
  for (int64_t i = 0; i < length;) {
    const void* zero = std::memchr(data + i, 0, size_t(length - i));
    if (!zero) return -1;
    const int64_t start = static_cast<const uint8_t*>(zero) - data;
    const int64_t run = LeadingZeroBytes(data + start, length - start);
    if (run >= shortest) return start;
    i = start + run;
  }
  return -1;
}

inline bool HoldsZeroRun(const uint8_t* data, int64_t length, int64_t shortest) {
  return FirstZeroRun(data, length, shortest) >= 0;
}

}  // namespace cvn::mp4repair
