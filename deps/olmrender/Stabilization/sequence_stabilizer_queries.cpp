/*
 * Answers rotation queries for the renderer and passes settings on to the gyro filter. Quaternion
 * and matrix queries for the stabiliser run through GetMultipleStabilizerQuaternions, which picks
 * a source by mode and then inverts each result in the render frame. Most setters lock the
 * filter's mutex, store the value, reload the filter and call Bump(). Callers detect changes by
 * polling IsChanged with the counter they last saw. Times arrive in milliseconds and are divided
 * by 1000 for the filter and for ordinary stabiliser lookups.
 */
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "Stabilization/sequence_stabilizer.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

// Narrows to float; both constructors take w first, so the components must be passed in the order
// w, x, y, z.
glm::quat ToFloat(const Eigen::Quaterniond& q) {
  return glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                   static_cast<float>(q.z()));
}

// The render-frame rotation of a camera orientation, inverted.
glm::quat RenderInverse(const Eigen::Quaterniond& q) {
  const glm::quat r = ApplyQuatCoordinateTransform(ToFloat(q));
  // Dividing the conjugate by the squared length gives a true inverse even when the input is not
  // unit length: (2, 0, 0, 0) has n = 4 and yields (0.5, 0, 0, 0). The input must not be zero.
  const float n = (r.x * r.x + r.y * r.y) + (r.z * r.z + r.w * r.w);
  return glm::quat(r.w / n, -r.x / n, -r.y / n, -r.z / n);
}

}  // namespace

// Returns one quaternion per input time, in input order. The modes are tried in turn: multi-batch,
// stabilisation off, the gyro queue, then a lookup in the stabiliser.
std::vector<glm::quat> SequenceStabilizer::GetMultipleStabilizerQuaternions(const std::vector<double>& timesMs) {
  if (timesMs.empty()) return {};
  std::vector<Eigen::Quaterniond> qs(timesMs.size(), Eigen::Quaterniond::Identity());
  if (multiBatch_) {
    Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
    // In multi-batch mode the lookup key is an index and not a time: with 9 entries the integer
    // division gives 4, passed as 4.0. That middle orientation answers every requested time.
    cvnStabilizer_->GetOrientation(q, static_cast<double>(timelapseData_->Size() / 2));
    qs.assign(timesMs.size(), q);
  } else {
    StabType type;
    {
      // The lock covers only the read of the type and is released before the lookups below.
      GyroFilter::Lock lock(gyroFilter_->mutex_);
      type = gyroFilter_->GetStabType(lock);
    }
    if (type == StabType::kStabOff) {
      // These fixed rotations still pass through RenderInverse at the end, like the looked-up
      // ones.
      qs.assign(timesMs.size(), useMainOrientationWhileStabOff_ ? mainRotation_ : Eigen::Quaterniond::Identity());
    } else if (gyroQueue_) {
      for (size_t i = 0; i < timesMs.size(); ++i) {
        if (std::isnan(timesMs[i])) continue;
        // The queue is asked for whole milliseconds, with the fraction dropped: 33.7 looks up 33.
        const glm::quat o = gyroQueue_->GetGyroData(std::trunc(timesMs[i])).orientQuat;
        qs[i] = Eigen::Quaterniond(o.w, o.x, o.y, o.z);
      }
    } else {
      // Times that are not a number keep the identity.
      std::vector<double> seconds;
      // Remembers which output slot each valid time belongs to. For times 10, NaN, 30 the lookup
      // gets 0.01 and 0.03 and index holds 0 and 2, so the second result lands in slot 2 and slot
      // 1 keeps the identity.
      std::vector<size_t> index;
      for (size_t i = 0; i < timesMs.size(); ++i) {
        if (std::isnan(timesMs[i])) continue;
        seconds.push_back(timesMs[i] / 1000.0);
        index.push_back(i);
      }
      std::vector<Eigen::Quaterniond> found;
      // A non-zero status fails the whole batch: every time gets the identity, returned directly
      // without the render transform. With no valid time at all the lookup is skipped.
      if (!seconds.empty() && cvnStabilizer_->GetOrientations(seconds, found) != 0) {
        LLOG(ERROR) << "failed get quaternions, gyro timestamp: " << seconds.front() << "s";
        return std::vector<glm::quat>(timesMs.size(), glm::quat(1, 0, 0, 0));
      }
      // Bounded by both lists, so a result list of another length can't write past either one.
      for (size_t k = 0; k < found.size() && k < index.size(); ++k) qs[index[k]] = found[k];
    }
  }
  std::vector<glm::quat> out;
  out.reserve(qs.size());
  for (const auto& q : qs) out.push_back(RenderInverse(q));
  return out;
}

glm::quat SequenceStabilizer::GetStabilizerQuaternion(double gyroTimeMs) {
  const auto qs = GetMultipleStabilizerQuaternions({gyroTimeMs});
  return qs.empty() ? glm::quat(1, 0, 0, 0) : qs.front();
}

