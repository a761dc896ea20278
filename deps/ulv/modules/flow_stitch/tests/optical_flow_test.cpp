#include "flow_stitch/optical_flow.h"

#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"

#include "flow_test_images.h"

namespace ulv::of {
namespace {

using flow::testing::endpointError;
using flow::testing::shiftedPair;

TEST(OpticalFlow, ForwardOnlyPyramidComputesWithCalc) {
  OpticalFlow of(1, true);
  EXPECT_TRUE(of.pyramidForward);
  EXPECT_FALSE(of.pyramidBackward);
  cv::Mat first, second, flow;
  shiftedPair(cv::Size(160, 120), 2.0f, 0.0f, first, second);
  of.calc(first, second, flow);
  EXPECT_LT(endpointError(flow, 2.0f, 0.0f), 0.8);
}

TEST(OpticalFlow, UnsupportedAlgorithmLeavesTheFlow) {
  // Algorithm 5 without init has no engines either.
  for (int algorithm : {2, 5}) {
    llog::testing::LogCapture log;
    OpticalFlow of(algorithm, false);
    cv::Mat first, second;
    shiftedPair(cv::Size(64, 48), 1.0f, 0.0f, first, second);
    cv::Mat flow(first.size(), CV_32FC2, cv::Scalar(7, 7));
    of.calc(first, second, flow);
    EXPECT_EQ(cv::mean(flow)[0], 7.0);
    EXPECT_NE(log.Line("ulv: Unsupported Algorithm").find(" V "), std::string::npos) << algorithm;
  }
  // Video pairs of an algorithm with no engine for them say the same.
  llog::testing::LogCapture log;
  OpticalFlow of(3, false);
  cv::Mat first, second;
  shiftedPair(cv::Size(64, 48), 1.0f, 0.0f, first, second);
  cv::Mat forward(first.size(), CV_32FC2, cv::Scalar(7, 7)), backward = forward.clone();
  for (int pair = 0; pair < 2; ++pair) of.calcBidirectionalTemporal(first, second, forward, backward);
  EXPECT_EQ(cv::mean(forward)[0], 7.0);
  EXPECT_NE(log.Line("ulv: Unsupported Algorithm").find(" V "), std::string::npos);
}

TEST(OpticalFlow, ColourFirstImageMakesBothGray) {
  OpticalFlow of(0, false);
  cv::Mat first, second;
  shiftedPair(cv::Size(160, 120), 2.0f, -1.0f, first, second);
  cv::Mat a, b;
  cv::cvtColor(first, a, cv::COLOR_GRAY2BGR);
  cv::cvtColor(second, b, cv::COLOR_GRAY2BGR);
  cv::Mat forward, backward;
  of.calcBidirectional(a, b, forward, backward);
  EXPECT_EQ(a.channels(), 1);
  EXPECT_EQ(b.channels(), 1);
  EXPECT_LT(endpointError(forward, 2.0f, -1.0f), 0.2);
  EXPECT_LT(endpointError(backward, -2.0f, 1.0f), 0.2);

  // A gray first image leaves a colour second as it is, which the ODS
  // engines then refuse.
  OpticalFlow none(2, false);
  cv::Mat g = first.clone(), colour;
  cv::cvtColor(second, colour, cv::COLOR_GRAY2BGR);
  cv::Mat f1, f2;
  none.calcBidirectional(g, colour, f1, f2);
  EXPECT_EQ(colour.channels(), 3);
  EXPECT_TRUE(f1.empty());
}

TEST(OpticalFlow, OdsPairInBothDirections) {
  OpticalFlow of(2, false);
  ASSERT_TRUE(of.odsForward);
  ASSERT_TRUE(of.odsBackward);
  for (bool temporal : {false, true}) {
    cv::Mat first, second;
    shiftedPair(cv::Size(160, 120), 1.5f, -1.0f, first, second);
    cv::Mat forward, backward;
    if (temporal) {
      of.calcBidirectionalTemporal(first, second, forward, backward);
    } else {
      of.calcBidirectional(first, second, forward, backward);
    }
    EXPECT_LT(endpointError(forward, 1.5f, -1.0f), 0.5) << temporal;
    EXPECT_LT(endpointError(backward, -1.5f, 1.0f), 0.5) << temporal;
  }
}

TEST(OpticalFlow, TemporalPairsKeepBackgroundsAndChangeMask) {
  OpticalFlow of(0, false);
  cv::Mat first, second;
  shiftedPair(cv::Size(160, 120), 2.0f, 0.0f, first, second);
  cv::Mat a = first.clone(), b = second.clone(), forward, backward;
  of.calcBidirectionalTemporal(a, b, forward, backward);
  EXPECT_FALSE(of.previousFirst.empty());
  EXPECT_TRUE(of.changeMask.empty());
  EXPECT_LT(endpointError(forward, 2.0f, 0.0f), 0.2);

  // The same pair again: the backgrounds are the blurred images, nothing changed.
  cv::Mat a2 = first.clone(), b2 = second.clone();
  of.calcBidirectionalTemporal(a2, b2, forward, backward);
  EXPECT_EQ(cv::countNonZero(of.changeMask), 0);
  EXPECT_LT(endpointError(forward, 2.0f, 0.0f), 0.2);
}

TEST(OpticalFlow, ChangeMaskMarksIsolatedAndDenseChanges) {
  OpticalFlow of(0, false);
  const cv::Mat still(60, 80, CV_8U, cv::Scalar(100));
  of.previousFirst = still.clone();
  of.previousSecond = still.clone();
  cv::Mat moved = still.clone();
  moved.at<uint8_t>(30, 40) = 200;
  moved(cv::Rect(0, 0, 12, 20)).setTo(0);
  of.computeChangeMask(moved, still);
  EXPECT_EQ(of.changeMask.at<uint8_t>(30, 40), 1);
  EXPECT_EQ(of.changeMask.at<uint8_t>(29, 40), 0);
  EXPECT_EQ(of.changeMask.at<uint8_t>(5, 5), 255);
  of.restrictToUpdateRects = true;
  of.computeChangeMask(moved, still);
  EXPECT_EQ(cv::countNonZero(of.changeMask), 0);
}

// Video pairs of an algorithm without an engine compute nothing and do not fail.
TEST(OpticalFlow, TemporalWithoutEngineComputesNothing) {
  OpticalFlow of(3, false);  // DIS engines, but no video branch for 3
  cv::Mat first, second;
  shiftedPair(cv::Size(64, 48), 1.0f, 0.0f, first, second);
  cv::Mat forward(first.size(), CV_32FC2, cv::Scalar(3, 3)), backward = forward.clone();
  for (int k = 0; k < 2; ++k) {
    cv::Mat a = first.clone(), b = second.clone();
    ASSERT_NO_THROW(of.calcBidirectionalTemporal(a, b, forward, backward));
  }
  EXPECT_EQ(cv::mean(forward)[0], 3.0);
}

TEST(OpticalFlow, BlockFlowNeedsTheFrameSize) {
  OpticalFlow of(5, false);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(of.init(5, 0, 480));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("ERROR: input width and height is needed for block flow\n"),
            std::string::npos);
  EXPECT_FALSE(of.blockForward);
  EXPECT_FALSE(of.blockBackward);
  EXPECT_TRUE(of.init(3, 640, 480));
}

// Algorithm 5: both directions by block matching, in pixels, on colour input
// made gray, one-shot and for video pairs.
TEST(OpticalFlow, BlockFlowComputesBothDirections) {
  const cv::Size size(192, 128);
  OpticalFlow of(5, false);
  ASSERT_TRUE(of.init(5, size.width, size.height));
  cv::Mat first, second;
  shiftedPair(size, 3.0f, -2.0f, first, second);
  cv::Mat single;
  of.calc(first, second, single);
  EXPECT_LT(endpointError(single, 3.0f, -2.0f, 24), 0.6);
  for (bool temporal : {false, true, true}) {
    cv::Mat a, b, forward, backward;
    cv::cvtColor(first, a, cv::COLOR_GRAY2BGR);
    cv::cvtColor(second, b, cv::COLOR_GRAY2BGR);
    if (temporal)
      of.calcBidirectionalTemporal(a, b, forward, backward);
    else
      of.calcBidirectional(a, b, forward, backward);
    ASSERT_EQ(forward.size(), size);
    ASSERT_EQ(backward.type(), CV_32FC2);
    EXPECT_LT(endpointError(forward, 3.0f, -2.0f, 24), 0.6);
    EXPECT_LT(endpointError(backward, -3.0f, 2.0f, 24), 0.6);
  }
}

// The blender's set-up of an FDS pair reaches both engines at init.
TEST(OpticalFlow, InitWritesTheFdsFields) {
  struct Case {
    int mode;
    int window;
    bool temporal;
  } cases[] = {{1, 3, true}, {2, 10, true}, {0, 10, false}};
  for (const Case& c : cases) {
    OpticalFlow of(4, false);
    of.blurSigma = 0.8f;
    of.setFlowBounds({30.0f, 5.0f}, {20.0f, 4.0f});
    of.setTemporalFilterMode(c.mode);
    of.setPatchStride(2);
    of.setLowTextureParams(true, 500.0f);
    ASSERT_TRUE(of.init(4, 640, 480));
    for (const auto& fds : {of.fdsForward, of.fdsBackward}) {
      EXPECT_EQ(fds->finest_scale, 1);
      EXPECT_EQ(fds->coarsest_scale_limit, 2);
      EXPECT_EQ(fds->patch_stride, 2);
      EXPECT_TRUE(fds->per_pixel_masking);
      EXPECT_TRUE(fds->use_texture_weights);
      EXPECT_EQ(fds->full_update_period, 10);
      EXPECT_TRUE(fds->low_texture_bounds);
      EXPECT_EQ(fds->low_texture_threshold, 500.0f);
      EXPECT_EQ(fds->variational_refinement_iter, 0);
      EXPECT_EQ(fds->temporal_window, c.window) << c.mode;
      EXPECT_EQ(fds->use_temporal_filter, c.temporal);
      EXPECT_EQ(fds->use_stored_flow, c.temporal);
      EXPECT_EQ(fds->sparse_initial_flows, c.temporal);
      EXPECT_TRUE(fds->use_flow_bounds);
    }
    const float* f = of.fdsForward->flow_bounds;
    const float* b = of.fdsBackward->flow_bounds;
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-30, -5, 20, 4}));
    EXPECT_EQ(std::vector<float>(b, b + 4), (std::vector<float>{30, 5, -20, -4}));
  }
}

