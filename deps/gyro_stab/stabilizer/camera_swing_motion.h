// Analysis of a clip whose camera is swung round in circles: the camera
// axis along which the swing accelerates it, the clockwise and
// counter-clockwise runs of the swing angle, and per full swing a table of
// swing directions and a plane normal from which a view rotation follows.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "stabilizer/gyro_stabilizer.h"
#include "stabilizer/raw_imu_record.h"
#include "view_filters/imu_sample.h"

namespace cvn {

class CameraSwingMotion {
 public:
  using Run = std::pair<int32_t, int32_t>;            // first, last grid index
  using Period = std::pair<double, double>;          // start, end time
  using DirectionList = std::vector<Eigen::Vector3d>;

  explicit CameraSwingMotion(std::shared_ptr<Stabilizer::GyroStabilizer> stabilizer);
  // Its own stabiliser (adaptive Kalman filter) over the samples or records.
  CameraSwingMotion(const std::vector<ImuSample>& samples, int32_t gyroType);
  CameraSwingMotion(const std::vector<Stabilizer::RawImuRecord>& records, int32_t gyroType);

  // True when a swing axis was found (then in swingAxis_); false, the axis
  // kept, for fewer than three increasing samples, a camera that hardly
  // moved or a failed drift filter.
  bool Calculate(const std::vector<ImuSample>& samples, bool alreadyRemapped);
  bool CalculateFromRawRecords(const std::vector<Stabilizer::RawImuRecord>& records, bool alreadyRemapped);
  void SetSwingAxis(double x, double y, double z) { swingAxis_ = {x, y, z}; }

  // The swing angle on a 0.002 s grid over the stabiliser's span, its runs
  // and the tables of the full swings, replacing an earlier analysis'; always
  // true.
  bool AnalyseSwingRuns();
  // The periods of the largest full swings, at most maxCount (all for a
  // negative one), with their directions in isClockWise.
  std::vector<Period> GetSwingPeriods(std::vector<bool>& isClockWise, int maxCount) const;
  // The view rotation at t within a full swing of the direction; the
  // identity outside every one.
  Eigen::Quaterniond GetRotation(double t, bool clockwise) const;
  bool HasSwingRuns() const { return !cwRuns_.empty() || !ccwRuns_.empty(); }
  std::vector<Period> GetFullSwingPeriods(bool clockwise) const;
  std::vector<Period> GetRunPeriods(bool clockwise) const;
  std::vector<Period> GetMatchedRunPeriods(bool clockwise) const;
  void RebuildDirectionTables();
  void BuildTimedDirectionTables();
  double GetSwingAngle(double t) const;
  int32_t FindRunIndex(double t, bool clockwise) const;

  std::shared_ptr<Stabilizer::GyroStabilizer> stabilizer_;
  double sampleRate_ = 50.0;
  Eigen::VectorXd times_;
  Eigen::VectorXd angles_;
  Eigen::Vector3d swingAxis_{0, 0, 1};
  Eigen::Vector3d planeNormal_{1, 0, 0};
  Eigen::Matrix3Xd accel_;
  Eigen::Matrix3Xd dynamicAccel_;
  Eigen::Matrix3Xd smoothedAccel_;
  Eigen::Matrix3Xd worldAccel_;
  DirectionList cwDirections_;
  std::vector<double> cwDirectionTimes_;
  DirectionList ccwDirections_;
  std::vector<double> ccwDirectionTimes_;
  std::vector<Run> cwRuns_;
  std::vector<Run> ccwRuns_;
  DirectionList ccwNormals_;
  DirectionList cwNormals_;

 private:
  struct FullSwing {
    Run run;      // as found
    Run trimmed;  // cut to 1.08π round its mid angle
  };
  std::vector<FullSwing> FullSwings(bool clockwise) const;
  double TimeAtAngle(double target, int32_t s, int32_t e, bool clockwise) const;
  Eigen::Vector3d DirectionAt(double t) const;
};

// α moved by whole turns to the candidate nearest ref, the upper on a tie.
double UnwrapNear(double alpha, double ref);

}  // namespace cvn