// Reads the gyro filter's own orientation instead of the stabiliser's, but applies the same
// render-frame inversion, so both results share one convention.
glm::quat SequenceStabilizer::GetFilterQuaternion(double gyroTimeMs) {
  if (std::isnan(gyroTimeMs)) return glm::quat(1, 0, 0, 0);
  return RenderInverse(gyroFilter_->GetOrient(gyroTimeMs / 1000.0));
}

glm::mat4 SequenceStabilizer::GetStabilizerMatrix(double gyroTimeMs) {
  return glm::mat4_cast(GetStabilizerQuaternion(gyroTimeMs));
}

glm::mat4 SequenceStabilizer::GetFilterMatrix(double gyroTimeMs) {
  return glm::mat4_cast(GetFilterQuaternion(gyroTimeMs));
}

double SequenceStabilizer::ToGyroTimeMs(const cvn::MediaSampleTime& time, int exposureIndex) {
  // The converter works on a copy, so the caller's time stays as it was.
  cvn::MediaSampleTime copy = time;
  return timeConverter_->ToGyroTimeMs(copy, exposureIndex);
}

void SequenceStabilizer::SetStabType(StabType type) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  // Setting the current type again is a no-op: no filter reload and no Bump().
  if (gyroFilter_->GetStabType(lock) == type) return;
  LLOG(INFO) << "set stab type: " << type;
  const int t = static_cast<int>(type);
  // The mismatch is only logged; the type is still applied below.
  if ((t == 5 || t == 6 || t == 7) && subMediaType_ != 1) {
    LLOG(WARNING) << "current file is not bullet time video, no bullet direction calculated, "
                  << "set stabtype to bullet time type may have wrong effect!";
  }
  gyroFilter_->SetStabType(type, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

StabType SequenceStabilizer::GetStabType() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->GetStabType(lock);
}

bool SequenceStabilizer::IsChanged(int32_t lastSeen, int32_t& outCurrent) {
  // The counter is loaded once, so the value handed back is the one compared. With lastSeen 3 and
  // a counter of 5 the result is true and outCurrent is 5, which the caller passes next time.
  outCurrent = changeCount_.load();
  return outCurrent != lastSeen;
}

double SequenceStabilizer::GetSweepTime() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->sweepTimeMs_;
}

void SequenceStabilizer::SetSweepTime(double ms) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->sweepTimeMs_ = ms;
}

bool SequenceStabilizer::CheckIfOutofBoundry(const cvn::MediaSampleTime& time, bool direction) {
  // The time is converted before the filter's mutex is taken; the check then reads the sweep time
  // under that lock. Both values go in as seconds.
  const double t = ToGyroTimeMs(time, 0);
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->CheckIfOutofBoundry(t / 1000.0, gyroFilter_->sweepTimeMs_ / 1000.0, direction, lock);
}

double SequenceStabilizer::GetHorizontalFovRad(const cvn::MediaSampleTime& time) {
  return gyroFilter_->GetHorizontalFovRad(ToGyroTimeMs(time, 0) / 1000.0);
}

double SequenceStabilizer::CheckLookUpRate(double angle, float x, float y, float z) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->CheckLookUpRate(lock, angle, x, y, z);
}

void SequenceStabilizer::SetFootageFilterType(cvn::Stabilizer::FootageFilterType type) {
  if (multiBatch_) return;
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  if (gyroFilter_->category_ != GyroFilterCategory::kOfflineFilter) {
    LLOG(WARNING) << "current gyro data from realtime, but try set Footage filter";
    return;
  }
  // Kept so that a failed reload can restore it; Bump() is reached only when the new filter is in
  // place.
  const auto previous = gyroFilter_->GetFootageFilterType(lock);
  if (previous == type) return;
  gyroFilter_->SetFootageFilterType(type, lock);
  // A type without a filter keeps the filter there is.
  if (!gyroFilter_->ReloadFilter()) {
    gyroFilter_->SetFootageFilterType(previous, lock);
    return;
  }
  Bump();
}

cvn::Stabilizer::FootageFilterType SequenceStabilizer::GetFootageFilterType() {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  return gyroFilter_->GetFootageFilterType(lock);
}

