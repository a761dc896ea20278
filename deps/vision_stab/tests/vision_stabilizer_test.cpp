// The vision stabiliser on a shaky fisheye path: corrections that take the
// jitter out and keep the pan, the output camera, maps by frame and by time,
// the fallback around unmeasured motions and the border of the lens image.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fisheye_scene.h"
#include "vision_stab/path_fallback_weights.h"
#include "vision_stab/vision_stabilizer_fisheye_impl.h"

namespace cvn::visionstab {
namespace {

constexpr int kSize = 400;

// Gives a stabiliser with frame size, lens and estimator but no output camera; the tests choose
// that themselves. The check inside is a non-fatal one because the function returns a value, which
// ASSERT macros do not allow.
std::shared_ptr<VisionStabilizerFisheyeImpl> Stabilizer(int size = kSize) {
  auto stabilizer = std::make_shared<VisionStabilizerFisheyeImpl>();
  stabilizer->SetFrameSize(size, size);
  EXPECT_TRUE(stabilizer->SetLensOffset(testing::FisheyeOffset({size, size})));
  MotionEstimatorParams params;
  params.showTracking = params.showRansac = false;
  stabilizer->SetMotionEstimator(std::make_shared<FMotionEstimator>(params));
  return stabilizer;
}

// Both are normalised first, since toRotationMatrix gives a rotation just for unit quaternions.
double TurnDeg(const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
  return testing::AngleDeg(a.normalized().toRotationMatrix(), b.normalized().toRotationMatrix());
}

// The 60 frames are rendered once and shared read-only; tests that need fewer take the first ones,
// whose true orientations path_ still gives.
class ShakyPathTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The path is set before rendering and must not change afterwards, or it would no longer
    // describe the stored frames.
    path_.frames = 60;
    path_.panDegPerFrame = 0.3;
    path_.shakeDeg = 1.5;
    const cv::Mat scene = testing::MakeScene(4096, 5);
    const auto lens = testing::FisheyeLens({kSize, kSize});
    frames_ = new std::vector<cv::Mat>;
    for (int k = 0; k < path_.frames; ++k)
      frames_->push_back(testing::RenderFisheye(scene, *lens, path_.Orientation(k), {kSize, kSize}));
  }
  static void TearDownTestSuite() { delete frames_; }

  // The stabilised orientation of every frame: the path relative to frame 0
  // turned by the frame's correction.
  static std::vector<Eigen::Quaterniond> Stabilised(const VisionStabilizerFisheyeImpl& stabilizer) {
    std::vector<Eigen::Quaterniond> out;
    const Eigen::Quaterniond first = path_.Orientation(0);
    for (int k = 0; k < path_.frames; ++k) {
      // The correction multiplies from the right, so it acts in the camera's own axes at frame k.
      // RunStabilizer must have filled a correction for each frame of the path before this indexes
      // them.
      out.push_back(first.conjugate() * path_.Orientation(k) * stabilizer.Corrections()[k].normalized());
    }
    return out;
  }

  static testing::CameraPath path_;
  static std::vector<cv::Mat>* frames_;
};

testing::CameraPath ShakyPathTest::path_;
std::vector<cv::Mat>* ShakyPathTest::frames_ = nullptr;

