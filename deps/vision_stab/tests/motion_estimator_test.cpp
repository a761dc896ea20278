// The motion estimator on fisheye frames rendered from a scene along a shaky
// camera path: each frame pair's rotation against the path's own, a still
// camera, frames without texture and texture in one corner only.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <functional>

#include "fisheye_scene.h"
#include "vision_stab/fmotion_estimator.h"

namespace cvn::visionstab {
namespace {

constexpr int kSize = 720;

// Scene and lens are built once for the suite and only read by the tests, which therefore do not
// depend on their order.
class MotionEstimatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scene_ = new cv::Mat(testing::MakeScene(4096, 5));
    lens_ = testing::FisheyeLens({kSize, kSize});
  }
  static void TearDownTestSuite() {
    delete scene_;
    lens_.reset();
  }

  FMotionEstimator Estimator() const {
    MotionEstimatorParams params;
    params.showTracking = params.showRansac = false;
    FMotionEstimator estimator(params);
    estimator.SetLensModel(lens_);
    estimator.SetFrameSize(kSize, kSize);
    return estimator;
  }
  // Renders with the same lens object that the estimator receives, so model error cannot add to
  // the measured rotation error.
  cv::Mat Frame(const Eigen::Quaterniond& orientation) const {
    return testing::RenderFisheye(*scene_, *lens_, orientation, {kSize, kSize});
  }

  static cv::Mat* scene_;
  static std::shared_ptr<GeometryWrapperBase> lens_;
};

cv::Mat* MotionEstimatorTest::scene_ = nullptr;
std::shared_ptr<GeometryWrapperBase> MotionEstimatorTest::lens_;

TEST_F(MotionEstimatorTest, MeasuresEveryTurnOfAShakyPathWithinAThirdOfADegree) {
  testing::CameraPath path;
  path.frames = 16;
  path.shakeDeg = 2.0;
  // One estimator serves all 15 pairs, so anything it carries from one call to the next is
  // exercised too.
  FMotionEstimator estimator = Estimator();
  cv::Mat previous = Frame(path.Orientation(0));
  double worst = 0;
  for (int k = 1; k < path.frames; ++k) {
    const cv::Mat current = Frame(path.Orientation(k));
    bool valid = true;
    const Eigen::Matrix3f r = estimator.Estimate(previous, current, &valid);
    EXPECT_TRUE(valid) << "frame " << k;
    // Step maps previous rays to current ones, and the estimate must use the same direction. An
    // inverted result would be off by twice the turn: 6 degrees for a turn of 3.
    const double error = testing::AngleDeg(r.cast<double>(), path.Step(k));
    worst = std::max(worst, error);
    EXPECT_LT(error, 0.3) << "frame " << k << ": turned "
                          << testing::AngleDeg(Eigen::Matrix3d::Identity(), path.Step(k)) << " deg";
    previous = current;
  }
  std::printf("largest error of %d frame pairs: %.3f deg\n", path.frames - 1, worst);
}

TEST_F(MotionEstimatorTest, AStillCameraIsMeasuredAsNoTurn) {
  const cv::Mat frame = Frame(Eigen::Quaterniond::Identity());
  FMotionEstimator estimator = Estimator();
  // Both starting values are needed: with one alone, a call that overwrote the flag with that
  // value would pass unnoticed.
  for (const bool before : {true, false}) {
    bool valid = before;
    ::testing::internal::CaptureStdout();
    // The clone has its own buffer, so stillness has to be recognised from the pixels and not from
    // a shared pointer.
    const Eigen::Matrix3f r = estimator.Estimate(frame, frame.clone(), &valid);
    // The comparison is exact, so one more printed line on this path fails the test.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Camera static: Condition 1.\n");
    EXPECT_TRUE(r.isIdentity());
    EXPECT_EQ(valid, before);  // left as it was
  }
}

// Frames and settings it cannot measure with: the identity and the flag down, never an exception.
TEST_F(MotionEstimatorTest, FramesItCannotMeasureGiveTheIdentityAndNoFlag) {
  // 0.02 rad is about 1.15 degrees, far beyond the tolerance of isIdentity, so the first case can
  // tell a measured turn from the fallback.
  const Eigen::Quaterniond turned(Eigen::AngleAxisd(0.02, Eigen::Vector3d::UnitY()));
  const cv::Mat a = Frame(Eigen::Quaterniond::Identity());
  const cv::Mat b = Frame(turned);
  // Texture left only in the top-left quadrant: the fit holds for a part of
  // the picture, not the camera.
  const auto cornerOnly = [](const cv::Mat& frame) {
    // The flat fill has no gradients, which leaves corners to the 360 x 360 quadrant copied in
    // next and to its borders.
    cv::Mat out(frame.size(), frame.type(), cv::Scalar(90, 100, 110));
    frame(cv::Rect(0, 0, kSize / 2, kSize / 2)).copyTo(out(cv::Rect(0, 0, kSize / 2, kSize / 2)));
    return out;
  };
  const cv::Mat flat(kSize, kSize, CV_8UC3, cv::Scalar(90, 100, 110));
  cv::Mat half, wide16;
  cv::resize(b, half, {kSize / 2, kSize / 2});
  // Scaling by 256 spreads the 8-bit values over the 16-bit range (110 becomes 28160), so the
  // picture keeps its texture and just its depth is unusual.
  a.convertTo(wide16, CV_16U, 256);
  const cv::Mat twoChannels(kSize, kSize, CV_8UC2, cv::Scalar::all(90));
  const auto same = [](MotionEstimatorParams&) {};
  struct Case {
    const char* name;
    cv::Mat previous, current;
    std::function<void(MotionEstimatorParams&)> params;
    bool measured;
  } cases[] = {
      {"the turn", a, b, same, true},
      {"no corners to track", flat, flat, same, false},
      {"all inliers in one quadrant", cornerOnly(a), cornerOnly(b), same, false},
      // Settings and frames the detector and the tracker cannot take.
      {"maxCorners -1", a, b, [](MotionEstimatorParams& p) { p.maxCorners = -1; }, false},
      {"maxCorners 0", a, b, [](MotionEstimatorParams& p) { p.maxCorners = 0; }, false},
      {"pyramid level -1", a, b, [](MotionEstimatorParams& p) { p.pyramidLevels = -1; }, false},
      {"a current frame of half the size", a, half, same, false},
      {"16-bit frames", wide16, wide16, same, false},
      {"two-channel frames", twoChannels, twoChannels, same, false},
      {"no frames", cv::Mat(), cv::Mat(), same, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MotionEstimatorParams params;
    params.showTracking = params.showRansac = false;
    // Applied after the defaults and before construction, because the estimator takes its settings
    // in the constructor.
    c.params(params);
    FMotionEstimator estimator(params);
    estimator.SetLensModel(lens_);
    estimator.SetFrameSize(kSize, kSize);
    // Starts as true, so a false afterwards proves that the estimator lowered it. The rotation
    // below starts without a value, so the identity must likewise be written by the call.
    bool valid = true;
    Eigen::Matrix3f r;
    ASSERT_NO_THROW(r = estimator.Estimate(c.previous, c.current, &valid));
    EXPECT_EQ(r.isIdentity(), !c.measured);
    EXPECT_EQ(valid, c.measured);
  }
}

}  // namespace
}  // namespace cvn::visionstab