void SequenceStabilizer::SetNightMode(bool on) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetNightMode(on, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

void SequenceStabilizer::SetAutoRoll(bool on) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetAutoRoll(on, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

void SequenceStabilizer::SetOpenGLMode(bool on) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetOpenGLMode(on, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

void SequenceStabilizer::SetUseGravityCalib(bool on) {
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetUseGravityCalib(on, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

void SequenceStabilizer::SetGyroFilterRenderFovAdjust(double radius, double distance, double vFov, double ratio,
                                                      double xScale, double yScale) {
  // The two scales are only checked for zero here; the filter receives the other four values.
  CHECK(xScale != 0.0);
  CHECK(yScale != 0.0);
  GyroFilter::Lock lock(gyroFilter_->mutex_);
  gyroFilter_->SetGyroFilterRenderFovAdjust(radius, distance, vFov, ratio, lock);
  gyroFilter_->ReloadFilter();
  Bump();
}

// Builds a 2x3 affine matrix that rotates an image about its centre according to the camera's tilt
// direction. Without a fisheye rotation, or when the orientation lookup fails, the result is an
// empty 0x0 matrix, so callers must check its size.
Eigen::MatrixXd SequenceStabilizer::Get2DImageRotationFixMatrix(double timeMs, int width, int height) {
  if (!hasFisheyeRotation_) {
    LLOG(ERROR) << "get 2d image rotation fix matrix needs set fisheye rotation";
    return {};
  }
  PrepareData();
  const double t = multiBatch_ ? static_cast<double>(timelapseData_->Size() / 2) : timeMs / 1000.0;
  Eigen::Quaterniond q = Eigen::Quaterniond::Identity();
  const int status = cvnStabilizer_->GetOrientation(q, t);
  if (status != 0) {
    LLOG(ERROR) << "failed get smooth quatinion: " << status;
    return {};
  }
  // The third column of a rotation matrix is where the z axis ends up, so v is the rotated z axis.
  const Eigen::Vector3d v = (fisheyeRotation_.cast<double>() * q).toRotationMatrix().col(2);
  double a = std::atan2(v.y(), v.x());
  double tilt = std::atan2(std::sqrt(v.y() * v.y() + v.x() * v.x()), v.z());
  // Flipping the tilt's sign while turning the heading by pi describes the same direction and
  // brings a into -pi to 0.
  if (a > 0) {
    tilt = -tilt;
    a -= M_PI;
  }
  // For v = (0, 1, 0) the step above leaves a = -pi/2 and tilt = -pi/2, so theta is pi/2. For v =
  // (0, -1, 0) tilt stays pi/2 and theta is 3pi/2. For v = (0, 0, 1) both are 0 and the image
  // isn't turned.
  const double theta = (-tilt >= 0 && -tilt <= M_PI) ? -a : M_PI - a;
  const double c = std::cos(theta), s = std::sin(theta);
  Eigen::MatrixXd out(2, 3);
  // The translation terms keep the centre fixed. At theta = pi/2 with a 100 by 50 image they are
  // 25 and 75, and the point (50, 25) maps to itself.
  out << c, s, (1 - c) * width / 2.0 - s * height / 2.0, -s, c, s * width / 2.0 + (1 - c) * height / 2.0;
  return out;
}

void SequenceStabilizer::PrintInfo() {
  auto b = [](bool x) { return x ? "true" : "false"; };
  LLOG(INFO) << "------------------ SequenceStabilizer Paramater ------------------";
  LLOG(INFO) << "filterType:" << filterType_;
  LLOG(INFO) << "bidirectionOptimize:" << b(bidirectionOptimize_);
  LLOG(INFO) << "multiBatch_:" << b(multiBatch_);
  LLOG(INFO) << "batchConsumeCount:" << batchConsumeCount_;
  LLOG(INFO) << "delayTimeMs:" << timeConverter_->delayTimeMs_;
  LLOG(INFO) << "sweepTimeMs:" << gyroFilter_->sweepTimeMs_;
  LLOG(INFO) << "isStabilizerLoadedData_:" << b(isStabilizerLoadedData_);
  LLOG(INFO) << "loadSwingMotion_:" << b(loadSwingMotion_);
  LLOG(INFO) << "darklightOptimize:" << b(gyroFilter_->feedExposure_);
  LLOG(INFO) << "Gyro Data is empty? : " << (gyroData_ ? "not empty" : "empty");
  LLOG(INFO) << "Gyro Data2 is empty? : " << (secGyroData_ ? "not empty" : "empty");
  if (gyroData_) {
    LLOG(INFO) << "Gyro Format:"
               << (rawGyro_ ? "{u_int64_t | uint8_t,uint8_t,uint8_t | uint8_t,uint8_t,uint8_t}"
                            : "{int64_t | double,double,double | double,double,double}");
  }
  // Without gyro data the type is printed from the value -1.
  LLOG(INFO) << "GyroType:" << static_cast<cvn::Stabilizer::GYROTYPE>(gyroData_ ? gyroData_->gyroType() : -1);
  LLOG(INFO) << "GyroSourceType:" << (gyroData_ && gyroData_->GetGyroSourceType() == 1 ? "realTime" : "file");
  if (gyroQueue_) LLOG(INFO) << "QueueSize:" << gyroQueue_->Capacity();
  LLOG(INFO) << "ExposureData 1:" << (exposureData_ ? "Yes" : "No");
  LLOG(INFO) << "ExposureData 2:" << (secExposureData_ ? "Yes" : "No");
  LLOG(INFO) << "TimeMapData:" << (timeConverter_->timeMapData_ ? "YES" : "No");
  LLOG(INFO) << "Timestamp Calculate method:" << timeConverter_->timestampCalculateMethod_;
  LLOG(INFO) << "Acceleration Range:" << static_cast<unsigned>(accRange_);
  LLOG(INFO) << "Gyro Range:" << static_cast<unsigned>(gyroRange_);
  LLOG(INFO) << "------------------ SequenceStabilizer Paramater end ------------------";
}

}  // namespace olmrender
