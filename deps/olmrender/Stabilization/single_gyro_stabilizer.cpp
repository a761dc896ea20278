/*
 * Computes one fixed levelling rotation from a single inertial sample. LoadData scales a raw
 * sample, remaps its axes for the gyro type, aligns a reference axis with the measured
 * acceleration, adjusts the result for the stabilisation type and caches it as quaternion and
 * matrix. SetStabType runs LoadData again, so gyroType_ and the range fields must be set before
 * either call.
 */
#include "Stabilization/single_gyro_stabilizer.h"

#include <Eigen/Geometry>

#include <cmath>

#include "Stabilization/lens_orientation.h"
#include "Util/offset_util.h"
#include "llog/llog.h"
#include "view_filters/imu_axes.h"
#include "view_filters/quaternion_functions.h"

namespace olmrender {
namespace {

// Maps an unsigned 16-bit reading centred on 32768 to plus or minus range. With range 8, 32768
// gives 0, 36864 gives 1 and 0 gives -8.
double RawValue(uint16_t r, double range) { return (static_cast<double>(r) - 32768.0) * range / 32768.0; }

}  // namespace

SingleGyroStabilizer::SingleGyroStabilizer(const extra_info::GyroRecord& sample, CameraName camera,
                                           std::string offset)
    : sample_(sample), useRawSample_(false), cameraName_(camera), offset_(std::move(offset)) {}

SingleGyroStabilizer::SingleGyroStabilizer(const extra_info::RawGyroRecord& sample, CameraName camera,
                                           std::string offset)
    : rawSample_(sample), useRawSample_(true), cameraName_(camera), offset_(std::move(offset)) {}

// The early returns leave result_ untouched, so queries keep answering with the previous rotation,
// or the identity if none was built.
int SingleGyroStabilizer::LoadData() {
  if (offset_.empty()) {
    LLOG(WARNING) << "offset is empty, can not create SingleGyroStabilizer";
    return kNotBuilt;
  }
  int g = gyroType_;
  if (g == -1) {
    LLOG(WARNING) << "gyro type not set, guess from offset, this may cause bug";
    g = OffsetUtil::ResolveLensConfigType(offset_, false);
  }
  // The levelling depends on the camera's axis layout: no type, no rotation.
  if (g == -1) {
    LLOG(ERROR) << "no gyro type for offset " << offset_ << ", can not create SingleGyroStabilizer";
    return kNotBuilt;
  }
  cvn::ImuSample s;
  if (useRawSample_) {
    const uint16_t a[3] = {rawSample_.ax, rawSample_.ay, rawSample_.az};
    const uint16_t w[3] = {rawSample_.gx, rawSample_.gy, rawSample_.gz};
    for (int k = 0; k < 3; ++k) {
      s.acc[k] = RawValue(a[k], accRange_);
      // The gyro range is in degrees per second; the factor turns the reading into radians.
      s.gyro[k] = RawValue(w[k], gyroRange_) * M_PI / 180.0;
    }
  } else {
    // Only the acceleration is filled in, since the levelling below uses nothing else.
    s.acc[0] = sample_.ax, s.acc[1] = sample_.ay, s.acc[2] = sample_.az;
  }
  // Has to run before the acceleration is read, because the reference axis below is given in the
  // remapped layout.
  cvn::RemapImuAxes(s, g);
  const Eigen::Vector3d a(s.acc[0], s.acc[1], s.acc[2]);
  const Eigen::Vector3d r = cameraName_ == kCameraNameWisp ? Eigen::Vector3d(0, 0, 1) : Eigen::Vector3d(0, 0, -1);
  // The shortest rotation that takes the reference axis r onto the measured acceleration. It fixes
  // the tilt but carries no measured heading.
  const Eigen::Quaterniond q0 = Eigen::Quaterniond::FromTwoVectors(r, a);
  Eigen::Quaterniond q = q0;
  switch (stabType_) {
    case StabType::kZDirectional:
    case StabType::kFullDirectional:
      // Multiplied on the right, the heading rotation acts first and the levelling after it. The
      // still type keeps q0 alone.
      q = q0 * cvn::HeadingRotation(q0, Eigen::Vector3d(-1, 0, 0));
      break;
    case StabType::kFreeFootage:
      // This type ignores the sample: either a fixed rotation taking -x to -z, or none.
      q = freeFootageForwardDown_
              ? Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d(-1, 0, 0), Eigen::Vector3d(0, 0, -1))
              : Eigen::Quaterniond::Identity();
      break;
    case StabType::kStill:
      break;
    case StabType::kStabOff:
      if (OffsetUtil::HasLensConfig(offset_)) {
        q = OffsetViewLensOrientation(offset_);
      } else {
        LLOG(WARNING) << "offset is invalid or not supported. offset:" << offset_;
        q = Eigen::Quaterniond::Identity();
      }
      break;
    default:
      LLOG(WARNING) << "StabType:" << static_cast<int>(stabType_) << " not supported. use still.";
      break;
  }
  const glm::quat f(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                    static_cast<float>(q.z()));
  // Inverted in the render frame, as for the gyro stream; the matrix is built from this same
  // quaternion so that the two always agree.
  result_.quaternion = glm::inverse(ApplyQuatCoordinateTransform(f));
  result_.matrix = glm::mat4_cast(result_.quaternion);
  return kLoaded;
}

void SingleGyroStabilizer::SetStabType(StabType type) {
  if (type == stabType_) return;
  stabType_ = type;
  ++changeCount_;
  LoadData();
}

bool SingleGyroStabilizer::IsChanged(int32_t lastSeen, int32_t& outCurrent) {
  outCurrent = changeCount_.load();
  return outCurrent != lastSeen;
}

}  // namespace olmrender
