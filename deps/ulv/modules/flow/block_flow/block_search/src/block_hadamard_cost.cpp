// The transform-cost family: the difference of two blocks, 4x4 Walsh-Hadamard
// transformed tile by tile, costs half the sum of its absolute coefficients.
// Widths that are multiples of 8 go by 8x4 tiles, widths 4 and 12 by 4x4 tiles;
// the tile costs add up in band order.
//
// An 8x4 tile is two 4x4 tiles side by side, transformed together in two
// lanes of one word (16-bit lanes of a 32-bit word for 8-bit samples, 32-bit
// lanes of a 64-bit word for 16-bit samples): the butterflies are linear, so
// the packed word stays left + right x 2^L exactly, a negative left lane
// borrowing one from the right. The lane-wise absolute value adds the borrow
// back, and a lane's sum of 16 coefficients, at most 16 x 16 x the largest
// difference, never reaches the next lane.
#include <cstdlib>
#include <type_traits>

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

// The word that carries two lanes, and its lane width.
template <typename Sample>
struct Lanes {
  using Word = std::conditional_t<sizeof(Sample) == 1, uint32_t, uint64_t>;
  static constexpr int kBits = 16 * static_cast<int>(sizeof(Sample));
};

template <typename Word>
inline void packedButterfly(Word& a, Word& b, Word& c, Word& d) {
  const Word t0 = a + b, t1 = a - b, t2 = c + d, t3 = c - d;
  a = t0 + t2;
  b = t1 + t3;
  c = t0 - t2;
  d = t1 - t3;
}

// Both lanes' absolute values: m is all ones in each lane whose sign bit is
// set, and (v + m) ^ m negates those lanes.
template <typename Word, int kBits>
inline Word packedAbs(Word v) {
  const Word m = ((v >> (kBits - 1)) & (Word{1} + (Word{1} << kBits))) * ((Word{1} << kBits) - 1);
  return (v + m) ^ m;
}

template <typename Sample>
uint32_t cost8x4(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
  using Word = typename Lanes<Sample>::Word;
  constexpr int kBits = Lanes<Sample>::kBits;
  Word t[4][4];
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcPitch;
    const uint8_t* r = ref + static_cast<std::ptrdiff_t>(y) * refPitch;
    for (int x = 0; x < 4; ++x) {
      const int32_t left = detail::SampleAt<Sample>(s, x) - detail::SampleAt<Sample>(r, x);
      const int32_t right = detail::SampleAt<Sample>(s, x + 4) - detail::SampleAt<Sample>(r, x + 4);
      t[y][x] = static_cast<Word>(static_cast<int64_t>(left)) +
                (static_cast<Word>(static_cast<int64_t>(right)) << kBits);
    }
    packedButterfly(t[y][0], t[y][1], t[y][2], t[y][3]);
  }
  Word sum = 0;
  for (int x = 0; x < 4; ++x) {
    packedButterfly(t[0][x], t[1][x], t[2][x], t[3][x]);
    for (int y = 0; y < 4; ++y) sum += packedAbs<Word, kBits>(t[y][x]);
  }
  constexpr Word kLow = (Word{1} << kBits) - 1;
  return static_cast<uint32_t>(((sum & kLow) + (sum >> kBits)) >> 1);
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
