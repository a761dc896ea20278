/*
 * Shared machinery of the window filters: derived Feed methods fill the input queues and hand
 * results to Release, and GetOrient interpolates between what was released. Limits are kept as
 * cosines and compared with |w| of a relative rotation, so a larger cosine is tighter and the sign
 * of the quaternion does not matter. HeadroomSearch tells how near a rotation is to failing a
 * test, and PullToward brings a failing one back. Lens changes and Reset empty the queues.
 */
#include "orient_filters/sliding_window_filter_base.h"

#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"

namespace cvn {
namespace {

constexpr double kDegree = M_PI / 180;

}  // namespace

// The boundary test reads boundary_ through this at each call, so it follows a boundary set later
// and answers false while there is none.
SlidingWindowFilterBase::SlidingWindowFilterBase()
    : limitTable_{std::cos(0.25 * kDegree), std::cos(0.5 * kDegree), std::cos(1 * kDegree),
                  std::cos(2 * kDegree),    std::cos(3 * kDegree),   std::cos(5 * kDegree)},
      maxAngleCos_(std::cos(25 * kDegree)),
      limitCos_(std::cos(25 * kDegree)),
      outOfBoundary_([this](const Eigen::Quaterniond& q) { return boundary_ && boundary_->IsOutOfView(q); }) {}

// Since w is the cosine of half the turn, 25 degrees here allows a deviation of up to 50°. Both
// values change at once, without the easing of UpdateLimit.
void SlidingWindowFilterBase::SetMaxAngle(double degrees) { maxAngleCos_ = limitCos_ = std::cos(degrees * kDegree); }

bool SlidingWindowFilterBase::SetLensOffset(const std::string& offsetText, bool classify) {
  const bool ok = FilterInterf::SetLensOffset(offsetText, classify);
  Reset();
  return ok;
}

bool SlidingWindowFilterBase::SetLensRecord(const LensCalib& record) {
  const bool ok = FilterInterf::SetLensRecord(record);
  Reset();
  return ok;
}

// limitCos_, the limit table and the window sizes keep their values, so an eased limit carries
// over.
void SlidingWindowFilterBase::Reset() {
  FilterInterf::Reset();
  inputOrients_.clear();
  inputTimes_.clear();
  outputOrients_.clear();
  outputTimes_.clear();
  flag_ = finished_ = false;
  if (openGLMode_ && boundary_) {
    boundary_->SetNominalRotation(Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5));
    boundary_->SetTiltAngle(0);
  }
}

bool SlidingWindowFilterBase::HasLens() const { return boundary_ && !boundary_->GetLensImageSize().isZero(); }

// Needs a boundary: call it only after HasLens has returned true.
Eigen::Vector2d SlidingWindowFilterBase::Margins(const Eigen::Quaterniond& q) const {
  return boundary_->GetBorderMargin(q);
}

// Control 30 gives 3.4 · 0.25 + 0.5 = 1.35, entry 1, the cosine of 0.5° in the default table;
// control 12 is clamped to entry 5. Below 12, c stays 0 and the configured limit wins. Only a
// tenth of the change is taken per call: from cos 25° toward cos 0.5° the first result is about
// 0.916.
void SlidingWindowFilterBase::UpdateLimit(double control) {
  double c = 0;
  if (control >= 12 && !limitTable_.empty()) {
    // Clamped before the conversion: a huge control would not fit an int.
    const double k = std::clamp((33.4 - control) * 0.25 + 0.5, 0.0, static_cast<double>(limitTable_.size() - 1));
    c = limitTable_[static_cast<size_t>(k)];
  }
  limitCos_ = 0.9 * limitCos_ + 0.1 * std::max(maxAngleCos_, c);
}

void SlidingWindowFilterBase::StartBoundary(const Eigen::Quaterniond& q) {
  if (openGLMode_ && boundary_) {
    boundary_->SetNominalRotation(Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5));
    boundary_->SetTiltAngle(0);
  }
  // Comes after the zero tilt above, which would otherwise wipe out the starting roll. q is in the
  // fed form, not conjugated.
  if ((stabType_ == 4 || stabType_ == 8) && boundary_) boundary_->SetTiltAngle(RollOffset(q));
}

void SlidingWindowFilterBase::Release(const Eigen::Quaterniond& q, double t) {
  outputOrients_.push_back(q);
  outputTimes_.push_back(t);
  // Orientations and times are dropped in pairs; a capacity of zero or less keeps nothing.
  while (outputOrients_.size() > static_cast<size_t>(std::max(outputCapacity_, 0))) {
    outputOrients_.pop_front();
    outputTimes_.pop_front();
  }
}

// d itself is taken as acceptable and never tested. Five halvings of a span of 2 fix k to 1/16.
// For a 4° turn and a limit of 9.3°, d⁵ and d³ fail, then 2, 2.25 and 2.3125 pass while 2.5 and
// 2.375 fail: the result is 1 / 2.3125 ≈ 0.43. The least nonzero result is 1 / 4.9375 ≈ 0.203.
double SlidingWindowFilterBase::HeadroomSearch(const Eigen::Quaterniond& d, const Acceptable& acceptable) {
  const Eigen::Quaterniond d2 = d * d, d3 = d2 * d, d4 = d3 * d, d5 = d4 * d;
  if (acceptable(d5)) return 0;
  Eigen::Quaterniond lo = d, hi = d3;
  double klo = 1, khi = 3;
  if (acceptable(d3)) {
    lo = d3;
    hi = d5;
    klo = 3;
    khi = 5;
  }
  for (int i = 0; i < 5; ++i) {
    const Eigen::Quaterniond m = Slerp(lo, hi, 0.5);
    const double km = (klo + khi) / 2;
    if (acceptable(m)) {
      lo = m;
      klo = km;
    } else {
      hi = m;
      khi = km;
    }
  }
  return 1 / klo;
}

