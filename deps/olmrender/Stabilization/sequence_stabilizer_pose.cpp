/*
 * Turns orientations from cvnStabilizer_ into small pose codes and one fixed main rotation, and
 * guards a few settings that depend on load state or a second IMU. The pose queries convert a
 * media time to gyro time, read the orientation there and let poseDetector_ classify it. The main
 * rotation is stored in mainRotation_, which the quaternion queries can return while stabilisation
 * is off.
 */
#include <cmath>

#include "Stabilization/sequence_stabilizer.h"
#include "llog/llog.h"

namespace olmrender {

// Accepted only before the data is loaded; a later call logs a warning and leaves the old choice
// in force.
void SequenceStabilizer::SetUseMainOrientationWhileStabOff(bool on) {
  if (isStabilizerLoadedData_) {
    LLOG(WARNING) << "can only set use main orientation before load data.";
    return;
  }
  useMainOrientationWhileStabOff_ = on;
}

void SequenceStabilizer::SetRenderScale(int x, int y) {
  if (isStabilizerLoadedData_) LLOG(ERROR) << "gyro data is already loaded, set render scale has no effect";
  renderScale_ = cvn::PoseDetector::RenderScale{x, y};
}

void SequenceStabilizer::InitPoseDetector() {
  std::string offset;
  {
    // The offset is copied out under the filter's mutex, and the lock ends before the detector is
    // called.
    GyroFilter::Lock lock(gyroFilter_->mutex_);
    offset = gyroFilter_->GetLensOffset(lock);
  }
  if (!offset.empty()) poseDetector_.SetLensOffset(offset);
}

int SequenceStabilizer::CalcCameraPoseStatus(const cvn::MediaSampleTime& time) {
  if (!isStabilizerLoadedData_) {
    LLOG(WARNING) << "SequenceStabilizer not load data, can not calc camera pose status";
    return -1;
  }
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  // Gyro time is in milliseconds and the stabiliser is asked in seconds, so 1500 becomes 1.5.
  cvnStabilizer_->GetOrientation(q, ToGyroTimeMs(time, 0) / 1000.0);
  const int pose = poseDetector_.CalcPoseStatus(q);
  return pose >= 0 && pose <= 5 ? pose : -1;
}

int SequenceStabilizer::CalcCameraPoseUpDown(const cvn::MediaSampleTime& time) {
  if (!isStabilizerLoadedData_) {
    LLOG(WARNING) << "SequenceStabilizer not load data, can not calc camera pose UpDown";
    return -1;
  }
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  cvnStabilizer_->GetOrientation(q, ToGyroTimeMs(time, 0) / 1000.0);
  const int pose = poseDetector_.CalcPoseUpDown(q);
  // Of the detector's codes only 4 and 5 pass here; a 2, for instance, comes back as -1, the same
  // answer as when no data is loaded.
  return pose == 4 || pose == 5 ? pose : -1;
}

void SequenceStabilizer::CalcMainRotationByPoseDetector() {
  if (!cvnStabilizer_) {
    LLOG(ERROR) << "stabilizer_ is empty, Caculate MainRotation fail";
    return;
  }
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  cvnStabilizer_->GetOrientation(q, ToGyroTimeMs(cvn::MediaSampleTime(0, 0.0), 0) / 1000.0);
  bool openGL, autoRoll;
  {
    GyroFilter::Lock lock(gyroFilter_->mutex_);
    openGL = gyroFilter_->GetOpenGLMode(lock);
    autoRoll = gyroFilter_->GetAutoRoll(lock);
  }
  const int k = poseDetector_.CalcMainRotation(q, renderScale_.value_or(cvn::PoseDetector::RenderScale{0, 0}),
                                               openGL, autoRoll);
  const float angles[] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f};
  // k counts quarter turns about the x axis, and a k outside 1 to 3 means no turn. For k = 2 theta
  // is pi, so the quaternion is about w = 0, x = 1: a half turn.
  const float theta = k >= 1 && k <= 3 ? angles[k] : 0.0f;
  mainRotation_ = Eigen::Quaterniond(std::cos(theta / 2), std::sin(theta / 2), 0, 0);
  LLOG(INFO) << "MainRotation xyzw: " << mainRotation_.x() << " " << mainRotation_.y() << " " << mainRotation_.z()
             << " " << mainRotation_.w();
}

void SequenceStabilizer::SetMultiCvnStabilizerAligned(bool aligned) {
  if (!hasSecondaryImu_) {
    LLOG(WARNING) << "current stabilizer not has multi imu, set multi cvn::stabilizer aligned fail";
    return;
  }
  multiImuAligned_ = aligned;
}

bool SequenceStabilizer::GetMultiCvnStabilizerAligned() const {
  if (!hasSecondaryImu_) {
    LLOG(WARNING) << "current stabilizer not has multi imu, get multi cvn::stabilizer aligned return false";
    return false;
  }
  return multiImuAligned_;
}

}  // namespace olmrender
