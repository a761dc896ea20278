/*
 * Each fed orientation is conjugated, given one candidate view by ProStep, and smoothed together
 * with the candidates still buffered. candidates_, inputOrients_ and inputTimes_ stay index for
 * index in step, so Feed grows and shrinks them together. A view is judged by its turn from the
 * camera, raw⁻¹ ⊗ view, the form in which the boundary is asked. Step history, velocity,
 * correction and pressure carry on across releases until Reset.
 */
#include "orient_filters/orient_non_linear_sliding_window_filter_pro.h"

#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"
#include "view_filters/boundary/orientation_limits.h"

namespace cvn {
namespace {

constexpr double kMargin = 20.0;

// The turn by angle about axis; none about a zero axis (rather than a
// quaternion shorter than one).
Eigen::Quaterniond AxisTurn(Eigen::Vector3d axis, double angle) {
  if (!(axis.squaredNorm() > 0)) return Eigen::Quaterniond::Identity();
  axis.normalize();
  Eigen::Quaterniond q;
  q.vec() = std::sin(angle / 2) * axis;
  q.w() = std::cos(angle / 2);
  return q;
}

}  // namespace

void OrientNonLinearSlidingWindowFilterPro::Reset() {
  candidates_.clear();
  stepHistory_.clear();
  // The identity adds the same amount to every eigenvalue, so it does not change which direction
  // dominates the sum.
  stepMoments_.setIdentity();
  meanStep_ = velocity_ = correction_ = Eigen::Quaterniond::Identity();
  pressure_ = 0;
  SlidingWindowFilterBase::Reset();
}

int32_t OrientNonLinearSlidingWindowFilterPro::Feed(const Eigen::Quaterniond& q, double t, double) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "OrientNonLinearSlidingWindowFilterPro::Feed")) return -1;
  inputOrients_.push_back(q.conjugate());
  inputTimes_.push_back(t);
  ProStep();
  SmoothCandidates();
  // The newest sample is already smoothed in when the oldest leaves: with windowSize_ 5, the sixth
  // Feed makes the first release.
  if (inputOrients_.size() > static_cast<size_t>(std::max(windowSize_, 0))) {
    Release(candidates_.front(), inputTimes_.front());
    candidates_.pop_front();
    inputOrients_.pop_front();
    inputTimes_.pop_front();
  }
  return 0;
}

Eigen::Quaterniond OrientNonLinearSlidingWindowFilterPro::AccumulateStep(const Eigen::Quaterniond& s) {
  stepHistory_.push_back(s);
  // The outer product is the same for s and −s, so steps of either sign add up. Subtracting the
  // oldest product below keeps a running sum without revisiting the history.
  stepMoments_ += s.coeffs() * s.coeffs().transpose();
  if (stepHistory_.size() > static_cast<size_t>(std::max(stepHistoryLength_, 0))) {
    stepMoments_ -= stepHistory_.front().coeffs() * stepHistory_.front().coeffs().transpose();
    stepHistory_.pop_front();
  }
  return DominantQuaternion(stepMoments_);
}

Eigen::Quaterniond OrientNonLinearSlidingWindowFilterPro::FitMargin(const Eigen::Quaterniond& raw,
                                                                   const Eigen::Quaterniond& x, double margin) const {
  return raw * ClampToMargin(boundary_, raw.conjugate() * x, margin);
}

void OrientNonLinearSlidingWindowFilterPro::ProStep() {
  const size_t m = inputOrients_.size();
  const Eigen::Quaterniond& c = inputOrients_.back();
  if (candidates_.empty()) {
    candidates_.push_back(c);
    return;
  }
  meanStep_ = Eigen::Quaterniond::Identity();
  if (m > 1) meanStep_ = AccumulateStep(inputOrients_[m - 2].conjugate() * c);
  // q and −q are the same turn; w ≥ 0 picks the shorter one, so alpha is half the step's angle and
  // at most 90°.
  if (meanStep_.w() < 0) meanStep_.coeffs() = -meanStep_.coeffs();
  const double alpha = std::acos(std::min(1.0, meanStep_.w()));
  // A quarter of the way to the mean step, then only 15% of that turn is kept. From rest, a steady
  // 1° step gives 0.25°, then 0.0375°.
  velocity_ = Slerp(Slerp(velocity_, meanStep_, 0.25), Eigen::Quaterniond::Identity(), 0.85);
  Eigen::Quaterniond p = candidates_.back() * velocity_;
  Eigen::Quaterniond v = c.conjugate() * p;
  if (v.w() < 0) v.coeffs() = -v.coeffs();
  const Eigen::Vector2d margins = Margins(v);
  const Eigen::Vector2d rest = marginFraction_ * boundary_->GetIdentityMargin();
  if (margins.x() > 0 && margins.y() > 0) {
    const bool short_ = margins.x() < rest.x() || margins.y() < rest.y() || v.w() < deviationCos_;
    pressure_ = std::clamp(pressure_ + (short_ ? 1 : -1), 1, std::max(pressureMax_, 1));
    // Strength is pressure_ units, scaled up once the step exceeds stepAngleRef_. A step of three
    // times the reference at pressure 10 gives (3 − 1 + 1) · 10 = 30 units; slower steps keep the
    // factor at 1.
    const double mu = (std::max(0.0, 2 * alpha / stepAngleRef_ - 1) + 1) * pressure_ * correctionUnit_;
    correction_ = Slerp(correction_, AxisTurn(-v.vec(), mu), 0.35);
    p = p * correction_;
  } else {
    Eigen::Quaterniond u = c.conjugate() * p;
    if (u.coeffs().squaredNorm() > 0) u.normalize();
    // With no room left, the view turns back 35% of its deviation at once: 10° away becomes 6.5°.
    // pressure_ and correction_ keep their values for the next sample.
    p = p * AxisTurn(-u.vec(), 0.35 * 2 * std::acos(std::clamp(u.w(), -1.0, 1.0)));
  }
  candidates_.push_back(FitMargin(c, p, kMargin));
}

void OrientNonLinearSlidingWindowFilterPro::SubdivideCandidates(size_t first, size_t last) {
  if (last >= candidates_.size() || last >= inputOrients_.size() || first + 1 >= last) return;
  // The middle is set before either half because both halves use it as an end point: 0 to 4 sets
  // 2, then 1, then 3.
  const size_t mid = first + (last - first) / 2;
  candidates_[mid] = FitInside(inputOrients_[mid], Slerp(candidates_[first], candidates_[last], 0.5));
  SubdivideCandidates(first, mid);
  SubdivideCandidates(mid, last);
}

void OrientNonLinearSlidingWindowFilterPro::SmoothCandidates() {
  const size_t n = candidates_.size();
  workCopy_.resize(n);
  if (n < 4) return;
  for (int pass = 0; pass < 30; ++pass) {
    // The first and the last two candidates stay put: of six, only 1 to 3 move. The copy is
    // renewed for each j, so an entry is averaged with its already smoothed predecessor.
    for (size_t j = 1; j + 3 <= n; ++j) {
      workCopy_.assign(candidates_.begin(), candidates_.end());
      candidates_[j] = FitMargin(inputOrients_[j], SlerpSmooth3(workCopy_, j), kMargin);
    }
  }
}

}  // namespace cvn
