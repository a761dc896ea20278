// The block sizes of the primitive families and the table rows that the
// selection functions search. Each family file appends its own members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "block_search/block_functions.h"

namespace ulv::block_flow::detail {

struct BlockSize {
  int32_t width, height;
};

// The 51 sizes of the SAD and copy families.
inline constexpr BlockSize kCommonSizes[] = {
    {64, 64}, {64, 48}, {64, 32}, {64, 16}, {48, 64}, {48, 48}, {48, 24}, {48, 12},
    {32, 64}, {32, 32}, {32, 24}, {32, 16}, {32, 8},  {24, 48}, {24, 32}, {24, 24},
    {24, 12}, {24, 6},  {16, 64}, {16, 32}, {16, 16}, {16, 12}, {16, 8},  {16, 4},
    {16, 2},  {16, 1},  {12, 48}, {12, 24}, {12, 16}, {12, 12}, {12, 6},  {12, 3},
    {8, 32},  {8, 16},  {8, 8},   {8, 4},   {8, 2},   {8, 1},   {6, 24},  {6, 12},
    {6, 6},   {6, 3},   {4, 8},   {4, 4},   {4, 2},   {4, 1},   {3, 6},   {3, 3},
    {2, 4},   {2, 2},   {2, 1}};
inline constexpr std::size_t kCommonSizeCount = sizeof(kCommonSizes) / sizeof(kCommonSizes[0]);
// The SSE2 SAD members leave out widths 3 and 2: the first 46 common sizes.
inline constexpr std::size_t kSse2SizeCount = 46;

// The 36 sizes of the transform-cost family.
inline constexpr BlockSize kTransformSizes[] = {
    {64, 64}, {64, 48}, {64, 32}, {64, 16}, {48, 64}, {48, 48}, {48, 24}, {48, 12}, {32, 64},
    {32, 32}, {32, 24}, {32, 16}, {32, 8},  {32, 4},  {24, 48}, {24, 32}, {24, 24}, {24, 12},
    {16, 64}, {16, 32}, {16, 16}, {16, 12}, {16, 8},  {16, 4},  {12, 48}, {12, 24}, {12, 16},
    {12, 12}, {8, 32},  {8, 16},  {8, 8},   {8, 4},   {4, 32},  {4, 16},  {4, 8},   {4, 4}};
inline constexpr std::size_t kTransformSizeCount =
    sizeof(kTransformSizes) / sizeof(kTransformSizes[0]);

// One row of a table: width, height, sample format (bits per sample in the
// SAD table, bytes per sample in the others), processor level, member.
template <typename Function>
struct TableRow {
  int32_t width, height, format, level;
  Function member;
};
using CostRow = TableRow<BlockCostFunction>;
using CopyRow = TableRow<BlockCopyFunction>;

void AppendBlockSadMembers(std::vector<CostRow>& table);
void AppendBlockSadSse2Members(std::vector<CostRow>& table);
void AppendBlockCopyMembers(std::vector<CopyRow>& table);
void AppendBlockHadamardCostMembers(std::vector<CostRow>& table);

// Sample s of a row: 8-bit, or 16-bit little-endian read byte-wise.
template <typename Sample>
inline int32_t SampleAt(const uint8_t* row, int x) {
  if constexpr (sizeof(Sample) == 1) {
    return row[x];
  } else {
    return row[2 * x] | (row[2 * x + 1] << 8);
  }
}

}  // namespace ulv::block_flow::detail