// The engine level is the FDS engines' finest level, so the patch rows the
// blender reads back are 2^level times the level's patch grid.
TEST(OpticalFlow, EngineLevelScalesThePatchRows) {
  struct Case {
    int level;  // 0: left at its default
    int finest;
    size_t rows;
    std::pair<int, int> second, last;
  } cases[] = {
      // s = 2, P = 8, T = 3 over 3240 rows: n = (1620 - 8) / 3 + 1.
      {0, 1, 538, {6, 22}, {3222, 3238}},
      // s = 16: n = (202 - 8) / 3 + 1, rows of 128 pixels every 48.
      {4, 4, 65, {48, 176}, {3072, 3200}},
  };
  for (const Case& c : cases) {
    OpticalFlow of(4, false);
    if (c.level != 0) of.setEngineLevel(c.level);
    ASSERT_TRUE(of.init(4, 0, 0));
    EXPECT_EQ(of.fdsForward->finest_scale, c.finest) << c.level;
    EXPECT_EQ(of.fdsBackward->finest_scale, c.finest) << c.level;
    std::vector<std::pair<int, int>> ranges;
    of.getPatchRanges(ranges, 3240);
    ASSERT_EQ(ranges.size(), c.rows) << c.level;
    EXPECT_EQ(ranges[1], c.second) << c.level;
    EXPECT_EQ(ranges.back(), c.last) << c.level;
  }
}

