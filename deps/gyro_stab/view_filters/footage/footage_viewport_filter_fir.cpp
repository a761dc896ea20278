/*
 * Turns each fed orientation into the view direction as the camera sees it, smooths that path in
 * place and builds a rotation from the smoothed direction when queried. SetViewVector fixes the
 * direction first, Feed appends one vector and one time per accepted sample, Filter smooths the
 * vectors, and GetOrient interpolates between them. Vectors and times pair by index, so queries
 * fall back to a fixed answer when the two lists differ in length.
 */
#include "view_filters/footage/footage_viewport_filter_fir.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "lens/sequence_smoothing.h"
#include "view_filters/quaternion_functions.h"
#include "view_filters/unit_vector_slerp.h"

namespace cvn {

FootageViewportFilter_FIR::FootageViewportFilter_FIR() { stabType_ = 2; }

double FootageViewportFilter_FIR::SetFrameInterval(double x) {
  if (!(x > 0)) return 0;
  frameInterval_ = x;
  frameRate_ = 1 / x;
  return frameRate_;
}

double FootageViewportFilter_FIR::SetViewVector(const Eigen::Vector3d& v) {
  // The offset is applied here, so it must be set before this call; a later change takes effect
  // only at the next one.
  viewDirection_ = rotationOffset_.conjugate() * v;
  viewVectors_.clear();
  return viewDirection_.z();
}

void FootageViewportFilter_FIR::Feed(const Eigen::Quaterniond& q, double t, double exposureMs) {
  if (RefusesSample(q, t, "FootageViewportFilter_FIR::Feed")) return;
  viewVectors_.push_back(q.conjugate() * viewDirection_);
  times_.push_back(t);
  if (exposureMs > 0) limits_.push_back(ExposureLimit(exposureMs));
}

int32_t FootageViewportFilter_FIR::Filter() {
  const double m = GetRecommendedMaxFov() * 180 / M_PI;
  const bool bulletTime = stabType_ == 5 || stabType_ == 6 || stabType_ == 7;
  // The limit is in degrees: a recommended 0.3 rad gives about 17.2, while 0.1 rad gives 5.7 and
  // is raised to 10. The fed path is overwritten, so a second call starts from the smoothed one.
  SmoothDirectionsWithAngleLimit(viewVectors_, bulletTime ? 5.0 : std::max(10.0, m), bulletTime ? 1 : 450);
  return 0;
}

int32_t FootageViewportFilter_FIR::GetOrient(double t, Eigen::Quaterniond& out) {
  if (RefusesTime(t, "FootageViewportFilter_FIR::GetOrient")) return -1;
  if (stabType_ == 0) {
    out = Eigen::Quaterniond::Identity();
    return 0;
  }
  if (viewVectors_.empty() || times_.size() != viewVectors_.size()) {
    out = Eigen::Quaterniond::Identity();
    return 2;
  }
  const Eigen::Vector3d v = ViewVectorAt(t);
  Eigen::Matrix3d m;
  out = Eigen::Quaterniond(DirectionToRotation(m, v, stabType_ != 1 && stabType_ != 7));
  return 0;
}

Eigen::Vector3d FootageViewportFilter_FIR::ViewVectorAt(double t) const {
  if (viewVectors_.empty() || times_.size() != viewVectors_.size()) return {-1, 0, 0};
  if (t > times_.front() && t < times_.back()) {
    // Strictly inside the range, upper_bound lands on neither the first time nor the end, so i and
    // i + 1 both exist; times_ must ascend. With times 0, 0.1 and 0.2, t = 0.125 gives i = 1 and a
    // fraction of 0.25.
    const size_t i = static_cast<size_t>(std::upper_bound(times_.begin(), times_.end(), t) - times_.begin()) - 1;
    double d = times_[i + 1] - times_[i];
    if (d <= 0) d += std::numeric_limits<double>::min();
    return UnitVectorSlerp(viewVectors_[i], viewVectors_[i + 1], (t - times_[i]) / d);
  }
  return t <= times_.front() ? viewVectors_.front() : viewVectors_.back();
}

void FootageViewportFilter_FIR::Clear() {
  viewVectors_.clear();
  FootageFilterBase_FIR::Clear();
}

int32_t FootageViewportFilter_FIR::SaveState(ByteVector& bytes) {
  bytes.clear();
  WriteBinaryVector3d(bytes, viewDirection_);
  WriteBinaryQuaternion(bytes, rotationOffset_);
  WriteBinaryDouble(bytes, spareAngle_);
  WriteBinaryDouble(bytes, frameInterval_);
  WriteBinaryDouble(bytes, frameRate_);
  WriteBinaryInt32(bytes, stabType_);
  WriteBinaryVector3dList(bytes, viewVectors_);
  WriteBinaryDoubleList(bytes, times_);
  return static_cast<int32_t>(bytes.size());
}

int32_t FootageViewportFilter_FIR::LoadState(const ByteVector& bytes) {
  BinaryReader in(bytes);
  // The reads must follow the order of the writes in SaveState, since the fields carry no tags.
  in.ReadVector3d(viewDirection_).ReadQuaternion(rotationOffset_).ReadDouble(spareAngle_);
  in.ReadDouble(frameInterval_).ReadDouble(frameRate_).ReadInt32(stabType_);
  in.ReadVector3dList(viewVectors_).ReadDoubleList(times_);
  return static_cast<int32_t>(bytes.size());
}

}  // namespace cvn
