// The portable members of the SAD family: one loop of fixed size per block
// size and sample width. The 8-bit members of widths from 8 on go 16 or 8
// bytes at a time through OpenCV's universal intrinsics (packed sums of
// absolute differences on any processor OpenCV vectorises for); narrower rows
// and the 16-bit members are plain loops.
#include <cstdlib>

#include <opencv2/core/hal/intrin.hpp>

#include "block_tables.h"

namespace ulv::block_flow {
namespace {

#if CV_SIMD128
// The high half of an 8-byte load: zero in both blocks, so it adds nothing.
alignas(16) const uint8_t kZeros[8] = {};

template <int W, int H>
uint32_t packedSad(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
  uint32_t sum = 0;
  int y = 0;
  if constexpr (W == 8) {
    for (; y + 2 <= H; y += 2) {
      const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
      const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
      sum += cv::v_reduce_sad(cv::v_load_halves(s, s + srcPitch), cv::v_load_halves(r, r + refPitch));
    }
  }
  for (; y < H; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
    int x = 0;
    for (; x + 16 <= W; x += 16) sum += cv::v_reduce_sad(cv::v_load(s + x), cv::v_load(r + x));
    if constexpr (W % 16 >= 8) {
      sum += cv::v_reduce_sad(cv::v_load_halves(s + x, kZeros), cv::v_load_halves(r + x, kZeros));
      x += 8;
    }
    for (; x < W; ++x) sum += static_cast<uint32_t>(std::abs(s[x] - r[x]));
  }
  return sum;
}
#endif

template <int W, int H, typename Sample>
uint32_t BlockSad(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
#if CV_SIMD128
  if constexpr (sizeof(Sample) == 1 && W >= 8) return packedSad<W, H>(src, srcPitch, ref, refPitch);
#endif
  uint32_t sum = 0;
  for (int y = 0; y < H; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
    for (int x = 0; x < W; ++x)
      sum += static_cast<uint32_t>(
          std::abs(detail::SampleAt<Sample>(s, x) - detail::SampleAt<Sample>(r, x)));
  }
  return sum;
}

template <std::size_t... I>
void appendAll(std::vector<detail::CostRow>& table, std::index_sequence<I...>) {
  using detail::kCommonSizes;
  (table.push_back({kCommonSizes[I].width, kCommonSizes[I].height, 8, kPortableLevel,
                    &BlockSad<kCommonSizes[I].width, kCommonSizes[I].height, uint8_t>}),
   ...);
  (table.push_back({kCommonSizes[I].width, kCommonSizes[I].height, 16, kPortableLevel,
                    &BlockSad<kCommonSizes[I].width, kCommonSizes[I].height, uint16_t>}),
   ...);
}

}  // namespace

uint32_t ZeroBlockCost(const uint8_t*, int32_t, const uint8_t*, int32_t) { return 0; }

namespace detail {

void AppendBlockSadMembers(std::vector<CostRow>& table) {
  appendAll(table, std::make_index_sequence<kCommonSizeCount>());
  table.push_back({0, 0, 8, kPortableLevel, &ZeroBlockCost});
  table.push_back({0, 0, 16, kPortableLevel, &ZeroBlockCost});
}

}  // namespace detail
}  // namespace ulv::block_flow
