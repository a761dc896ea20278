// The portable members of the SAD family: one loop of fixed size per block
// size and sample width, which the compiler unrolls and vectorises.
#include <cstdlib>

#include "block_tables.h"

namespace ulv::block_flow {
namespace {

template <int W, int H, typename Sample>
uint32_t BlockSad(const uint8_t* src, int32_t srcPitch, const uint8_t* ref, int32_t refPitch) {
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
