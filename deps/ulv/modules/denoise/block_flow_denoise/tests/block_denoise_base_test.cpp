// The shared stages' arithmetic: the pixel weight table, the reference
// thresholds over the window, the block weights and the clamped offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "block_flow_denoise/block_denoise_cpu.h"

namespace ulv {
namespace {

class Probe : public BlockDenoiseCpu {
 public:
  using BlockDenoiseBase::ApplyReferenceWindow;
  using BlockDenoiseBase::BuildPixelWeightTable;
  using BlockDenoiseBase::ComputeRefThresholds;
  using BlockDenoiseBase::BlockVectorsToGrid;
  using BlockDenoiseBase::ClampToSource;
  using BlockDenoiseBase::FlowToBlockVectors;
  const std::vector<int32_t>& table() const { return pixel_weight_table_; }
  const std::vector<RefInfo>& refs() const { return ref_infos_; }
};

TEST(BlockDenoiseBase, PixelWeightFallsFromFullToNoneOverThreeThresholds) {
  Probe probe;
  probe.BuildPixelWeightTable(400);  // 6.25 per pixel
  const struct {
    int difference;
    int weight;
  } cases[] = {{0, 256}, {6, 256}, {7, 214}, {13, 56}, {18, 5}, {19, 0}, {255, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(probe.table()[256 + c.difference], c.weight) << c.difference;
    EXPECT_EQ(probe.table()[256 - c.difference], c.weight) << -c.difference;
  }
  probe.BuildPixelWeightTable(0);
  EXPECT_EQ(probe.table()[256], 0);
}

TEST(BlockDenoiseBase, ThresholdsFallWithDistanceToTheBase) {
  struct Case {
    const char* name;
    int center, begin, end;
    std::vector<int> luma, chroma;
  };
  const Case cases[] = {
      {"full window", 3, 0, 7, {1600, 1800, 2000, 2000, 1800, 1600}, {3200, 3600, 4000, 4000, 3600, 3200}},
      {"stream start", 0, 0, 4, {2000, 1800, 1600}, {4000, 3600, 3200}},
      {"one reference", 0, 0, 2, {2000}, {4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe probe;
    probe.set_ref_dir(2);
    ASSERT_EQ(probe.Init(64, 64, true, 16, 3, 15).code, 0);
    probe.ComputeRefThresholds(c.center, c.begin, c.end, 400);
    for (size_t k = 0; k < c.luma.size(); ++k) {
      EXPECT_EQ(probe.refs()[k].sad_threshold_luma, c.luma[k]) << k;
      EXPECT_EQ(probe.refs()[k].sad_threshold_chroma, c.chroma[k]) << k;
      EXPECT_EQ(probe.refs()[k].sad_threshold_luma_sq, c.luma[k] * c.luma[k]);
    }
  }
}

TEST(BlockDenoiseBase, WindowIsCutAtTheQueueEnds) {
  const struct {
    int n, radius, begin, end, refs;
  } cases[] = {{0, 3, 0, 4, 3}, {3, 3, 0, 7, 6}, {5, 3, 2, 7, 4}, {6, 3, 3, 7, 3}, {3, 0, 0, 0, 0}, {3, 1, 2, 5, 2}};
  for (const auto& c : cases) {
    BlockDenoiseBase::DenoiseInfo info;
    info.stack_count = 7;
    info.radius = c.radius;
    Probe::ApplyReferenceWindow(info, c.n);
    EXPECT_EQ(info.ref_begin, c.begin) << c.n << "/" << c.radius;
    EXPECT_EQ(info.ref_end, c.end) << c.n << "/" << c.radius;
    EXPECT_EQ(info.valid_ref_num, c.refs) << c.n << "/" << c.radius;
  }
}

TEST(BlockDenoiseBase, BlockRecordsWeighTheSadAndKeepTheBlockInside) {
  Probe probe;
  probe.set_ref_dir(2);
  ASSERT_EQ(probe.Init(64, 64, true, 16, 1, 15).code, 0);
  // The half-size motion grid of a 64 x 64 frame: 2 x 2 blocks of 32 x 32.
  cv::Mat raw(2, 2, CV_32SC3);
  raw.at<cv::Vec3i>(0, 0) = cv::Vec3i(-20, -20, 0);   // past the top-left corner
  raw.at<cv::Vec3i>(0, 1) = cv::Vec3i(20, 0, 1000);   // past the right edge
  raw.at<cv::Vec3i>(1, 0) = cv::Vec3i(1, 2, 2000);    // at the threshold
  raw.at<cv::Vec3i>(1, 1) = cv::Vec3i(0, 20, 3000);   // past the bottom
  BlockDenoiseBase::RefInfo ref;
  ref.sad_threshold_luma = 2000;
  ref.sad_threshold_luma_sq = 2000 * 2000;
  ref.sad_threshold_chroma = 4000;
  ref.sad_threshold_chroma_sq = 4000 * 4000;
  cv::Mat records;
  probe.FlowToBlockVectors(raw, ref, records);
  ASSERT_EQ(records.size(), cv::Size(4, 4));
  ASSERT_EQ(records.type(), CV_16SC4);
  EXPECT_EQ(records.at<cv::Vec4s>(0, 0), cv::Vec4s(0, 0, 256, 256));
  EXPECT_EQ(records.at<cv::Vec4s>(0, 2), cv::Vec4s(16, 0, 153, 225));  // 64 - 16 - 32
  EXPECT_EQ(records.at<cv::Vec4s>(2, 0), cv::Vec4s(2, 4, 0, 153));
  EXPECT_EQ(records.at<cv::Vec4s>(2, 2), cv::Vec4s(0, 16, 0, 71));

  // The grid form: the same offsets, with the interpolated SAD in place of weights.
  cv::Mat grid;
  probe.BlockVectorsToGrid(raw, grid);
  ASSERT_EQ(grid.size(), records.size());
  ASSERT_EQ(grid.type(), CV_32SC3);
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) {
      EXPECT_EQ(grid.at<cv::Vec3i>(by, bx)[0], records.at<cv::Vec4s>(by, bx)[0]);
      EXPECT_EQ(grid.at<cv::Vec3i>(by, bx)[1], records.at<cv::Vec4s>(by, bx)[1]);
    }
  EXPECT_EQ(grid.at<cv::Vec3i>(0, 2)[2], 1000);
  EXPECT_EQ(grid.at<cv::Vec3i>(1, 1)[2], 1500);  // half way between 0 and 3000
}

// The limit keeps merged pixels of the block grid within 15 of the frame's,
// at 0 and 255 too; the strips outside the grid stay as they are.
TEST(BlockDenoiseBase, ClampKeepsTheGridNearTheFrame) {
  Probe probe;
  probe.set_ref_dir(2);
  ASSERT_EQ(probe.Init(72, 40, true, 16, 1, 15).code, 0);  // a grid of 64 x 32
  cv::Mat src(40, 72, CV_8UC1), dst(40, 72, CV_8UC1);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 72; ++x) {
      src.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      dst.at<uint8_t>(y, x) = static_cast<uint8_t>((x * 91 + y * 53) % 256);
    }
  const cv::Mat before = dst.clone();
  probe.ClampToSource(src, dst);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 72; ++x) {
      const int s = src.at<uint8_t>(y, x), d = before.at<uint8_t>(y, x), got = dst.at<uint8_t>(y, x);
      if (x < 64 && y < 32)
        ASSERT_EQ(got, std::clamp(d, std::max(0, s - 15), std::min(255, s + 15))) << x << "," << y;
      else
        ASSERT_EQ(got, d) << x << "," << y;
    }
  // A chroma plane: the grid halved each way.
  cv::Mat u_src(20, 36, CV_8UC1, cv::Scalar(100)), u_dst(20, 36, CV_8UC1, cv::Scalar(200));
  probe.ClampToSource(u_src, u_dst);
  EXPECT_EQ(cv::countNonZero(u_dst(cv::Rect(0, 0, 32, 16)) != 115), 0);
  EXPECT_EQ(cv::countNonZero(u_dst(cv::Rect(32, 0, 4, 20)) != 200), 0);
}

}  // namespace
}  // namespace ulv
