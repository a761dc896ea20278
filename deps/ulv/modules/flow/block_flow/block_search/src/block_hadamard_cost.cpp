// The transform-cost family: the difference of two blocks, 4x4 Walsh-Hadamard
// transformed tile by tile, costs half the sum of its absolute coefficients.
// Widths that are multiples of 8 go by 8x4 tiles, widths 4 and 12 by 4x4 tiles;
// the tile costs add up in band order.
#include <cstdlib>

#include "block_tables.h"

namespace ulv::block_flow {
namespace {

// The butterflies of one 4-point transform, in place.
inline void butterfly(int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  const int32_t t0 = a + b, t1 = a - b, t2 = c + d, t3 = c - d;
  a = t0 + t2;
  b = t1 + t3;
  c = t0 - t2;
  d = t1 - t3;
}

// Sum of the absolute coefficients of the 4x4 tile (before the halving).
template <typename Sample>
uint32_t coefficientSum(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                        int32_t refPitch) {
  int32_t d[4][4];
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
    for (int x = 0; x < 4; ++x)
      d[y][x] = detail::SampleAt<Sample>(s, x) - detail::SampleAt<Sample>(r, x);
    butterfly(d[y][0], d[y][1], d[y][2], d[y][3]);
  }
  uint32_t sum = 0;
  for (int x = 0; x < 4; ++x) {
    butterfly(d[0][x], d[1][x], d[2][x], d[3][x]);
    for (int y = 0; y < 4; ++y) sum += static_cast<uint32_t>(std::abs(d[y][x]));
  }
  return sum;
}

template <typename Sample>
uint32_t cost4x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
  return coefficientSum<Sample>(src, srcPitch, ref, refPitch) >> 1;
}

template <typename Sample>
uint32_t cost8x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
  constexpr int kHalf = 4 * sizeof(Sample);
  return (coefficientSum<Sample>(src, srcPitch, ref, refPitch) +
          coefficientSum<Sample>(src + kHalf, srcPitch, ref + kHalf, refPitch)) >>
         1;
}

template <int W, int H, typename Sample>
uint32_t BlockHadamardCost(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                           int32_t refPitch) {
  constexpr int kTile = W % 8 == 0 ? 8 : 4;
  uint32_t sum = 0;
  for (int y = 0; y < H; y += 4) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
    for (int x = 0; x < W; x += kTile) {
      const int offset = x * static_cast<int>(sizeof(Sample));
      sum += kTile == 8 ? cost8x4<Sample>(s + offset, srcPitch, r + offset, refPitch)
                        : cost4x4<Sample>(s + offset, srcPitch, r + offset, refPitch);
    }
  }
  return sum;
}

template <std::size_t... I>
void appendAll(std::vector<detail::CostRow>& table, std::index_sequence<I...>) {
  using detail::kTransformSizes;
  (table.push_back(
       {kTransformSizes[I].width, kTransformSizes[I].height, 1, kPortableLevel,
        &BlockHadamardCost<kTransformSizes[I].width, kTransformSizes[I].height, uint8_t>}),
   ...);
  (table.push_back(
       {kTransformSizes[I].width, kTransformSizes[I].height, 2, kPortableLevel,
        &BlockHadamardCost<kTransformSizes[I].width, kTransformSizes[I].height, uint16_t>}),
   ...);
}

}  // namespace

uint32_t HadamardCost4x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                         int32_t refPitch) {
  return cost4x4<uint8_t>(src, srcPitch, ref, refPitch);
}

uint32_t HadamardCost8x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                         int32_t refPitch) {
  return cost8x4<uint8_t>(src, srcPitch, ref, refPitch);
}

uint32_t HadamardCost4x4_16(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                            int32_t refPitch) {
  return cost4x4<uint16_t>(src, srcPitch, ref, refPitch);
}

uint32_t HadamardCost8x4_16(const uint8_t* src, int32_t srcPitch, const uint8_t* ref,
                            int32_t refPitch) {
  return cost8x4<uint16_t>(src, srcPitch, ref, refPitch);
}

namespace detail {

void AppendBlockHadamardCostMembers(std::vector<CostRow>& table) {
  appendAll(table, std::make_index_sequence<kTransformSizeCount>());
}

}  // namespace detail
}  // namespace ulv::block_flow