TEST_F(ShakyPathTest, CorrectionsTakeTheJitterOutAndKeepThePan) {
  const auto stabilizer = Stabilizer();
  for (int k = 0; k < path_.frames; ++k) stabilizer->AddFrame((*frames_)[k], k * 1000.0 / 30);
  stabilizer->SetLensGeometry(100 * M_PI / 180, 0.5, 640, 0.75);
  stabilizer->RunStabilizer();
  // Fatal on a mismatch, because the code below reads the first and last corrections and indexes
  // the others.
  ASSERT_EQ(stabilizer->Corrections().size(), static_cast<size_t>(path_.frames));
  // The ends keep their measured orientation.
  EXPECT_LT(TurnDeg(stabilizer->Corrections().front(), Eigen::Quaterniond::Identity()), 1e-6);
  EXPECT_LT(TurnDeg(stabilizer->Corrections().back(), Eigen::Quaterniond::Identity()), 1e-6);

  // Frame-to-frame turns about the vertical (the pan) and across it (jitter).
  const std::vector<Eigen::Quaterniond> stabilised = Stabilised(*stabilizer);
  std::vector<double> shakyYaw, steadyYaw, shakyAcross, steadyAcross;
  for (int k = 1; k < path_.frames; ++k) {
    // Turn from a to b, expressed in the axes of a.
    const auto step = [](const Eigen::Quaterniond& a, const Eigen::Quaterniond& b) {
      return Eigen::AngleAxisd(a.conjugate() * b);
    };
    const Eigen::AngleAxisd shaky = step(path_.Orientation(k - 1), path_.Orientation(k));
    const Eigen::AngleAxisd steady = step(stabilised[k - 1], stabilised[k]);
    // Angle times the axis's y part is the signed turn about the vertical, and the hypotenuse of
    // the x and z parts gives what lies across it. A turn of 2 degrees about (0.6, 0.8, 0) counts
    // as 1.6 of yaw and 1.2 across.
    shakyYaw.push_back(shaky.angle() * shaky.axis().y() * 180 / M_PI);
    steadyYaw.push_back(steady.angle() * steady.axis().y() * 180 / M_PI);
    shakyAcross.push_back(shaky.angle() * std::hypot(shaky.axis().x(), shaky.axis().z()) * 180 / M_PI);
    steadyAcross.push_back(steady.angle() * std::hypot(steady.axis().x(), steady.axis().z()) * 180 / M_PI);
  }
  std::printf("yaw per frame: shaky %.3f +- %.3f deg, stabilised %.3f +- %.3f deg; turn across it %.3f -> %.3f deg\n",
              testing::Mean(shakyYaw), testing::StdDev(shakyYaw), testing::Mean(steadyYaw), testing::StdDev(steadyYaw),
              testing::Mean(shakyAcross), testing::Mean(steadyAcross));
  // A steady pan adds the same yaw at each step and so nothing to the deviation, which leaves
  // jitter alone to be measured. Across the vertical no motion is wanted, so the plain mean serves
  // there.
  EXPECT_LT(testing::StdDev(steadyYaw), 0.25 * testing::StdDev(shakyYaw));
  EXPECT_LT(testing::Mean(steadyAcross), 0.25 * testing::Mean(shakyAcross));
  // Guards the other side: a result that froze the view would have no jitter at all, but its mean
  // yaw would be 0 instead of 0.3.
  EXPECT_NEAR(testing::Mean(steadyYaw), path_.panDegPerFrame, 0.1);
}

TEST_F(ShakyPathTest, AViewWiderThanTheLensIsNotCorrected) {
  // Even uncorrected, the corners of a 180-degree view lie beyond the lens.
  const auto stabilizer = Stabilizer();
  for (int k = 0; k < 20; ++k) stabilizer->AddFrame((*frames_)[k], k * 33.0);
  stabilizer->SetLensGeometry(180 * M_PI / 180, 1.0, 400, 1.0);
  // Confirms the premise first: if the uncorrected view fitted the lens, identity corrections
  // would prove nothing about the limit.
  ASSERT_TRUE(stabilizer->IsRotationOutOfBounds(Eigen::Quaterniond::Identity()));
  stabilizer->RunStabilizer();
  for (const Eigen::Quaterniond& c : stabilizer->Corrections()) {
    EXPECT_LT(TurnDeg(c, Eigen::Quaterniond::Identity()), 1e-6);
  }
}

TEST_F(ShakyPathTest, MapsByFrameAndByTime) {
  const auto stabilizer = Stabilizer();
  const double times[] = {0, 33, 67};
  for (int k = 0; k < 3; ++k) stabilizer->AddFrame((*frames_)[k], times[k]);
  stabilizer->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
  WarpGrid none(4, 5);
  EXPECT_FALSE(stabilizer->GetMapByTime(0, none)) << "before any correction";
  stabilizer->RunStabilizer();

  // Nodes are compared exactly, since a lookup by time must end in the same map as the lookup by
  // index. The bounds of one grid suffice because both are 4 x 5.
  const auto same = [](const WarpGrid& a, const WarpGrid& b) {
    for (int r = 0; r < a.Rows(); ++r) {
      for (int c = 0; c < a.Cols(); ++c) {
        if (a.At(r, c) != b.At(r, c)) return false;
      }
    }
    return true;
  };
  WarpGrid frame1(4, 5);
  ASSERT_TRUE(stabilizer->GetMap(1, frame1));
  struct Case {
    double time;
    // The frame at 33 ms is still found 7.9 ms away, at 40.9, and no longer at 41, 8 ms away.
    // Times equal to a frame's own, 67 and 0, find that frame.
    int frame;  // -1: none
  } cases[] = {{40, 1}, {40.9, 1}, {41, -1}, {-100, -1}, {67, 2}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    WarpGrid grid(4, 5), expected(4, 5);
    EXPECT_EQ(stabilizer->GetMapByTime(c.time, grid), c.frame >= 0);
    if (c.frame >= 0) {
      ASSERT_TRUE(stabilizer->GetMap(c.frame, expected));
      EXPECT_TRUE(same(grid, expected));
    }
  }
  // A single row is refused although it holds nodes. The calls after it try the indices just
  // outside 0 to 2.
  WarpGrid thin(1, 5);
  EXPECT_FALSE(stabilizer->GetMap(0, thin));
  EXPECT_FALSE(stabilizer->GetMap(3, frame1));
  EXPECT_FALSE(stabilizer->GetMap(-1, frame1));
  // A grid of a negative size holds no node and gets no map.
  WarpGrid negative(-5, 3);
  EXPECT_EQ(negative.Rows(), 0);
  EXPECT_FALSE(stabilizer->GetMap(0, negative));
}