TEST(OpticalFlow, FdsPairFollowsTheShiftOverFrames) {
  OpticalFlow of(4, false);
  of.blurSigma = 0.8f;
  of.setFlowBounds({30.0f, 10.0f}, {30.0f, 10.0f});
  ASSERT_TRUE(of.init(4, 320, 240));
  cv::Mat first, second;
  shiftedPair(cv::Size(320, 240), 2.5f, 0.0f, first, second);
  const cv::Mat valid(first.size(), CV_8U, cv::Scalar(255));
  of.setFlowMasks({valid, valid});
  cv::Mat forward, backward;
  cv::Mat a = first.clone(), b = second.clone();
  of.resetPending = true;
  of.calcBidirectional(a, b, forward, backward);
  EXPECT_LT(endpointError(forward, 2.5f, 0.0f, 24), 0.3);
  EXPECT_LT(endpointError(backward, -2.5f, 0.0f, 24), 0.3);
  for (int k = 0; k < 4; ++k) {
    cv::Mat c = first.clone(), d = second.clone();
    of.calcBidirectionalTemporal(c, d, forward, backward);
  }
  EXPECT_LT(endpointError(forward, 2.5f, 0.0f, 24), 0.4);

  std::vector<std::pair<int, int>> ranges;
  of.getPatchRanges(ranges, 40);
  // s = 2, P = 8, T = 3: n = (20 - 8) / 3 + 1 = 5 rows of 16 pixels every 6.
  ASSERT_EQ(ranges.size(), 5u);
  EXPECT_EQ(ranges[1], std::make_pair(6, 22));
  for (int shorter : {10, 14, 15}) {
    of.getPatchRanges(ranges, shorter);
    EXPECT_TRUE(ranges.empty()) << shorter;
  }
  of.getPatchRanges(ranges, 16);
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 16}}));
}

