#include "zero_pair_search.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace cvn::mp4repair {

namespace {

#if defined(__x86_64__)
// Pairs of zeros at the 32 places from `p`: a bit for each whose next byte
// is zero too.
__attribute__((target("avx2"))) inline uint32_t ZeroPairs(const uint8_t* data, int32_t p) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + 1));
  return uint32_t(_mm256_movemask_epi8(
      _mm256_and_si256(_mm256_cmpeq_epi8(here, zero), _mm256_cmpeq_epi8(next, zero))));
}

// Sixty-four bytes, then thirty-two, at a time where the processor has
// AVX2: true with `*at` on the first place of the search below; false with
// `*at` where the narrower search goes on. Single zeros are common in
// pictures, pairs are not: only a pair stops the stride.
__attribute__((target("avx2"))) bool FindZeroPairWide(const uint8_t* data, int32_t* at,
                                                      int32_t end) {
  const __m256i zero = _mm256_setzero_si256();
  int32_t p = *at;
  while (p + 66 <= end) {
    const uint64_t pairs = ZeroPairs(data, p) | uint64_t(ZeroPairs(data, p + 32)) << 32;
    for (uint64_t left = pairs; left != 0; left &= left - 1) {
      const int i = __builtin_ctzll(left);
      if (data[p + i + 2] <= 1) {
        *at = p + i;
        return true;
      }
    }
    p += 64;
  }
  while (p + 34 <= end) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p));
    const uint32_t zeros = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, zero)));
    if (zeros != 0) {
      const uint64_t wide = zeros | (uint64_t(data[p + 32] == 0) << 32);
      for (uint64_t pairs = wide & (wide >> 1) & 0xffffffffu; pairs != 0; pairs &= pairs - 1) {
        const int i = __builtin_ctzll(pairs);
        if (data[p + i + 2] <= 1) {
          *at = p + i;
          return true;
        }
      }
    }
    p += 32;
  }
  *at = p;
  return false;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace

// First position in [from, end - 3] of two zero bytes followed by a byte of
// at most 1 (a start code, or three zeros); -1 when none. Sixteen bytes (or
// thirty-two) are looked at together for pairs of zeros; the rest of the
// candidates, and the tail, byte by byte (a byte above 1 lets that search
// step three bytes on).
int32_t FindZeroPair(const uint8_t* data, int32_t from, int32_t end) {
  int32_t p = from;
#if defined(__x86_64__)
  if (HasAvx2() && FindZeroPairWide(data, &p, end)) return p;
#endif
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (p + 16 <= end) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
    const uint32_t zeros = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block, zero)));
    // Pairs starting at 0 to 13, whose third byte is in the block too.
    uint32_t pairs = zeros & (zeros >> 1) & 0x3fff;
    while (pairs != 0) {
      const int i = __builtin_ctz(pairs);
      if (data[p + i + 2] <= 1) return p + i;
      pairs &= pairs - 1;
    }
    p += 14;
  }
#endif
  while (p + 3 <= end) {
    if (data[p + 2] > 1) {
      p += 3;
    } else if (data[p + 1] != 0) {
      p += 2;
    } else if (data[p] != 0) {
      p += 1;
    } else {
      return p;
    }
  }
  return -1;
}

}  // namespace cvn::mp4repair
