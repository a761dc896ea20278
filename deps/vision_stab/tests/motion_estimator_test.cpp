// The motion estimator on fisheye frames rendered from a scene along a shaky
// camera path: each frame pair's rotation against the path's own, a still
// camera, frames without texture and texture in one corner only.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "fisheye_scene.h"
#include "vision_stab/fmotion_estimator.h"

namespace cvn::visionstab {
namespace {

constexpr int kSize = 720;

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
  FMotionEstimator estimator = Estimator();
  cv::Mat previous = Frame(path.Orientation(0));
  double worst = 0;
  for (int k = 1; k < path.frames; ++k) {
    const cv::Mat current = Frame(path.Orientation(k));
    bool valid = true;
    const Eigen::Matrix3f r = estimator.Estimate(previous, current, &valid);
    EXPECT_TRUE(valid) << "frame " << k;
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
  for (const bool before : {true, false}) {
    bool valid = before;
    ::testing::internal::CaptureStdout();
    const Eigen::Matrix3f r = estimator.Estimate(frame, frame.clone(), &valid);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Camera static: Condition 1.\n");
    EXPECT_TRUE(r.isIdentity());
    EXPECT_EQ(valid, before);  // left as it was
  }
}

TEST_F(MotionEstimatorTest, FramesItCannotMeasureGiveTheIdentityAndNoFlag) {
  const Eigen::Quaterniond turned(Eigen::AngleAxisd(0.02, Eigen::Vector3d::UnitY()));
  const cv::Mat a = Frame(Eigen::Quaterniond::Identity());
  const cv::Mat b = Frame(turned);
  // Texture left only in the top-left quadrant: the fit holds for a part of
  // the picture, not the camera.
  const auto cornerOnly = [](const cv::Mat& frame) {
    cv::Mat out(frame.size(), frame.type(), cv::Scalar(90, 100, 110));
    frame(cv::Rect(0, 0, kSize / 2, kSize / 2)).copyTo(out(cv::Rect(0, 0, kSize / 2, kSize / 2)));
    return out;
  };
  const cv::Mat flat(kSize, kSize, CV_8UC3, cv::Scalar(90, 100, 110));
  struct Case {
    const char* name;
    cv::Mat previous, current;
  } cases[] = {
      {"no corners to track", flat, flat},
      {"all inliers in one quadrant", cornerOnly(a), cornerOnly(b)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FMotionEstimator estimator = Estimator();
    bool valid = true;
    EXPECT_TRUE(estimator.Estimate(c.previous, c.current, &valid).isIdentity());
    EXPECT_FALSE(valid);
  }
}

}  // namespace
}  // namespace cvn::visionstab