TEST(OpticalFlow, QueriesOfOtherAlgorithmsLeaveTheirLists) {
  OpticalFlow of(0, false);
  std::vector<std::pair<int, int>> ranges = {{1, 2}};
  of.getPatchRanges(ranges, 400);
  EXPECT_EQ(ranges.size(), 1u);
  std::vector<std::pair<float, float>> means = {{1.0f, 2.0f}};
  of.getRowMeanFlow(means);
  EXPECT_EQ(means.size(), 1u);
}

TEST(OpticalFlow, UpdateRectsShareOneMask) {
  OpticalFlow of(4, false);
  of.init(4, 64, 48);
  const cv::Mat base(48, 64, CV_8U, cv::Scalar(255));
  of.setFlowMasks({base, base});
  of.setUpdateRects({});
  ASSERT_EQ(of.flowMasks.size(), 2u);
  EXPECT_EQ(of.flowMasks[0].data, of.flowMasks[1].data);
  EXPECT_EQ(cv::countNonZero(of.flowMasks[0]), 0);
  EXPECT_FALSE(of.fdsForward->reuse_masks);
  EXPECT_TRUE(of.fdsForward->record_row_means);
  of.restrictToUpdateRects = true;
  of.setUpdateRects({cv::Rect(0, 0, 10, 10)});
  EXPECT_EQ(cv::countNonZero(of.flowMasks[0]), 100);
  EXPECT_EQ(cv::countNonZero(of.outsideUpdateMask), 64 * 48 - 100);
}

}  // namespace
}  // namespace ulv::of