// Times that are not numbers or lie past the int32 milliseconds: the frames are kept and found by
// index only.
TEST_F(ShakyPathTest, FramesAtTimesBeyondMillisecondsAreFoundByIndex) {
  const auto stabilizer = Stabilizer();
  // Converting NaN or 1e300 to an integer is undefined in C++, so such times have to be sorted out
  // before any conversion.
  const double times[] = {std::nan(""), 33, 1e300};
  for (int k = 0; k < 3; ++k) stabilizer->AddFrame((*frames_)[k], times[k]);
  stabilizer->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
  stabilizer->RunStabilizer();
  WarpGrid grid(4, 5);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(stabilizer->GetMap(k, grid)) << k;
  EXPECT_FALSE(stabilizer->GetMapByTime(std::nan(""), grid));
  EXPECT_FALSE(stabilizer->GetMapByTime(-1e300, grid));
  EXPECT_FALSE(stabilizer->GetMapByTime(1e300, grid));
  // The middle frame keeps its time lookup although both neighbours have unusable times.
  EXPECT_TRUE(stabilizer->GetMapByTime(33, grid));
}

TEST(VisionStabilizer, OutputCameraFocalLengths) {
  struct Case {
    const char* name;
    // Both expected values fit (width - 1) / 2 * (cos a + xi) / sin a, with a half the field of
    // view. For the pinhole a is 45 degrees, which gives 1919 / 2 = 959.5; for xi 1 the fraction
    // becomes 1 / tan(a / 2), here 1 / tan(0.5).
    double fov, xi, width, aspect, focal;
  } cases[] = {
      // 90 degrees across a pinhole's width: the focal length is half of it.
      {"pinhole", M_PI / 2, 0, 1920, 0.5625, 959.5},
      {"stereographic", 2.0, 1.0, 1280, 0.75, 639.5 / std::tan(0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stabilizer = VisionStabilizerFisheye::Create();
    EXPECT_NEAR(stabilizer->SetLensGeometry(c.fov, c.xi, c.width, c.aspect), c.focal, 1e-9);
  }
}

TEST(VisionStabilizer, OutputCamerasWithoutAFocalLengthAnswerZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double fov, xi, width, aspect;
  } cases[] = {
      {"field of view 0", 0, 0, 1920, 0.5625},      {"negative field of view", -1, 0, 1920, 0.5625},
      {"a whole turn", 2 * M_PI, 1, 1920, 0.5625}, {"NaN field of view", nan, 0, 1920, 0.5625},
      {"width 0", M_PI / 2, 0, 0, 0.5625},          {"width 1", M_PI / 2, 0, 1, 0.5625},
      {"aspect 0", M_PI / 2, 0, 1920, 0},           {"NaN xi", M_PI / 2, nan, 1920, 0.5625},
      {"infinite width", M_PI / 2, 0, std::numeric_limits<double>::infinity(), 0.5625},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stabilizer = VisionStabilizerFisheye::Create();
    // Exact comparison with 0, which a NaN result fails as well because it equals nothing. Width 1
    // belongs in the list because its half extent, (1 - 1) / 2, is 0.
    EXPECT_EQ(stabilizer->SetLensGeometry(c.fov, c.xi, c.width, c.aspect), 0.0);
  }
}

TEST_F(ShakyPathTest, NoMapsWithoutALensAFrameSizeOrAnOutputCamera) {
  // The same sequence runs for all cases, so a missing part must be tolerated while frames are
  // added and while the path is solved, not just when a map is asked for.
  const auto run = [](VisionStabilizerFisheyeImpl& stabilizer) {
    for (int k = 0; k < 3; ++k) stabilizer.AddFrame((*frames_)[k], 33.0 * k);
    stabilizer.RunStabilizer();
  };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<VisionStabilizerFisheyeImpl>()> make;
    bool mapped;
  } cases[] = {
      {"the stabiliser",
       [] {
         auto s = Stabilizer();
         s->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
         return s;
       },
       true},
      {"no lens",
       [] {
         // Built directly rather than through the helper, so this one has no motion estimator
         // either.
         auto s = std::make_shared<VisionStabilizerFisheyeImpl>();
         s->SetFrameSize(kSize, kSize);
         s->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
         return s;
       },
       false},
      {"frame size 0 x 0 before the frames",
       [] {
         auto s = Stabilizer();
         // Replaces the size set by the helper, before any frame arrives.
         s->SetFrameSize(0, 0);
         s->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
         return s;
       },
       false},
      {"negative frame size", [] {
         auto s = Stabilizer();
         s->SetFrameSize(-4, 400);
         return s;
       },
       false},
      {"field of view 0",
       [] {
         auto s = Stabilizer();
         s->SetLensGeometry(0, 0, 320, 0.75);
         return s;
       },
       false},
      {"width 0 after a valid camera",
       [] {
         auto s = Stabilizer();
         s->SetLensGeometry(M_PI / 2, 0, 320, 0.75);
         // The refused camera must also clear the valid one set just before; keeping the old one
         // would still yield a map.
         s->SetLensGeometry(M_PI / 2, 0, 0, 0.75);
         return s;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stabilizer = c.make();
    ASSERT_NO_THROW(run(*stabilizer));
    // One correction per frame is expected even where no map can be made.
    ASSERT_EQ(stabilizer->Corrections().size(), 3u);
    WarpGrid grid(4, 5);
    // A marker value: a refused call that wrote to the grid before giving up would overwrite it.
    grid.At(0, 0) = cv::Point2f(-7, -7);
    EXPECT_EQ(stabilizer->GetMap(1, grid), c.mapped);
    if (!c.mapped) EXPECT_EQ(grid.At(0, 0), cv::Point2f(-7, -7)) << "the grid is left";
  }
}

TEST(VisionStabilizer, RefusesAnOffsetWithoutALens) {
  const auto stabilizer = VisionStabilizerFisheye::Create();
  for (const char* text : {"", "0_1920_1080_0", "not an offset"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(stabilizer->SetLensOffset(text));
  }
  // Shows that the refusals above are not simply the answer to every text.
  EXPECT_TRUE(stabilizer->SetLensOffset(testing::FisheyeOffset({720, 720})));
}

TEST(FallbackWeights, RampAroundUnmeasuredMotions) {
  const auto weights = [](int frames, std::initializer_list<int> failed) {
    // There is one motion fewer than there are frames: entry c stands for the motion from frame c
    // to frame c + 1.
    std::vector<bool> valid(frames - 1, true);
    for (const int c : failed) valid[c] = false;
    return ComputeFallbackWeights(valid, frames);
  };
  std::vector<float> one(100, 0.0f);
  // Motion 30 joins frames 30 and 31, so both get full weight. After it the weights fall from 0.9
  // at frame 32 to 0.2 at 39, then 0 at 40; before it they fall from 0.9 at 29 to 0.1 at 21. The
  // two ramps differ in length.
  one[30] = one[31] = 1;
  for (int k = 2; k <= 9; ++k) one[30 + k] = 1 - (k - 1) / 10.0f;
  for (int e = 1; e <= 9; ++e) one[30 - e] = 1 - e / 10.0f;
  EXPECT_EQ(weights(100, {30}), one);

  // A failure within 21 frames of the start keeps the frames before it; a
  // second one within 21 frames keeps those between.
  std::vector<float> two(100, 0.0f);
  // Motions 5 and 15 fail, so frames 0 to 16 stay at 1, and a single ramp follows from 0.9 at
  // frame 17 to 0.2 at 24.
  for (int m = 0; m <= 16; ++m) two[m] = 1;
  for (int k = 2; k <= 9; ++k) two[15 + k] = 1 - (k - 1) / 10.0f;
  EXPECT_EQ(weights(100, {5, 15}), two);

  // With no failed motion the weights are all zero, one per frame, although there are just four
  // motions.
  EXPECT_EQ(weights(5, {}), std::vector<float>(5, 0.0f));
}

}  // namespace
}  // namespace cvn::visionstab
