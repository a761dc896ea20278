// Gravity-aligned quaternion orientation filter: the gyro-integrated
// orientation times a slowly estimated tilt correction, taken from the
// long-term accelerometer direction in the gyro-integrated world frame.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "smoothing/deque.h"
#include "smoothing/iir_filter3d.h"
#include "stabilizer/gyro_filter_base.h"

namespace cvn {
namespace Stabilizer {

// Keeps the fast gyro path and the slow gravity path in separate quaternions, so a tilt update
// leaves the integrated frame, in which gravity is averaged, untouched.
class OrientationAKFPlus : public IGyroFilterBase {
 public:
  OrientationAKFPlus();

  void Reset() override;
  bool IsGravityAligned() const override { return true; }
  // The value is ignored; processNoise stays as Reset sets it.
  void SetGyroNoise(double) override {}
  int ProcessSample(const ImuSample& sample) override;
  int PredictGyro(const Eigen::Vector3d& rate, double time) override;
  int CorrectGravity(const Eigen::Vector3d& accel, double time) override;
  // Heading readings are accepted and dropped, so rotation about the vertical comes from the gyro
  // alone.
  int CorrectHeading(const Eigen::Vector3d&, double) override { return 0; }
  double GetTimeOffset() const override { return 0.0005; }

  const Eigen::Quaterniond& GyroQuaternion() const { return gyroQuaternion; }
  const Eigen::Quaterniond& TiltCorrection() const { return tiltCorrection; }
  const Eigen::Vector3d& WorldGravity() const { return worldGravity; }

 private:
  static constexpr size_t kWindow = 15000;

  void TiltUpdate(const Eigen::Vector3d& m);

  // Maps world to sensor; CorrectGravity uses its transpose to bring readings into the world
  // frame.
  Eigen::Quaterniond gyroQuaternion = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond tiltCorrection = Eigen::Quaterniond::Identity();
  Eigen::Quaterniond lastStep = Eigen::Quaterniond::Identity();
  // Uncertainty of the tilt error, grown by dt² in PredictGyro and reduced by TiltUpdate.
  Eigen::Matrix3d covariance = 10 * Eigen::Matrix3d::Identity();
  Eigen::Matrix3d processNoise = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d gravityNoise = 20 * Eigen::Matrix3d::Identity();
  // While false, PredictGyro takes no step and just stores the rate and time.
  bool haveRate = false;
  double lastRateTime = 0;
  // Holds cumulative sums of world-frame readings, not the readings themselves.
  Deque<Eigen::Vector3d> gravityWindow{kWindow};
  IirFilter3d gravityLowPass;
  Eigen::Vector3d worldGravity = Eigen::Vector3d(0, 0, -1);
};

}  // namespace Stabilizer
}  // namespace cvn
