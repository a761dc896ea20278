/*
 * Collects camera orientations, smooths them as a whole and expresses the result as pitch and yaw
 * pairs that can be queried by time. Feed fills the lists, Filter smooths them and anchors the
 * track at the first sample, and GetOrient interpolates between pairs. A later re-aim moves the
 * whole track rigidly against the smoothed path, so Filter has to run first. Times must be fed in
 * ascending order because lookups use binary search.
 */
#include "view_filters/footage/adaptive_viewport_filter.h"

#include <algorithm>
#include <cmath>

#include "lens/euler_choice.h"
#include "lens/view_path_smoothing.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {

Eigen::Quaterniond AdaptiveViewPortFilter::AnglesToQuaternion(const TrackAngles& a) {
  // Pitch is applied first, then yaw; roll cannot be represented.
  return Eigen::Quaterniond(Eigen::AngleAxisd(a[1], Eigen::Vector3d::UnitZ())) *
         Eigen::Quaterniond(Eigen::AngleAxisd(a[0], Eigen::Vector3d::UnitY()));
}

double AdaptiveViewPortFilter::SetViewVector(const Eigen::Vector3d& v) {
  viewVector_ = v;
  return v.z();
}

void AdaptiveViewPortFilter::Feed(const Eigen::Quaterniond& q, double t, double exposureMs) {
  if (RefusesSample(q, t, "AdaptiveViewPortFilter::Feed")) return;
  // Orientations are kept inverted, and fed_ and times_ grow together so that one index serves
  // both.
  fed_.push_back(q.conjugate());
  times_.push_back(t);
  if (exposureMs > 0) limits_.push_back(ExposureLimit(exposureMs));
}

void AdaptiveViewPortFilter::Clear() {
  trackAngles_.clear();
  FootageFilterBase_FIR::Clear();
}

int32_t AdaptiveViewPortFilter::Filter() {
  if (fed_.empty()) return -1;
  smoothed_ = fed_;
  // Without a boundary its recommended maximum counts as 0, which clamps
  // every sample back onto its fed orientation: the path stays as fed.
  if (boundary_) {
    AveragePathWithAngleLimit(smoothed_, fed_, limits_, boundary_, 35);
    SmoothPathWithAngleLimit(smoothed_, fed_, limits_, boundary_, 200);
  }
  const Eigen::Vector3d r = (smoothed_[0] * Eigen::Vector3d::UnitX()).normalized();
  const Eigen::Vector3d e = LookAtBasis(-r, Eigen::Vector3d::UnitZ()).eulerAngles(2, 1, 0);
  const double yaw = e[0], pitch = e[1], roll = e[2];
  // Euler angles have two solutions. A roll near half a turn is replaced by its twin without one,
  // as roll is dropped: yaw 0.5, pitch 0.2, roll 3.14 becomes yaw 3.64, pitch 2.94, roll 0.
  if (std::cos(roll) < -0.707) {
    UpdateCameraTrackOrientation(times_[0], M_PI - pitch, yaw + M_PI);
  } else {
    UpdateCameraTrackOrientation(times_[0], pitch, yaw);
  }
  return 0;
}

void AdaptiveViewPortFilter::UpdateCameraTrackOrientation(double t, double pitch, double yaw) {
  const size_t n = std::min(times_.size(), smoothed_.size());
  if (n == 0) return;
  const auto after = std::upper_bound(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(n), t);
  // A time before the first sample anchors at sample 0.
  const size_t d = after == times_.begin() ? 0 : static_cast<size_t>(after - times_.begin()) - 1;
  trackAngles_.resize(n, TrackAngles{0, 0});
  trackAngles_[d] = {pitch, yaw};
  // The fixed offset from smoothed path to track, measured at the anchor and applied to the other
  // samples.
  const Eigen::Quaterniond dr = smoothed_[d].conjugate() * AnglesToQuaternion(trackAngles_[d]);
  // Works outward from the anchor, so the neighbour passed as reference has already been updated.
  for (size_t i = d + 1; i < n; ++i) NearestEulerYZ(trackAngles_[i], smoothed_[i] * dr, trackAngles_[i - 1]);
  for (size_t j = d; j-- > 0;) NearestEulerYZ(trackAngles_[j], smoothed_[j] * dr, trackAngles_[j + 1]);
}

int32_t AdaptiveViewPortFilter::GetOrient(double t, Eigen::Quaterniond& out) {
  if (RefusesTime(t, "AdaptiveViewPortFilter::GetOrient")) return -1;
  const size_t n = std::min(times_.size(), trackAngles_.size());
  if (n == 0) {
    out = Eigen::Quaterniond::Identity();
    return 2;
  }
  if (n == 1) {
    out = AnglesToQuaternion(trackAngles_[n - 1]);
    return 6;
  }
  if (t < times_.front()) {
    out = AnglesToQuaternion(trackAngles_.front());
    return 5;
  }
  const auto after = std::upper_bound(times_.begin(), times_.begin() + static_cast<std::ptrdiff_t>(n), t);
  const size_t i = static_cast<size_t>(after - times_.begin()) - 1;
  if (i + 1 >= n) {
    out = AnglesToQuaternion(trackAngles_[n - 1]);
    return 3;
  }
  // upper_bound makes times_[i + 1] greater than t, so the divisor is positive even with repeated
  // times. Between 1.0 and 1.5, t = 1.1 gives 0.2.
  const double h = (t - times_[i]) / (times_[i + 1] - times_[i]);
  out = AnglesToQuaternion(trackAngles_[i]).slerp(h, AnglesToQuaternion(trackAngles_[i + 1]));
  return 0;
}

}  // namespace cvn
