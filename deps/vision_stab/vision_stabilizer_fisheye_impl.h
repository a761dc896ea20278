// The vision stabiliser's implementation: the frame intake and the path
// smoothing (vision_stabilizer_fisheye_impl.cpp), the source lens, the output
// camera, the border test and the maps (fisheye_warp_maps.cpp).
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <vector>

#include "lens/geometry_wrapper_base.h"
#include "lens/rotation_helpers.h"
#include "vision_stab/vision_stabilizer_fisheye.h"

namespace cvn::visionstab {

class VisionStabilizerFisheyeImpl final : public VisionStabilizerFisheye {
 public:
  VisionStabilizerFisheyeImpl();

  void Reset() override;
  void SetMotionEstimator(std::shared_ptr<FMotionEstimator> estimator) override;
  std::shared_ptr<FMotionEstimator> GetMotionEstimator() const override { return motionEstimator; }
  void SetFrameSize(int32_t width, int32_t height) override;
  void AddFrame(const cv::Mat& frame, double timeMs) override;
  void RunStabilizer() override;
  bool SetLensOffset(const std::string& offsetText) override;
  double SetLensGeometry(double fov, double xi, double width, double aspect) override;
  bool GetMap(int32_t frameIndex, WarpGrid& grid) const override;
  bool GetMapByTime(double timeMs, WarpGrid& grid) const override;

  // True when the view turned by p would show something outside the lens
  // image; eight points of the output frame's border are tested.
  bool IsRotationOutOfBounds(const Eigen::Quaterniond& p) const;
  // One correction per frame of the last RunStabilizer, (x, y, z, w).
  const QuaternionList& Corrections() const { return corrections; }

 private:
  Eigen::Vector3d LiftOutputPixel(double x, double y) const;
  Eigen::Vector2d SourcePoint(const Eigen::Quaterniond& p, double x, double y) const;
  void SmoothCameraPath(const QuaternionList& measured, QuaternionList& smoothed, int sweeps) const;
  void ClampRotationToBounds(const Eigen::Quaterniond& measured, Eigen::Quaterniond& smoothed) const;
  // A frame time in whole milliseconds, truncated towards zero and held to
  // the int32 range (a time that is not a number counts as the earliest):
  // the plain conversion of such times is undefined.
  static int32_t TruncatedMs(double timeMs);

  std::shared_ptr<FMotionEstimator> motionEstimator;
  std::shared_ptr<GeometryWrapperBase> lensModel;
  double focalX = 1, invFocalX = 1, focalY = 1, invFocalY = 1;
  double xi = 0;
  double centerX = 0.5, centerY = 0.5;
  double lensFovDegrees = 0;
  double lensFocal = 0;
  Eigen::Vector2d lensCenter = Eigen::Vector2d::Zero();
  double lensRadius = 0;
  // (0, 0) after a size no frame can have: frames are then not measured and
  // no map is made.
  cv::Size frameSize{720, 720};
  cv::Size2d outputSize{960, 540};
  // False after an output camera without a finite, positive focal length.
  bool outputCameraValid = true;
  cv::Mat previousFrame;
  std::vector<Eigen::Matrix3f> motions;
  std::vector<bool> motionValid;
  int32_t frameCount = 0;
  std::vector<int32_t> timestampsMs;
  std::vector<Eigen::Matrix3f> cameraRotations;
  QuaternionList corrections;
};

}  // namespace cvn::visionstab
