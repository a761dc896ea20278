#include "fds_flow/fds_flow.h"

#include <gtest/gtest.h>

#include "flow_test_images.h"

namespace ulv::flow {
namespace {

using testing::endpointError;
using testing::shiftedPair;

TEST(FDSFlow, PresetsFindTheShift) {
  cv::Mat first, second;
  shiftedPair(cv::Size(640, 480), 3.4f, -1.7f, first, second);
  const double limits[] = {0.12, 0.08, 0.1};
  for (int preset : {0, 1, 2}) {
    auto fds = FDSFlow::create(preset);
    cv::Mat flow;
    fds->calc(first, second, flow);
    EXPECT_LT(endpointError(flow, 3.4f, -1.7f), limits[preset]) << preset;
    EXPECT_EQ(fds->call_count, 1);
  }
}

TEST(FDSFlow, SizeRulesAndTheirPersistence) {
  auto fds = FDSFlow::create(1);
  cv::Mat flow;
  const cv::Mat tiny(11, 11, CV_8U, cv::Scalar(3));
  try {
    fds->calc(tiny, tiny, flow);
    FAIL();
  } catch (const cv::Exception& e) {
    EXPECT_EQ(e.code, cv::Error::StsBadSize);
    EXPECT_EQ(e.err, "The input image must have either width or height >= 12");
  }
  // 48 x 40 gives coarsest 1 < finest 2: levels from the width, kept afterwards.
  const cv::Mat small = testing::texture(cv::Size(48, 40))(cv::Rect(0, 0, 48, 40)).clone();
  fds->calc(small, small, flow);
  EXPECT_EQ(fds->finest_scale, 0);
  EXPECT_EQ(fds->patch_size, 8);
  EXPECT_EQ(flow.size(), small.size());
}

// Default bounds (both corners 1e10) with the bounds test on: no descent result
// passes, so patches keep their zero candidates.
TEST(FDSFlow, DefaultBoundsRejectEveryDescent) {
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 3.0f, 0.0f, first, second);
  auto fds = FDSFlow::create(0);
  fds->use_flow_bounds = true;
  fds->calc(first, second, flow);
  EXPECT_EQ(cv::norm(flow, cv::NORM_INF), 0.0);
}

TEST(FDSFlow, BoundsCutTheFlowRange) {
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 3.0f, 0.0f, first, second);
  auto open = FDSFlow::create(0);
  open->use_flow_bounds = true;
  open->flow_bounds[0] = -40.0f;
  open->flow_bounds[1] = -40.0f;
  open->flow_bounds[2] = 40.0f;
  open->flow_bounds[3] = 40.0f;
  open->calc(first, second, flow);
  EXPECT_LT(endpointError(flow, 3.0f, 0.0f), 0.15);
}

TEST(FDSFlow, ZeroWeightsHoldThePrior) {
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 3.0f, 0.0f, first, second);
  auto fds = FDSFlow::create(0);
  cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(-1.0f, 2.0f));
  fds->calc(first, second, flow, cv::noArray(), cv::Mat(first.size(), CV_8U, cv::Scalar(0)));
  EXPECT_LT(endpointError(flow, -1.0f, 2.0f), 0.2);
}

TEST(FDSFlow, MaskListsOtherThanTwoAreIgnored) {
  auto fds = FDSFlow::create(0);
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(160, 120), 1.0f, 0.0f, first, second);
  std::vector<cv::Mat> three(3, cv::Mat(first.size(), CV_8U, cv::Scalar(255)));
  fds->calc(first, second, flow, three);
  for (const cv::Mat& m : fds->mask0s) EXPECT_TRUE(m.empty());
}

// The configuration the dispatcher writes for a temporal FDS (texture weights,
// stored flow, sparse candidates, temporal median) over a short sequence.
TEST(FDSFlow, TemporalSequenceKeepsTracking) {
  auto fds = FDSFlow::create(0);
  fds->finest_scale = 1;
  fds->coarsest_scale_limit = 2;
  fds->per_pixel_masking = true;
  fds->use_texture_weights = true;
  fds->full_update_period = 10;
  fds->use_temporal_filter = true;
  fds->sparse_temporal_filter = true;
  fds->temporal_window = 3;
  fds->use_stored_flow = true;
  fds->sparse_initial_flows = true;
  fds->record_row_means = true;
  fds->use_flow_bounds = true;
  for (float* b : {&fds->flow_bounds[0], &fds->flow_bounds[1]}) *b = -30.0f;
  for (float* b : {&fds->flow_bounds[2], &fds->flow_bounds[3]}) *b = 30.0f;
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 2.5f, 0.0f, first, second);
  std::vector<cv::Mat> masks(2, cv::Mat(first.size(), CV_8U, cv::Scalar(255)));
  cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0, 0));
  for (int frame = 0; frame < 5; ++frame) fds->calc(first, second, flow, masks);
  EXPECT_EQ(fds->call_count, 5);
  ASSERT_TRUE(fds->temporal_filter);
  EXPECT_FALSE(fds->sample_point_mask.empty());
  EXPECT_FALSE(fds->row_mean_flow.empty());
  EXPECT_EQ(fds->stored_flow.size(), first.size());
  EXPECT_LT(endpointError(flow, 2.5f, 0.0f, 24), 0.5);
}

