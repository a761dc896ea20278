// The SSE2 members of the 8-bit SAD family: packed sums of absolute byte
// differences, 16 bytes at a time; rows of 4 or 8 bytes go two to a register.
// Every load reads only bytes of the block, so a block may end a buffer.
#include <cstring>

#include "block_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ulv::block_flow {
namespace detail {

#if defined(__SSE2__)
namespace {

inline __m128i load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

inline __m128i load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}

inline __m128i load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The W bytes of one row, as packed differences added to acc.
template <int W>
inline __m128i rowSad(__m128i acc, const uint8_t* s, const uint8_t* r) {
  int x = 0;
  for (; x + 16 <= W; x += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x))));
  if constexpr (W % 16 >= 8) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load64(s + x), load64(r + x)));
    x += 8;
  }
  if constexpr (W % 8 >= 4) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(load32(s + x), load32(r + x)));
    x += 4;
  }
  if constexpr (W % 4 >= 2) acc = _mm_add_epi64(acc, _mm_sad_epu8(load16(s + x), load16(r + x)));
  return acc;
}

template <int W, int H>
uint32_t BlockSadSse2(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
  __m128i acc = _mm_setzero_si128();
  int y = 0;
  if constexpr (W == 4 || W == 8) {
    for (; y + 2 <= H; y += 2) {
      const uint8_t* s0 = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
      const uint8_t* r0 = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
      const uint8_t* s1 = s0 + srcPitch;
      const uint8_t* r1 = r0 + refPitch;
      __m128i a, b;
      if constexpr (W == 8) {
        a = _mm_unpacklo_epi64(load64(s0), load64(s1));
        b = _mm_unpacklo_epi64(load64(r0), load64(r1));
      } else {
        a = _mm_unpacklo_epi32(load32(s0), load32(s1));
        b = _mm_unpacklo_epi32(load32(r0), load32(r1));
      }
      acc = _mm_add_epi64(acc, _mm_sad_epu8(a, b));
    }
  }
  for (; y < H; ++y)
    acc = rowSad<W>(acc, src + static_cast<std::ptrdiff_t>(y) * srcPitch,
                    ref + static_cast<std::ptrdiff_t>(y) * refPitch);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(acc) +
                               _mm_cvtsi128_si32(_mm_unpackhi_epi64(acc, acc)));
}

template <std::size_t... I>
void appendAll(std::vector<CostRow>& table, std::index_sequence<I...>) {
  (table.push_back({kCommonSizes[I].width, kCommonSizes[I].height, 8, kSse2Level,
                    &BlockSadSse2<kCommonSizes[I].width, kCommonSizes[I].height>}),
   ...);
}

}  // namespace

void AppendBlockSadSse2Members(std::vector<CostRow>& table) {
  appendAll(table, std::make_index_sequence<kSse2SizeCount>());
}
#else
// Without SSE2 the table holds no level-2 members.
void AppendBlockSadSse2Members(std::vector<CostRow>&) {}
#endif

}  // namespace detail
}  // namespace ulv::block_flow
