// How a camera is held: the pose status (the axis nearest to the viewing
// axis of lens and camera together), up or down, and the quarter turns of a
// flat rendering, with hysteresis so that a pose near a boundary does not
// flicker.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>
#include <utility>
#include <vector>

#include "lens/binary_stream.h"
#include "lens/lens_calib.h"
#include "view_filters/imu_sample.h"

namespace cvn {

class PoseDetector {
 public:
  using RenderScale = std::pair<int32_t, int32_t>;

  // False, the detector unchanged, when the text is no lens offset.
  bool SetLensOffset(const std::string& offset);
  void SetLensCalib(const LensCalib& calib) { calib_ = calib; }
  void SetKeepAngle(double radians) { keep_angle_ = radians; }
  void SetVerticalAngle(double radians) { vertical_angle_ = radians; }

  bool Serialize(ByteVector& out) const;
  // Throws std::runtime_error("Premature end of array!") on truncated data.
  bool Deserialize(BinaryReader& in);

  // Status 0 … 5 (axes −y, −x, +y, +x, +z, −z); −1 without a lens.
  int32_t CalcPoseStatus(const Eigen::Quaterniond& q);
  int32_t CalcPoseStatus(const std::vector<ImuSample>& samples, int gyroType);
  // 4 up, 5 down; −1 without a lens.
  int32_t CalcPoseUpDown(const Eigen::Quaterniond& q) const;
  // Quarter-turn index 0 … 3, or −1.
  int32_t CalcMainRotation(const Eigen::Quaterniond& q, RenderScale renderScale, bool useLensRoll, bool adjust);
  int32_t CalcMainRotation(const std::vector<ImuSample>& samples, int gyroType, RenderScale renderScale,
                           bool useLensRoll, bool adjust);
  double CalcRollAngle(const Eigen::Quaterniond& q, const Eigen::Quaterniond& view);
  double CalcRollAngle(const std::vector<ImuSample>& samples, int gyroType, const Eigen::Quaterniond& view);
  int32_t ClassifyRotation(const Eigen::Matrix3d& a) const;
  bool CheckRotation(int32_t status, const Eigen::Matrix3d& a) const;
  Eigen::Quaterniond CalcGravityPose(const std::vector<ImuSample>& samples, int gyroType) const;
  // In [0, 2π).
  double CalcHorizonAngle(const std::vector<ImuSample>& samples, int gyroType) const;

  static double QuarterTurnAngle(int32_t k);
  static int32_t QuarterTurnIndex(double a);
  static int32_t ClassifyAxis(const Eigen::Matrix3d& m);
  static bool IsNearAxis(int32_t status, double angle, const Eigen::Matrix3d& m);
  static int32_t ClassifyHorizontalAxis(const Eigen::Matrix3d& m);

  int32_t Status() const { return status_; }
  const LensCalib& Calib() const { return calib_; }

 private:
  int32_t LensRoll() const;
  double AdjustMainRotation(RenderScale renderScale, double a, bool useLensRoll) const;

  int32_t status_ = -1;
  LensCalib calib_;
  double keep_angle_ = 1.0471870792210858;
  double vertical_angle_ = 0.5236092475738109;
};

}  // namespace cvn