// The temporal median's bin count is trunc((x0 - x1) * scale) in single
// precision, from the finest level's bounds (finest level 0: the bounds as set).
TEST(FDSFlow, TemporalFilterBinsFromTheFinestBounds) {
  struct Case {
    float x0, x1;
    int bins;
  };
  // -0.7f * -10 rounds to 7 in float; the same product in double is 6.99...
  const Case cases[] = {{0.0f, 0.7f, 7}, {3.0f, -2.0f, 50}, {1.5f, 1.5f, 0}, {1e10f, 1e10f, 0}};
  const cv::Mat image = testing::texture(cv::Size(64, 64));
  for (const Case& c : cases) {
    auto fds = FDSFlow::create(0);
    fds->finest_scale = 0;
    fds->use_temporal_filter = true;
    fds->use_flow_bounds = true;
    fds->flow_bounds[0] = c.x0;
    fds->flow_bounds[1] = c.x0;
    fds->flow_bounds[2] = c.x1;
    fds->flow_bounds[3] = c.x1;
    cv::Mat flow;
    fds->calc(image, image, flow);
    ASSERT_TRUE(fds->temporal_filter);
    EXPECT_EQ(fds->temporal_filter->binCount(), c.bins) << c.x0 << " " << c.x1;
  }
}

// A dense temporal step with no stored flow: the flow is still computed.
TEST(FDSFlow, DenseTemporalStepWithoutStoredFlowComputes) {
  auto fds = FDSFlow::create(0);
  fds->use_temporal_filter = true;
  fds->sparse_temporal_filter = false;
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 2.0f, 1.0f, first, second);
  ASSERT_NO_THROW(fds->calc(first, second, flow));
  EXPECT_LT(endpointError(flow, 2.0f, 1.0f), 0.2);
  EXPECT_TRUE(fds->stored_flow.empty());
}

TEST(FDSFlow, StoredFlowIsMadeOnFirstUseWithoutAnInputFlow) {
  auto fds = FDSFlow::create(0);
  fds->use_temporal_filter = true;
  fds->use_stored_flow = true;
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(320, 240), 2.0f, 1.0f, first, second);
  ASSERT_NO_THROW(fds->calc(first, second, flow));
  EXPECT_EQ(fds->stored_flow.size(), first.size());
  EXPECT_GT(cv::norm(fds->stored_flow, cv::NORM_INF), 1.0);
}

// The per-patch sums and the sparse flow lie in storage sized once for the
// finest level: a second call of the same size writes them where the first
// did, and the flow of an unchanged pair is the same.
TEST(FDSFlow, PatchSumsKeepTheirStorageBetweenCalls) {
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 2.0f, 1.0f, first, second);
  for (bool textureWeights : {false, true}) {
    auto fds = FDSFlow::create(1);
    fds->use_texture_weights = textureWeights;
    cv::Mat flow, again;
    fds->calc(first, second, flow);
    ASSERT_FALSE(fds->I0xx_buf.empty());
    // Held here, so that a fresh allocation could not land at the same place.
    const cv::Mat held = fds->I0xx_buf, heldSparse = fds->Sx;
    const cv::Mat sumsBefore = fds->I0xx_buf.clone();
    fds->call_count = 0;
    fds->calc(first, second, again);
    EXPECT_EQ(fds->I0xx_buf.datastart, held.datastart) << textureWeights;
    EXPECT_EQ(fds->Sx.datastart, heldSparse.datastart) << textureWeights;
    EXPECT_EQ(fds->Sx.size(), heldSparse.size()) << textureWeights;
    EXPECT_EQ(cv::norm(fds->I0xx_buf, sumsBefore, cv::NORM_INF), 0.0) << textureWeights;
    EXPECT_EQ(cv::norm(flow, again, cv::NORM_INF), 0.0) << textureWeights;
  }
}

