// Selection of the block primitives: an exact look-up of (width, height, sample
// format, processor level) in one table per family. Selection runs once per
// search level, so each call builds its table and drops it afterwards.
#include "block_search/block_functions.h"

#include "block_tables.h"

namespace ulv::block_flow {
namespace {

template <typename Function>
Function find(const std::vector<detail::TableRow<Function>>& table, int32_t width,
              int32_t height, int32_t format, int32_t level) {
  for (const auto& row : table)
    if (row.width == width && row.height == height && row.format == format && row.level == level)
      return row.member;
  return nullptr;
}

std::vector<detail::CostRow> sadTable() {
  std::vector<detail::CostRow> t;
  detail::AppendBlockSadMembers(t);
  detail::AppendBlockSadSse2Members(t);
  return t;
}

std::vector<detail::CopyRow> copyTable() {
  std::vector<detail::CopyRow> t;
  detail::AppendBlockCopyMembers(t);
  return t;
}

std::vector<detail::CostRow> transformCostTable() {
  std::vector<detail::CostRow> t;
  detail::AppendBlockHadamardCostMembers(t);
  return t;
}

}  // namespace

BlockCostFunction GetBlockSadFunction(int32_t width, int32_t height, int32_t bitsPerSample,
                                      int32_t level) {
  const int32_t bits = bitsPerSample >= 10 && bitsPerSample <= 15 ? 16 : bitsPerSample;
  return find(sadTable(), width, height, bits, level);
}

BlockCopyFunction GetBlockCopyFunction(int32_t width, int32_t height, int32_t bytesPerSample) {
  return find(copyTable(), width, height, bytesPerSample, kPortableLevel);
}

BlockCostFunction GetBlockTransformCostFunction(int32_t width, int32_t height,
                                                int32_t bytesPerSample) {
  return find(transformCostTable(), width, height, bytesPerSample, kPortableLevel);
}

}  // namespace ulv::block_flow
