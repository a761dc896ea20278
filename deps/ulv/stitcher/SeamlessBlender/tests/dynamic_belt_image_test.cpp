// The incremental belt: its layouts and per-frame rectangles, and the seam
// update resampling only them after the first frame.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderBase/dynamic_belt_image.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"

namespace ulv::dynamic_stitcher {
namespace {

using Rects = std::vector<cv::Rect>;

TEST(DynamicBeltImage, DefaultLayoutAndCentreBand) {
  DynamicBeltImage belt;
  belt.initBlocks({}, {}, 180, 3240, {0, 0});
  std::vector<cv::Vec2f> still(60, cv::Vec2f(0, 0));
  belt.updateByMotion(still, -1.0f);
  Rects rects;
  belt.getRects(rects);
  EXPECT_EQ(rects, Rects{cv::Rect(48, 0, 79, 3240)}) << "no moving row: the centre band only";
  // The default rows are 159 high; the first two are [0, 159) and [27, 186)
  // (the first clipped at the top, so the step that grows runs is 27) and
  // the last, [3081, 3240), is flush with the bottom.
  std::vector<cv::Vec2f> last(60, cv::Vec2f(0, 0));
  last[59] = cv::Vec2f(50, 0);
  belt.updateByMotion(last, -1.0f);
  belt.getRects(rects);
  EXPECT_EQ(rects, (Rects{cv::Rect(48, 0, 79, 3054), cv::Rect(0, 3054, 180, 186)}));
}

TEST(DynamicBeltImage, MovingRowsAtFullWidthBandsBetween) {
  const std::vector<DynamicBeltImage::Range> rows{{894, 1053}, {947, 1106}, {1000, 1159}, {1053, 1212},
                                                  {1106, 1265}, {1600, 1759}, {1653, 1812}};
  DynamicBeltImage belt;
  belt.initBlocks(rows, {}, 180, 3240, {60, 120});
  const struct {
    const char* what;
    std::vector<float> dx;
    Rects rects;
  } cases[] = {
      {"one moving row",
       {0, 0, 40, 0, 0, 0, 0},
       {cv::Rect(60, 0, 60, 947), cv::Rect(0, 947, 180, 265), cv::Rect(60, 1212, 60, 3240 - 1212)}},
      {"two runs whose grown ranges overlap merge",
       {0, 0, 40, 0, -40, 0, 0},
       {cv::Rect(60, 0, 60, 947), cv::Rect(0, 947, 180, 1318 - 947), cv::Rect(60, 1318, 60, 3240 - 1318)}},
      {"two runs apart keep a band between them",
       {0, 0, 40, 0, 0, 0, 40},
       {cv::Rect(60, 0, 60, 947), cv::Rect(0, 947, 180, 265), cv::Rect(60, 1212, 60, 1600 - 1212),
        cv::Rect(0, 1600, 180, 265), cv::Rect(60, 1865, 60, 3240 - 1865)}},
      {"at the threshold nothing moves", {0, 0, 30, 0, 0, 0, 0}, {cv::Rect(60, 0, 60, 3240)}},
  };
  for (const auto& c : cases) {
    std::vector<cv::Vec2f> values;
    for (float v : c.dx) values.emplace_back(v, 0);
    belt.updateByMotion(values, -1.0f);
    Rects rects;
    belt.getRects(rects);
    EXPECT_EQ(rects, c.rects) << c.what;
    int covered = 0;
    for (const cv::Rect& r : rects) covered += r.height;
    EXPECT_EQ(covered, 3240) << c.what << ": every belt row once";
  }
  belt.updateByMotion({}, -1.0f);
  Rects all;
  belt.getRects(all);
  EXPECT_EQ(all, Rects{cv::Rect(0, 0, 180, 3240)}) << "no values: the whole belt";
}

// The seam update of a motion-limited blender: frame 0 resamples the whole
// belt, later frames without seam motion only the centre band, frame 20 the
// whole belt again.
TEST(DynamicBeltImage, SeamUpdateResamplesOnlyTheRectangles) {
  using namespace cvn::stitcher;
  namespace scene = cvn::stitcher::testing;
  const auto rig = scene::backToBackRig(200, 21);
  const cv::Mat frame = scene::renderDualFisheye(scene::texturedEquirect(400, 200, 3), rig, 1);
  cv::Mat grey;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  SeamlessBlender blender(BGR_CPU, 0);
  blender.setMapSize(400, 200);
  blender.setOptFlowType(4);
  ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
  ASSERT_EQ(blender.initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
  blender.setMotionLimitedBelt(true);
  auto columnsWritten = [&] {
    cv::Mat left, right;
    blender.getBeltImages(left, right);
    cv::Mat any;
    cv::reduce(left, any, 0, cv::REDUCE_MAX);
    return cv::countNonZero(any);
  };
  for (int k = 0; k <= 20; ++k) {
    ASSERT_EQ(blender.setFrame(cv::InputArray(grey)), 0) << k;
    const int columns = columnsWritten();
    // The stitcher blurs the belts in place (5 x 5): two columns more on
    // either side of what was resampled.
    if (k == 0 || k == 20) {
      EXPECT_GT(columns, 120) << k << ": the whole belt";
    } else {
      EXPECT_LE(columns, 79 + 4) << k << ": the centre band";
      EXPECT_GT(columns, 60) << k;
    }
  }
}

}  // namespace
}  // namespace ulv::dynamic_stitcher