TEST(FDSFlow, PatchGridAndThinning) {
  auto fds = FDSFlow::create(0);
  int gw = -1, gh = -1;
  fds->getPatchGridSize(2, gw, gh);
  EXPECT_EQ(gw, 0);
  EXPECT_EQ(gh, 0);
  std::vector<cv::Mat> masks = {cv::Mat(6, 6, CV_8U, cv::Scalar(255))};
  masks[0].at<uint8_t>(0, 0) = 0;
  const cv::Mat before = masks[0].clone();
  FDSFlow::thinMasks(masks, 3, 0.0f);
  EXPECT_EQ(cv::norm(masks[0], before, cv::NORM_INF), 0.0);
  FDSFlow::thinMasks(masks, 2, 1.0f);
  EXPECT_EQ(masks[0].at<uint8_t>(0, 0), 0);
  EXPECT_EQ(masks[0].at<uint8_t>(0, 1), 255);  // its window (0,1)-(1,2) is all set
  EXPECT_EQ(masks[0].at<uint8_t>(5, 5), 255);
}

}  // namespace
}  // namespace ulv::flow

namespace ulv::flow {
namespace {

// Runs of set patch rows reach the coarser levels' patch rows that overlap them.
TEST(FDSFlowRows, LevelRowFlagsFollowTheFinestRuns) {
  FDSFlow fds;
  fds.patch_size = 8;
  fds.patch_stride = 4;
  fds.finest_scale = 0;
  fds.coarsest_scale = 2;
  fds.I0s = {cv::Mat(40, 64, CV_8U), cv::Mat(20, 32, CV_8U), cv::Mat(10, 16, CV_8U)};
  // Patch rows 2 .. 4 of the finest level: pixel rows 8 .. 24.
  fds.small_flow_rows = {false, false, true, true, true, false, false, false, false};
  fds.buildLevelRowFlags();
  ASSERT_EQ(fds.level_row_flags.size(), 3u);
  EXPECT_EQ(fds.level_row_flags[0], fds.small_flow_rows);
  EXPECT_EQ(fds.level_row_flags[2], (std::vector<bool>{true}));
}

TEST(FDSFlowRows, LowTextureAndAnisotropicRows) {
  FDSFlow fds;
  fds.I0w_buf = (cv::Mat_<float>(3, 2) << 1, 0.5, 5000, 3000, 100, 200);
  fds.markLowTextureRows(2000);
  EXPECT_EQ(fds.low_texture_rows, (std::vector<bool>{true, false, true}));
  fds.I0xx_buf = (cv::Mat_<float>(2, 2) << 50, 60, 1, 2);
  fds.I0yy_buf = (cv::Mat_<float>(2, 2) << 0, 0, 1, 1);
  fds.markAnisotropicRows(4);
  EXPECT_EQ(fds.anisotropic_rows, (std::vector<bool>{false, false}));
}

// With record_row_means a row whose patches are all invalid keeps its mean.
TEST(FDSFlowRows, SmallFlowRowsAndRowMeans) {
  FDSFlow fds;
  fds.patch_size = 8;
  fds.patch_stride = 4;
  fds.record_row_means = true;
  fds.row_mean_flow = {7.0f, 7.0f};
  cv::Mat mask(12, 12, CV_8U, cv::Scalar(255));
  mask.rowRange(4, 12).setTo(0);
  const cv::Mat sx = (cv::Mat_<float>(2, 2) << 1, -3, 9, 9);
  std::vector<bool> rows;
  fds.reuse_masks = false;
  fds.markSmallFlowRows(sx, mask, 2, 2, 2.5f, rows);
  EXPECT_FLOAT_EQ(fds.row_mean_flow[0], 2.0f);
  EXPECT_FLOAT_EQ(fds.row_mean_flow[1], 7.0f);
  EXPECT_EQ(rows, (std::vector<bool>{true, true}));
}

// Cost gating: once the first call has descended, a repeated pair finds no
// cost rise and keeps its candidates; the flow stays where it was.
TEST(FDSFlow, CostGatingKeepsSettledPatches) {
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 2.0f, 0.0f, first, second);
  auto fds = FDSFlow::create(0);
  fds->use_cost_gating = true;
  cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(0, 0));
  fds->calc(first, second, flow);
  const double settled = endpointError(flow, 2.0f, 0.0f);
  EXPECT_LT(settled, 0.2);
  fds->calc(first, second, flow);
  EXPECT_FALSE(fds->prev_cost_maps[fds->finest_scale].empty());
  EXPECT_LT(endpointError(flow, 2.0f, 0.0f), settled + 0.05);
}

}  // namespace
}  // namespace ulv::flow
