// Adaptive Kalman orientation filter: integrates the gyro rate and corrects
// the tilt from the low-passed accelerometer with an error-state Kalman
// filter whose accelerometer noise grows as the reading departs from 1 g.
#pragma once

#include "stabilizer/gyro_filter_base.h"

namespace cvn {
namespace Stabilizer {

class OrientationAKF : public IGyroFilterBase {
 public:
  OrientationAKF();

  void Reset() override;
  bool IsGravityAligned() const override { return lastCorrectionTime != 0; }
  void SetGyroNoise(double variance) override { processNoise = variance * Eigen::Matrix3d::Identity(); }
  int ProcessSample(const ImuSample& sample) override;
  int PredictGyro(const Eigen::Vector3d& rate, double time) override;
  int CorrectGravity(const Eigen::Vector3d& accel, double time) override;
  int CorrectHeading(const Eigen::Vector3d& direction, double time) override;
  double GetTimeTolerance() const override { return 0.6 * meanStep + 1e-13; }
  FilterState SaveState() const override;
  bool LoadState(const FilterState& state) override;
  int GetStateSize() const override;

  // Reset, then the biases and, when its determinant is not zero, Q.
  void Initialize(const Eigen::Matrix3d& noise, const Eigen::Vector3d& gyroBiasIn, const Eigen::Vector3d& accelBiasIn);

  const Eigen::Matrix3d& Covariance() const { return covariance; }
  const Eigen::Matrix3d& AccelNoise() const { return accelNoise; }

 private:
  template <typename F>
  void VisitAll(F&& f) {
    VisitCommon(f);
    f(covariance);
    f(processNoise);
    f(accelNoise);
    f(headingNoise);
    f(gyroBias);
    f(accelBias);
    f(previousRawRate);
    f(lowPassAccel);
    f(lowPassCoefficient);
    f(lowPassTimeConstant);
    f(stationaryThreshold);
    f(stationaryCount);
    f(stepStatsValid);
    f(meanStep);
    f(stepCount);
    f(lastPredictionTime);
    f(lastCorrectionTime);
    f(lastHeadingTime);
    f(previousAccelNorm);
    f(normChange);
    f(normPenalty);
    f(deltaRotation);
  }
  void AdaptAccelNoise(double norm);
  // One Kalman update of the orientation toward measured, the direction in
  // which reference should appear; the rotation applied is returned.
  Eigen::Matrix3d KalmanStep(const Eigen::Vector3d& reference, const Eigen::Vector3d& measured,
                             const Eigen::Matrix3d& noise);

  Eigen::Matrix3d covariance = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d processNoise = Eigen::Matrix3d::Identity();
  Eigen::Matrix3d accelNoise = 5 * Eigen::Matrix3d::Identity();
  Eigen::Matrix3d headingNoise = 5 * Eigen::Matrix3d::Identity();
  Eigen::Vector3d gyroBias = Eigen::Vector3d::Zero();
  Eigen::Vector3d accelBias = Eigen::Vector3d::Zero();
  Eigen::Vector3d previousRawRate = Eigen::Vector3d::Zero();
  Eigen::Vector3d lowPassAccel = Eigen::Vector3d::Zero();
  double lowPassCoefficient = 0.98;
  double lowPassTimeConstant = 0.2122065907891938;
  double stationaryThreshold = 0.005;
  int32_t stationaryCount = 0;
  bool stepStatsValid = false;
  double meanStep = 0;
  int32_t stepCount = 0;
  double lastPredictionTime = 0;
  double lastCorrectionTime = 0;
  double lastHeadingTime = 0;
  double previousAccelNorm = 0.98;
  double normChange = 0;
  double normPenalty = 0;
  Eigen::Matrix3d deltaRotation = Eigen::Matrix3d::Identity();
};

}  // namespace Stabilizer
}  // namespace cvn