// Assumes that once a point on the way to g is acceptable, the rest are too. s is not tested, so
// callers check it first. If points from 0.3 on pass, h ends at 39/128 ≈ 0.305, on the acceptable
// side.
Eigen::Quaterniond SlidingWindowFilterBase::PullToward(const Eigen::Quaterniond& s, const Eigen::Quaterniond& g,
                                                       const Acceptable& acceptable) {
  double lo = 0, hi = 1;
  for (int i = 0; i < 7; ++i) {
    const double m = (lo + hi) / 2;
    (acceptable(Slerp(s, g, m)) ? hi : lo) = m;
  }
  return Slerp(s, g, hi);
}

Eigen::Quaterniond SlidingWindowFilterBase::FollowNonLinear(const Eigen::Quaterniond& c, double limitCos,
                                                            Eigen::Quaterniond& prevOutput, int32_t& sampleCount,
                                                            int32_t& catchUp) {
  Eigen::Quaterniond y = c;
  if (sampleCount > 0) {
    const Eigen::Quaterniond& p = prevOutput;
    const auto within = [limitCos](const Eigen::Quaterniond& d) { return std::abs(d.w()) > limitCos; };
    const Eigen::Quaterniond d = c.conjugate() * p;
    double o = 1;
    if (within(d)) {
      o = HeadroomSearch(d, within);
      if (catchUp > 0) --catchUp;
    } else {
      ++catchUp;
    }
    // At o = 1 the gain is 1.06 · 0.05 = 0.053, and with catchUp at 4 it is 1.2 times that,
    // 0.0636. A deviation beyond the limit is not cut off but closed by this growing gain.
    const double g0 = o <= 0.5 ? 0.003 : (std::pow((o - 0.5) * 2, 2) + 0.06) * 0.05;
    const double g = catchUp == 0 ? g0 : std::min(1.0, (catchUp * 0.05 + 1) * g0);
    y = Slerp(p, c, g);
  }
  prevOutput = y;
  ++sampleCount;
  return y;
}

int SlidingWindowFilterBase::FindInterval(double x) const {
  const int n = static_cast<int>(outputTimes_.size());
  if (n <= 0) return -1;
  int a = 0, c = n - 1, e = (a + c) / 2;
  while (a + 1 < c) {
    (x >= outputTimes_[static_cast<size_t>(e)] ? a : c) = e;
    e = (a + c) / 2;
  }
  // The loop stops with a at most n − 2, so this step is what reaches the newest entry when x
  // equals its time. Times must not decrease.
  return a + 1 < n && x >= outputTimes_[static_cast<size_t>(a + 1)] ? a + 1 : a;
}

int32_t SlidingWindowFilterBase::Query(double x, Eigen::Quaterniond& out) const {
  const size_t n = std::min(outputTimes_.size(), outputOrients_.size());
  if (n == 0) {
    out = Eigen::Quaterniond::Identity();
    return 2;
  }
  if (n == 1) {
    out = outputOrients_[0];
    return 2;
  }
  if (x > outputTimes_[n - 1]) {
    out = outputOrients_[n - 1];
    return 3;
  }
  if (x < outputTimes_[0]) {
    out = outputOrients_[0];
    return 5;
  }
  const int i = FindInterval(x);
  if (i < 0) {
    out = outputOrients_[0];
  } else if (static_cast<size_t>(i) > n - 2) {
    out = outputOrients_[n - 1];
  } else {
    const size_t k = static_cast<size_t>(i);
    // FindInterval picks the last entry not later than x, so repeated times do not give a zero
    // divisor. With 0.0 as first argument, std::max also turns a NaN into 0.
    const double u = std::max(0.0, (x - outputTimes_[k]) / (outputTimes_[k + 1] - outputTimes_[k]));
    out = Slerp(outputOrients_[k], outputOrients_[k + 1], u);
  }
  return 0;
}

int32_t SlidingWindowFilterBase::GetOrient(double t, Eigen::Quaterniond& out) {
  Eigen::Quaterniond r = Eigen::Quaterniond::Identity();
  // A refused time leaves r at the identity, so out is then the view rotation alone.
  const int32_t status = RefusesTime(t, "SlidingWindowFilterBase::GetOrient") ? -1 : Query(t, r);
  out = boundary_ ? Eigen::Quaterniond(r * boundary_->GetViewBase()) : r;
  return status;
}

int32_t SlidingWindowFilterBase::GetFedOrientation(double t, Eigen::Quaterniond& out) const {
  Eigen::Quaterniond r;
  const int32_t status = Query(t, r);
  out = r.conjugate();
  return status;
}

double SlidingWindowFilterBase::GetBoundaryViewAngle() const {
  if (!boundary_) return 0;
  const Eigen::Quaterniond& v = boundary_->GetViewBase();
  // Flipping w along with a negative x gives q and −q the same angle: w = x = 0.5 and w = x = −0.5
  // both yield 2 · atan2(0.5, 0.5) = 90°.
  const double w = v.x() > 0 ? v.w() : -v.w();
  return 2 * std::atan2(std::abs(v.x()), w);
}

}  // namespace cvn
