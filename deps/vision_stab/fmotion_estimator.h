// The camera's rotation between two consecutive fisheye frames, measured by
// sparse optical flow: corners of the previous frame are tracked into the
// current one, the kept pixel pairs become unit viewing rays through the lens
// model, and two competing models fit a rotation to the ray pairs (an
// essential-matrix pose and a pure rotation). A static-camera test comes
// first. The rotation R maps previous rays onto current ones (c ~ R p).
#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "lens/geometry_wrapper_base.h"
#include "vision_stab/motion_estimator_params.h"

namespace cvn::visionstab {

class FMotionEstimator {
 public:
  using Rays = std::vector<Eigen::Vector3f>;
  // One byte per ray pair, 1 for an inlier.
  using Mask = std::vector<uint8_t>;

  explicit FMotionEstimator(const MotionEstimatorParams& params);

  // Sizes the detection mask and the quadrants of the inlier test.
  void SetFrameSize(int32_t width, int32_t height);
  // The model must already be scaled to the frame size.
  void SetLensModel(std::shared_ptr<GeometryWrapperBase> model);
  void SetFocal(double focal) { focal_ = focal; }
  const MotionEstimatorParams& Params() const { return params_; }

  // Both images of the frame size, 8-bit with 1, 3 (BGR) or 4 (BGRA)
  // channels; a one-channel image is equalised in place. The flag becomes
  // false when the rotation could not be measured (the identity is
  // returned), true when it was, and stays as it is for a static camera.
  // Images of another size or kind, and a negative pyramid level, measure
  // nothing; a maxCorners below 1 detects no corner.
  Eigen::Matrix3f Estimate(const cv::Mat& previous, const cv::Mat& current, bool* valid);

  // The ray pairs the two models fit; Estimate sets them from its tracks.
  void SetRays(Rays previous, Rays current);

  // The essential-matrix model: the pair count that passes the epipolar test
  // (within thresholdDeg of its epipolar plane) and lies in front of both
  // views for the chosen pose; t has unit length.
  int EstimateEssentialPose(Eigen::Matrix3f& rotation, Eigen::Vector3f& translation, float thresholdDeg, Mask& mask);
  // The best epipolar inlier count of an eight-pair RANSAC; E and the mask
  // stay untouched when there are fewer than eight pairs.
  int RansacEssential(Eigen::Matrix3f& essential, float thresholdDeg, Mask& mask);
  // Robust damped Gauss-Newton fit of rotation and translation on the given
  // pairs, started from (r0, t0).
  void RefinePose(const Rays& previous, const Rays& current, const Eigen::Matrix3f& r0, const Eigen::Vector3f& t0,
                  Eigen::Matrix3f& rotation, Eigen::Vector3f& translation) const;

  // The pure-rotation model: the inlier count of its best hypothesis (within
  // thresholdDeg of the turned ray), or 0 with the identity when the model
  // is not valid.
  int RansacRotation(Eigen::Matrix3f& rotation, float thresholdDeg, Mask& mask);
  bool RotationModelValid() const { return rotationValid_; }

 private:
  using PoseVector = cv::Vec6f;

  static bool IsReadableFrame(const cv::Mat& image);
  void ConvertToGray(const cv::Mat& image, cv::Mat& gray) const;
  bool TrackFeatures();
  cv::Mat CreateTrackingMask() const;
  bool IsCameraStatic(int* condition) const;
  Eigen::Matrix3f EstimateRotation(bool* valid);
  bool CheckInlierDistribution(const Mask& mask, int count) const;
  void ShowTracking() const;
  void ShowRansac(const Mask& mask, int count) const;

  int ScoreEssential(const Eigen::Matrix3f& essential, float thresholdDeg, int best, Mask& mask) const;
  int CountPointsInFront(const Eigen::Matrix3f& rotation, const Eigen::Vector3f& translation, const Mask& epipolar,
                         Mask& mask) const;
  std::vector<float> ComputePoseResiduals(const PoseVector& x, const Rays& previous, const Rays& current) const;
  float ComputePoseCost(const PoseVector& x, const Rays& previous, const Rays& current) const;
  void UpdatePoseStep(const cv::Matx66f& h, const PoseVector& g, PoseVector& x, const Rays& previous,
                      const Rays& current) const;

  bool SolveRotation(const std::vector<int>& indices, Eigen::Matrix3d& rotation) const;
  int CountRotationInliers(const Eigen::Matrix3d& rotation, double thresholdDeg);
  void RefineRotation(const std::vector<int>& inliers, Eigen::Matrix3d& rotation);
  void ComputeRotationCost(const Eigen::Matrix3d& rotation, const std::vector<Eigen::Vector3d>& previous,
                           const std::vector<Eigen::Vector3d>& current);
  void BuildNormalEquations(const Eigen::Matrix3d& rotation, const std::vector<Eigen::Vector3d>& previous,
                            const std::vector<Eigen::Vector3d>& current);
  bool EvaluateStep(const Eigen::Vector3d& step, double previousCost);
  static Eigen::Matrix3d RotationFromVector(const Eigen::Vector3d& h);

  MotionEstimatorParams params_;
  int32_t frameHeight_ = 0;
  int32_t frameWidth_ = 0;
  cv::Mat previousGray_;
  cv::Mat currentGray_;
  std::vector<cv::Point2f> previousPoints_;
  std::vector<cv::Point2f> currentPoints_;
  std::shared_ptr<GeometryWrapperBase> lensModel_;
  double focal_ = 0;
  Rays previousRays_;
  Rays currentRays_;
  Mask scratchMask_;
  bool rotationValid_ = false;
  // The rotation refinement's state.
  double cost_ = 0;
  double mu_ = 0;
  int32_t nu_ = 2;
  Eigen::Matrix3d normal_ = Eigen::Matrix3d::Zero();
  Eigen::Vector3d rhs_ = Eigen::Vector3d::Zero();
};

}  // namespace cvn::visionstab
