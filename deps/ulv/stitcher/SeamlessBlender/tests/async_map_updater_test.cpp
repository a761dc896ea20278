// The asynchronous map updater on lens maps handed to it, against the
// seamless blender's own bend of its map with the same flows, and on the
// flows and alphas that leave a map as it is.
#include <memory>

#include <gtest/gtest.h>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/async_map_updater.h"
#include "SeamlessBlender/seamless_blender.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

constexpr int kWidth = 800, kHeight = 400;
// Rows within 20 degrees of a pole, where the belt's rows crowd together and
// its resampling of the calibrated map is coarse.
constexpr int kPolarRows = 45;

struct Stitch {
  std::unique_ptr<SeamlessBlender> blender;
  cv::Mat calibrated;  // the map of init, both lenses stacked
  cv::Mat flow0, flow1;
};

// A blender whose seam update has measured the parallax of a near object.
const Stitch& stitch() {
  static const Stitch s = [] {
    Stitch st;
    const DualFisheyeRig rig = backToBackRig(kHeight, 21);
    const cv::Rect object(3 * kWidth / 4 - 25, kHeight / 2 - 50, 50, 100);
    const cv::Mat frame = renderParallaxPair(texturedEquirect(kWidth, kHeight, 3), texturedEquirect(kWidth, kHeight, 17),
                                             object, 1.6, rig, 2);
    st.blender = std::make_unique<SeamlessBlender>(BGR_CPU, 0);
    st.blender->setMapSize(kWidth, kHeight);
    st.blender->setOptFlowType(4);
    EXPECT_EQ(st.blender->init(rig.offsetText()).code, 0);
    EXPECT_EQ(st.blender->initDynamicStitcher(0, 20, "", true, true, true, true, 60, 7).code, 0);
    cv::Mat map;
    st.blender->getFish2SphereMap(map);
    st.calibrated = map.clone();
    EXPECT_EQ(st.blender->setImage(frame), 0);
    st.blender->getFlow(st.flow0, st.flow1);
    return st;
  }();
  return s;
}

cv::Mat lens(const cv::Mat& stacked, int k) { return stacked.rowRange(k * kHeight, (k + 1) * kHeight); }

TEST(AsyncMapUpdater, BendsGivenLensMapsAsTheBlenderBendsItsOwn) {
  const Stitch& s = stitch();
  ASSERT_GT(cv::norm(s.flow0, cv::NORM_INF), 1.0) << "the scene gives the seam a flow";
  AsyncMapUpdater updater(0);
  ASSERT_TRUE(updater.HasImplementation());
  ASSERT_EQ(updater.UpdateFromBlender(s.blender.get()), 0);
  updater.SetSeamFlows(s.flow0, s.flow1);
  cv::Mat maps = s.calibrated.clone();
  cv::Mat map0 = lens(maps, 0), map1 = lens(maps, 1);
  updater.GetMaps(map0, map1);
  cv::Mat bent;
  s.blender->getFish2SphereMap(bent);
  EXPECT_EQ(cv::norm(maps, bent, cv::NORM_INF), 0.0) << "the blender's own bend";
  EXPECT_GT(cv::norm(maps, s.calibrated, cv::NORM_INF), 0.0);
  // A second call starts from the bent maps and bends them again.
  const cv::Mat once = maps.clone();
  updater.GetMaps(map0, map1);
  EXPECT_GT(cv::norm(maps, once, cv::NORM_INF), 0.0);
  EXPECT_EQ(updater.UpdateFromBlender(nullptr), -1);
}

TEST(AsyncMapUpdater, ZeroFlowsAndHardAlphasKeepTheGeometry) {
  const Stitch& s = stitch();
  auto impl = std::dynamic_pointer_cast<SeamlessBlenderImpl>(s.blender->implementation());
  const cv::Mat zeros = cv::Mat::zeros(s.flow0.size(), CV_32FC2);
  int width = 0, height = 0;
  s.blender->getFlowSize(width, height);
  const struct {
    const char* what;
    cv::Mat left, right;
    // How far a transition-band pixel off the poles may move; a few at the
    // rim of a lens's circle, where the belt map changes fastest, move further.
    double bandTolerance;
  } cases[] = {
      {"zero flows: the band resampled from the calibrated belt maps", impl->leftAlpha_, impl->rightAlpha_, 5e-3},
      {"alphas of 0 and 1 only: nothing to bend", cv::Mat(kHeight, kWidth, CV_32FC1, cv::Scalar(1.0f)),
       cv::Mat(kHeight, kWidth, CV_32FC1, cv::Scalar(0.0f)), 0.0},
  };
  for (const auto& c : cases) {
    AsyncMapUpdater updater(0);
    updater.SetMaps(impl->sphere2LineMaps_[0], impl->sphere2LineMaps_[1], impl->line2SphereMap_, c.left, c.right,
                    width, height);
    updater.SetSeamFlows(zeros, zeros);
    cv::Mat maps = s.calibrated.clone();
    cv::Mat map0 = lens(maps, 0), map1 = lens(maps, 1);
    updater.GetMaps(map0, map1);
    double outside = 0;
    int inBand = 0, moved = 0;
    for (int k = 0; k < 2; ++k) {
      const cv::Mat& alpha = k == 0 ? c.left : c.right;
      const cv::Mat got = lens(maps, k), was = lens(s.calibrated, k);
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const float a = alpha.at<float>(y, x);
          const double d = cv::norm(got.at<cv::Vec2f>(y, x) - was.at<cv::Vec2f>(y, x), cv::NORM_INF);
          if (!(a > 0.0f && a < 1.0f)) {
            outside = std::max(outside, d);
          } else if (y >= kPolarRows && y < kHeight - kPolarRows) {
            ++inBand;
            moved += d > c.bandTolerance ? 1 : 0;
          }
        }
      }
    }
    EXPECT_EQ(outside, 0.0) << c.what;
    EXPECT_LE(moved, inBand / 200) << c.what;
    if (c.bandTolerance > 0) EXPECT_GT(inBand, 1000) << c.what;
  }
}

TEST(AsyncMapUpdater, OtherTypesHaveNoImplementation) {
  for (const int type : {1, 3, -1}) {
    AsyncMapUpdater updater(type);
    EXPECT_FALSE(updater.HasImplementation()) << type;
    EXPECT_EQ(updater.UpdateFromBlender(stitch().blender.get()), 0) << type;
    cv::Mat maps = stitch().calibrated.clone();
    cv::Mat map0 = lens(maps, 0), map1 = lens(maps, 1);
    updater.SetSeamFlows(stitch().flow0, stitch().flow1);
    updater.GetMaps(map0, map1);
    EXPECT_EQ(cv::norm(maps, stitch().calibrated, cv::NORM_INF), 0.0) << type;
  }
}

}  // namespace
}  // namespace cvn::stitcher
