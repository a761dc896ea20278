// Every member of the SAD, copy and transform-cost families against a closed
// form: OpenCV's L1 norm, memcmp, and a 4x4 Hadamard transform written here.
// Blocks sit inside random planes with pitches wider than the block and unlike
// each other, so a member that reads or writes past its block shows.
#include "block_search/block_functions.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace ulv::block_flow {
namespace {

// Width and height of a block in pixels. The tests walk lists of these, look up the member for
// each size, run it on a block cut from random planes and compare it with a result computed here.
// A lookup that returns null stops the test at that size, before the pointer is called.
struct Size {
  int w, h;
};

// The sizes the SAD and the copy families share. A size added here must have a portable SAD at 8
// and 16 bits and a one-byte copy, and, when it is wider than 3, an SSE2 SAD as well.
const std::vector<Size> kCommonSizes = {
    {64, 64}, {64, 48}, {64, 32}, {64, 16}, {48, 64}, {48, 48}, {48, 24}, {48, 12}, {32, 64},
    {32, 32}, {32, 24}, {32, 16}, {32, 8},  {24, 48}, {24, 32}, {24, 24}, {24, 12}, {24, 6},
    {16, 64}, {16, 32}, {16, 16}, {16, 12}, {16, 8},  {16, 4},  {16, 2},  {16, 1},  {12, 48},
    {12, 24}, {12, 16}, {12, 12}, {12, 6},  {12, 3},  {8, 32},  {8, 16},  {8, 8},   {8, 4},
    {8, 2},   {8, 1},   {6, 24},  {6, 12},  {6, 6},   {6, 3},   {4, 8},   {4, 4},   {4, 2},
    {4, 1},   {3, 6},   {3, 3},   {2, 4},   {2, 2},   {2, 1}};

// Width and height are multiples of 4 throughout, because the oracle cuts each block into whole
// 4x4 tiles. 32x4, 4x32 and 4x16 appear here and not in the common list, while sizes such as 16x2
// or 6x6 cannot be tiled.
const std::vector<Size> kTransformSizes = {
    {64, 64}, {64, 48}, {64, 32}, {64, 16}, {48, 64}, {48, 48}, {48, 24}, {48, 12}, {32, 64},
    {32, 32}, {32, 24}, {32, 16}, {32, 8},  {32, 4},  {24, 48}, {24, 32}, {24, 24}, {24, 12},
    {16, 64}, {16, 32}, {16, 16}, {16, 12}, {16, 8},  {16, 4},  {12, 48}, {12, 24}, {12, 16},
    {12, 12}, {8, 32},  {8, 16},  {8, 8},   {8, 4},   {4, 32},  {4, 16},  {4, 8},   {4, 4}};

std::string name(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// A random plane wider and taller than the block; the block is its ROI at (3, 2).
cv::Mat randomPlane(const Size& s, int extraColumns, int depth) {
  // Two rows stay free above and below the block, three columns on its left and extraColumns - 3
  // on its right, so extraColumns must be at least 3. Callers pass different values for the two
  // planes, so a member that mixes up the pitches reads the wrong rows.
  cv::Mat plane(s.h + 4, s.w + extraColumns, depth);
  // The upper bound of randu is exclusive for integers, so 255 and 65535 can both occur.
  cv::randu(plane, 0, depth == CV_8U ? 256 : 65536);
  return plane;
}

// The result is a view without a copy: its data points at the block's first pixel and its step is
// still the whole plane's. Writing through it changes the plane.
cv::Mat blockOf(const cv::Mat& plane, const Size& s) { return plane(cv::Rect(3, 2, s.w, s.h)); }

// A step counts bytes, not pixels: a 16-bit plane 69 pixels wide passes 138.
uint32_t call(BlockCostFunction f, const cv::Mat& a, const cv::Mat& b) {
  return f(a.data, static_cast<int32_t>(a.step), b.data, static_cast<int32_t>(b.step));
}

// Half the sum of the absolute coefficients of H D H' over every 4x4 tile.
uint32_t hadamardOracle(const cv::Mat& a, const cv::Mat& b) {
  // The matrix is symmetric and its rows run by rising number of sign changes. Another row order
  // would only move the coefficients around and leave the sum of their absolute values alone.
  const cv::Mat h = (cv::Mat_<double>(4, 4) << 1, 1, 1, 1, 1, 1, -1, -1, 1, -1, -1, 1, 1, -1, 1, -1);
  cv::Mat da, db;
  a.convertTo(da, CV_64F);
  b.convertTo(db, CV_64F);
  // Subtracting in double keeps the negative differences, which OpenCV would saturate to 0 on
  // unsigned planes.
  const cv::Mat d = da - db;
  double sum = 0;
  for (int y = 0; y < d.rows; y += 4)
    for (int x = 0; x < d.cols; x += 4) {
      const cv::Mat t = h * d(cv::Rect(x, y, 4, 4)) * h.t();
      sum += cv::norm(t, cv::NORM_L1);
    }
  // The halving is exact. The 16 coefficients of a tile are all odd or all even together, so their
  // absolute sum is even, and halving per tile or once at the end gives the same result.
  return static_cast<uint32_t>(sum / 2);
}

TEST(BlockSad, EveryMemberEqualsTheL1NormOfItsBlocks) {
  cv::theRNG().state = 7;
  for (const Size& s : kCommonSizes) {
    for (int depth : {CV_8U, CV_16U}) {
      const int bits = depth == CV_8U ? 8 : 16;
      const cv::Mat src = randomPlane(s, 5, depth), ref = randomPlane(s, 13, depth);
      // The norm comes back as a double, which holds these integer sums exactly, so comparing with
      // EXPECT_EQ needs no tolerance.
      const double expected = cv::norm(blockOf(src, s), blockOf(ref, s), cv::NORM_L1);
      const BlockCostFunction portable = GetBlockSadFunction(s.w, s.h, bits, kPortableLevel);
      ASSERT_NE(portable, nullptr) << name(s) << " at " << bits << " bits";
      EXPECT_EQ(call(portable, blockOf(src, s), blockOf(ref, s)), expected)
          << name(s) << " at " << bits << " bits";
      // SSE2 members are asked for only at 8 bits and for widths above 3; the selection test
      // expects null for 3x3 and for 16-bit samples at that level.
      if (bits == 8 && s.w > 3) {
        const BlockCostFunction sse2 = GetBlockSadFunction(s.w, s.h, 8, kSse2Level);
        ASSERT_NE(sse2, nullptr) << name(s);
        EXPECT_EQ(call(sse2, blockOf(src, s), blockOf(ref, s)), expected) << name(s) << " SSE2";
      }
    }
  }
}

// The largest sums: 64 x 64 x 255 = 1044480 and 64 x 64 x 65535 = 268431360, the first already far
// beyond 16 bits.
TEST(BlockSad, ExtremeBlocksDoNotOverflowOrWrap) {
  const cv::Mat zeros8 = cv::Mat::zeros(64, 64, CV_8U), full8(64, 64, CV_8U, cv::Scalar(255));
  EXPECT_EQ(call(GetBlockSadFunction(64, 64, 8, kPortableLevel), zeros8, full8), 1044480u);
  EXPECT_EQ(call(GetBlockSadFunction(64, 64, 8, kSse2Level), zeros8, full8), 1044480u);
  const cv::Mat zeros16 = cv::Mat::zeros(64, 64, CV_16U), full16(64, 64, CV_16U, cv::Scalar(65535));
  EXPECT_EQ(call(GetBlockSadFunction(64, 64, 16, kPortableLevel), zeros16, full16), 268431360u);
  // Catches 16-bit samples taken as signed: 65535 would become -1 and differ from 1 by 2 instead
  // of 65534.
  const cv::Mat one(1, 2, CV_16U, cv::Scalar(1)), top(1, 2, CV_16U, cv::Scalar(65535));
  EXPECT_EQ(call(GetBlockSadFunction(2, 1, 16, kPortableLevel), one, top), 2u * 65534u);
}

TEST(BlockCopy, EveryMemberCopiesItsBlockAndNothingElse) {
  cv::theRNG().state = 11;
  for (const Size& s : kCommonSizes) {
    const cv::Mat src = randomPlane(s, 7, CV_8U);
    cv::Mat dst(s.h + 4, s.w + 9, CV_8U, cv::Scalar(0xAB));
    cv::Mat expected = dst.clone();
    // Size and type already match, so copyTo writes into expected itself and does not allocate a
    // new matrix. The border keeps its 0xAB fill.
    blockOf(src, s).copyTo(blockOf(expected, s));
    const BlockCopyFunction copy = GetBlockCopyFunction(s.w, s.h, 1);
    ASSERT_NE(copy, nullptr) << name(s);
    cv::Mat target = blockOf(dst, s), from = blockOf(src, s);
    copy(target.data, static_cast<int32_t>(dst.step), from.data, static_cast<int32_t>(src.step));
    ASSERT_EQ(dst.total(), expected.total());
    // Comparing the whole plane, border included, finds stray writes as well as wrong pixels. Both
    // matrices own their full rows, so their bytes are contiguous and total() is the byte count.
    EXPECT_EQ(std::memcmp(dst.data, expected.data, dst.total()), 0) << name(s);
  }
}

TEST(BlockHadamardCost, EveryMemberEqualsTheTransformOfItsDifference) {
  cv::theRNG().state = 13;
  for (const Size& s : kTransformSizes) {
    for (int bytes : {1, 2}) {
      const int depth = bytes == 1 ? CV_8U : CV_16U;
      const cv::Mat src = randomPlane(s, 6, depth), ref = randomPlane(s, 11, depth);
      const BlockCostFunction cost = GetBlockTransformCostFunction(s.w, s.h, bytes);
      ASSERT_NE(cost, nullptr) << name(s) << " " << bytes << " bytes";
      EXPECT_EQ(call(cost, blockOf(src, s), blockOf(ref, s)),
                hadamardOracle(blockOf(src, s), blockOf(ref, s)))
          << name(s) << " " << bytes << " bytes";
      // Swapping the blocks negates every coefficient, which the absolute values hide, so the cost
      // must not change.
      EXPECT_EQ(call(cost, blockOf(ref, s), blockOf(src, s)),
                call(cost, blockOf(src, s), blockOf(ref, s)))
          << name(s) << " swapped";
    }
  }
}

// The largest coefficients: the differences +-65535 in the pattern x_i y_j
// with x = y = (1, 1, 1, -1) reach 32 times the difference per 4x4 block.
TEST(BlockHadamardCost, LargestSixteenBitBlocksFitTheResult) {
  const cv::Mat zeros = cv::Mat::zeros(64, 64, CV_16U), full(64, 64, CV_16U, cv::Scalar(65535));
  const BlockCostFunction cost = GetBlockTransformCostFunction(64, 64, 2);
  // A constant difference leaves one nonzero coefficient per tile, 16 x 65535. Half of it is
  // 524280, and 256 tiles give 134215680.
  EXPECT_EQ(call(cost, zeros, full), 134215680u);
  cv::Mat a(64, 64, CV_16U), b(64, 64, CV_16U);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // True where x_i y_j is +1, that is where both or neither of the indices are the last in
      // their tile. All 16 coefficients then have the size 4 x 65535, so half their sum is 32 x
      // 65535 = 2097120 per tile.
      const bool positive = (y % 4 == 3) == (x % 4 == 3);
      a.at<uint16_t>(y, x) = positive ? 65535 : 0;
      b.at<uint16_t>(y, x) = positive ? 0 : 65535;
    }
  EXPECT_EQ(call(cost, a, b), 536862720u);
  // The 256 tiles are identical, so the kernel on the top-left one must return one 256th of the
  // block's cost.
  EXPECT_EQ(HadamardCost4x4_16(a.data, static_cast<int32_t>(a.step), b.data,
                               static_cast<int32_t>(b.step)),
            536862720u / 256);
}

TEST(BlockHadamardCost, KernelsAreTheirTiles) {
  cv::Mat a(4, 8, CV_8U), b(4, 8, CV_8U);
  cv::theRNG().state = 17;
  cv::randu(a, 0, 256);
  cv::randu(b, 0, 256);
  const auto step = static_cast<int32_t>(a.step);
  EXPECT_EQ(HadamardCost8x4(a.data, step, b.data, step),
            HadamardCost4x4(a.data, step, b.data, step) +
                HadamardCost4x4(a.data + 4, step, b.data + 4, step));
  cv::Mat c = a.clone(), d = a.clone();
  // Flipping the lowest bit changes one pixel by exactly 1. A single differing pixel reaches all
  // 16 coefficients with weight +1 or -1, so the cost is 16 / 2 = 8 times the difference.
  d.at<uint8_t>(1, 2) = static_cast<uint8_t>(d.at<uint8_t>(1, 2) ^ 1);
  const int diff = std::abs(c.at<uint8_t>(1, 2) - d.at<uint8_t>(1, 2));
  EXPECT_EQ(HadamardCost4x4(c.data, step, d.data, step), 8u * diff);
}

// A lookup without an exact entry returns null and never a near size or another level. The bit
// depths tried from 10 to 16 share one SAD member, while 9 and 17 have none. The 0x0 block has an
// entry at the portable level only.
TEST(BlockFunctionSelection, LooksKeysUpExactly) {
  const BlockCostFunction sad16 = GetBlockSadFunction(16, 16, 16, kPortableLevel);
  EXPECT_EQ(GetBlockSadFunction(16, 16, 10, kPortableLevel), sad16);
  EXPECT_EQ(GetBlockSadFunction(16, 16, 15, kPortableLevel), sad16);
  EXPECT_EQ(GetBlockSadFunction(16, 16, 9, kPortableLevel), nullptr);
  EXPECT_EQ(GetBlockSadFunction(16, 16, 17, kPortableLevel), nullptr);
  EXPECT_EQ(GetBlockSadFunction(3, 3, 8, kSse2Level), nullptr);
  EXPECT_NE(GetBlockSadFunction(3, 3, 8, kPortableLevel), nullptr);
  EXPECT_EQ(GetBlockSadFunction(16, 16, 16, kSse2Level), nullptr);
  EXPECT_EQ(GetBlockSadFunction(0, 0, 8, kPortableLevel), &ZeroBlockCost);
  EXPECT_EQ(GetBlockSadFunction(0, 0, 8, kSse2Level), nullptr);
  EXPECT_EQ(GetBlockCopyFunction(8, 8, 2), nullptr);
  // 4x32 exists only in the transform family and 16x2 only in the other two, so each family must
  // be looked up in its own table.
  EXPECT_NE(GetBlockTransformCostFunction(4, 32, 1), nullptr);
  EXPECT_EQ(GetBlockSadFunction(4, 32, 8, kPortableLevel), nullptr);
  EXPECT_EQ(GetBlockCopyFunction(4, 32, 1), nullptr);
  EXPECT_NE(GetBlockCopyFunction(16, 2, 1), nullptr);
  EXPECT_EQ(GetBlockTransformCostFunction(16, 2, 1), nullptr);
  EXPECT_EQ(GetBlockSadFunction(20, 20, 8, kPortableLevel), nullptr);
  EXPECT_EQ(GetBlockCopyFunction(-16, 16, 1), nullptr);
  EXPECT_EQ(GetBlockTransformCostFunction(20, 20, 1), nullptr);
}

}  // namespace
}  // namespace ulv::block_flow
