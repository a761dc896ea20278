// Bullet-time analysis of a clip whose camera is swung round steadily: the
// swing axis, the camera axis the swing accelerates, the stretch of steady
// turning and the swing angle, and from them a calm view rotation per time.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "lens/binary_stream.h"
#include "stabilizer/gyro_stabilizer.h"
#include "stabilizer/raw_imu_record.h"
#include "view_filters/imu_sample.h"

namespace cvn {

class BulletViewportAlys {
 public:
  BulletViewportAlys(int32_t gyroType, int32_t useSwingAxes);

  // 0 analysed; −1 for fewer than 11 records or a failed analysis. The
  // stabiliser integrates the records first when it holds nothing.
  int32_t Process(const std::vector<ImuSample>& samples, bool alreadyRemapped);
  int32_t ProcessRawRecords(const std::vector<Stabilizer::RawImuRecord>& records, bool alreadyRemapped);
  // The records are first cut to their longest plausible run: −1 for at
  // most 10 records or a failed analysis, −2 when the run is shorter than
  // minDuration.
  int32_t ProcessFiltered(std::vector<ImuSample>& samples, double minDuration, double maxGap, bool alreadyRemapped);
  // 0, or −1 (the previous result kept) for fewer than 500 increasing
  // records, a grid of fewer than three times or a failed drift filter; −1
  // with the result filled when no planar stretch of motion was found.
  int32_t Analyse(const std::vector<ImuSample>& samples, bool alreadyRemapped);

  Eigen::Quaterniond GetRotation(double t) const;
  Eigen::Vector3d GetRollAxis(double t) const;
  Eigen::Vector3d GetUpVector(double t) const;
  Eigen::Vector3d GetSwingAxis(double t) const;
  Eigen::Quaterniond GetOrientation(double t) const;
  double GetSwingPhase(double t) const;
  double GetSwingPhaseOf(const Eigen::Quaterniond& q, double t) const;
  Eigen::Vector3d GetSwingDirection(double t) const;
  // The segment's first and last grid times, the indices held inside the
  // grid; (0, 0) without a grid.
  std::pair<double, double> GetSegmentTimes() const;
  std::pair<double, double> GetClampedSegmentTimes() const;
  Eigen::Matrix3Xd GetSmoothedAcceleration() const { return smoothedAccel_; }
  // Times inside the segment where the swing angle passes phase.
  std::vector<double> FindPhaseCrossings(double phase) const;
  // 0 when more than share of the crossing intervals exceed 1/rate, −1
  // otherwise, −2 with fewer than three crossings.
  int8_t CheckCrossingRegularity(double rate, double share) const;

  // The kept result, tag 0x00020001 first.
  bool Serialize(ByteVector& out) const;
  // False, nothing changed, for another tag or a record that is cut, holds
  // counts that disagree, non-finite values, axes that are not unit or times
  // that do not ascend; never throws.
  bool Deserialize(const ByteVector& in);

  double sampleRate_ = 50.0;
  Eigen::Matrix3Xd accel_;
  Eigen::Matrix3Xd dynamicAccel_;
  Eigen::Matrix3Xd smoothedAccel_;
  Eigen::Matrix3Xd worldAccel_;
  Eigen::Matrix3Xd swingAxes_;
  Eigen::Matrix3Xd axisStrengths_;
  std::vector<double> times_;
  Eigen::Vector3d swingAxis_{0, 0, 1};
  Eigen::Vector3d upVector_{0, 0, 1};
  std::vector<Eigen::Vector3d> upTrack_;
  std::vector<double> upTrackTimes_;
  bool axisTilted_ = false;
  int32_t segBegin_ = 0;
  int32_t segEnd_ = 0;
  std::shared_ptr<Stabilizer::GyroStabilizer> stabilizer_;
  std::vector<std::pair<double, double>> phaseTrack_;
  int32_t upMode_ = 0;
  int32_t useSwingAxes_ = 0;

 private:
  // The stabiliser integrates the records when it holds nothing; then the
  // analysis.
  int32_t IntegrateAndAnalyse(const std::vector<ImuSample>& samples, bool alreadyRemapped);
  // upTrack_: the up vector in the stabiliser's frame every 0.033 s over its
  // stored span, smoothed on the sphere.
  void BuildUpTrack();
  void ReleaseWorkTracks();
};

// The share of the way from b to a where c lies, by wrapped angle
// differences; −1 unless c lies strictly between.
double PhaseFraction(double a, double b, double c);

}  // namespace cvn
