// What the dispatcher hands its engines that they cannot compute with: the
// engine's OpenCV error reaches the caller and the flows stay finite; the
// patch-grid query answers nothing for a grid the engine does not describe.
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "flow_stitch/optical_flow.h"
#include "flow_test_images.h"

namespace ulv::of {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct DispatchCase {
  const char* name;
  int algorithm;
  std::function<void(OpticalFlow&)> set;  // before init
  bool nanFlow;
};

TEST(OpticalFlowBadInput, EngineErrorsReachTheCallerWithFiniteFlows) {
  const DispatchCase cases[] = {
      {"fds stride 0", 4, [](OpticalFlow& of) { of.setPatchStride(0); }, false},
      {"fds negative stride", 4, [](OpticalFlow& of) { of.setPatchStride(-3); }, false},
      {"fds nan bounds", 4, [](OpticalFlow& of) { of.setFlowBounds({kNaN, 0.0f}, {4.0f, 4.0f}); }, false},
      {"fds nan previous flow", 4, [](OpticalFlow&) {}, true},
      {"dis nan previous flow", 0, [](OpticalFlow&) {}, true},
      {"nan blur sigma", 0, [](OpticalFlow& of) { of.blurSigma = kNaN; }, false},
      {"nan change ratio", 4, [](OpticalFlow& of) { of.changeRatio = kNaN; }, false},
      {"background rate above 1", 1, [](OpticalFlow& of) { of.backgroundRate = 1.5f; }, false},
  };
  cv::Mat first, second;
  flow::testing::shiftedPair(cv::Size(128, 96), 2.0f, 0.0f, first, second);
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpticalFlow of(c.algorithm, false);
    c.set(of);
    of.init(c.algorithm, first.cols, first.rows);
    cv::Mat a = first.clone(), b = second.clone();
    cv::Mat forward = cv::Mat::zeros(first.size(), CV_32FC2), backward = forward.clone();
    if (c.nanFlow) forward.at<cv::Vec2f>(40, 50)[0] = kNaN;
    EXPECT_THROW(of.calcBidirectional(a, b, forward, backward), cv::Exception);
    if (!c.nanFlow) EXPECT_TRUE(cv::checkRange(forward));
    EXPECT_TRUE(cv::checkRange(backward));
  }
}

TEST(OpticalFlowBadInput, PatchRangesOfAnUndescribedGridAreEmpty) {
  struct Grid {
    const char* name;
    int finest, patch, stride, length;
  };
  const Grid grids[] = {
      {"stride 0", 1, 8, 0, 640},
      {"patch 0", 1, 0, 3, 640},
      {"finest -1", -1, 8, 3, 640},
      {"finest 40", 40, 8, 3, 640},
      {"side of 2^31 - 1", 1, 8, 3, std::numeric_limits<int>::max()},
  };
  OpticalFlow of(4, false);
  of.init(4, 640, 320);
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.name);
    of.fdsForward->finest_scale = g.finest;
    of.fdsForward->patch_size = g.patch;
    of.fdsForward->patch_stride = g.stride;
    std::vector<std::pair<int, int>> ranges{{1, 2}};
    of.getPatchRanges(ranges, g.length);
    EXPECT_TRUE(ranges.empty());
    std::vector<std::pair<float, float>> means{{1.0f, 2.0f}};
    of.getRowMeanFlow(means);
    if (g.finest < 0 || g.finest > 20) EXPECT_EQ(means.size(), 1u);
  }
}

}  // namespace
}  // namespace ulv::of
