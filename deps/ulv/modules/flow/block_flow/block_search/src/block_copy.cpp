// The copy family: W bytes per row, H rows, with the size built into each member.
#include <cstring>

#include "block_tables.h"

namespace ulv::block_flow {
namespace {

template <int W, int H>
void BlockCopy(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch) {
  for (int y = 0; y < H; ++y)
    std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstPitch,
                src + static_cast<std::ptrdiff_t>(y) * srcPitch, W);
}

template <std::size_t... I>
void appendAll(std::vector<detail::CopyRow>& table, std::index_sequence<I...>) {
  using detail::kCommonSizes;
  (table.push_back({kCommonSizes[I].width, kCommonSizes[I].height, 1, kPortableLevel,
                    &BlockCopy<kCommonSizes[I].width, kCommonSizes[I].height>}),
   ...);
}

}  // namespace

namespace detail {

void AppendBlockCopyMembers(std::vector<CopyRow>& table) {
  appendAll(table, std::make_index_sequence<kCommonSizeCount>());
}

}  // namespace detail
}  // namespace ulv::block_flow
