/*
 * Turns a simulated gimbal after a short buffer of camera orientations and releases the gimbal's
 * orientation, not the camera's. Feed stores the conjugate of each sample and, once the window is
 * full, lets ReleaseOldest take one step and drop one sample. GimbalStep splits the offsets of the
 * buffered samples from the gimbal into pan, tilt and roll; for each axis a zone rule picks the
 * acceleration and top speed, Advance applies them and HoldLag then enforces the lag bound. Rates
 * and overrun counters carry over from step to step, so the order pan, tilt, roll matters.
 */
#include "orient_filters/gimbal_filter.h"

#include <algorithm>
#include <cmath>

namespace cvn {
namespace {

// Degrees in half-turns.
constexpr double H(double degrees) { return degrees / 180; }

Eigen::Quaterniond AxisTurn(const Eigen::Vector3d& axis, double halfTurns) {
  return Eigen::Quaterniond(Eigen::AngleAxisd(halfTurns * M_PI, axis));
}

// Both in half-turns: the speed per released sample, the acceleration as the largest change of
// that speed in one step. Neither may be negative, since Advance uses them as clamp bounds.
struct Motion {
  double acceleration, topSpeed;
};

// True when the rate is larger than the mean offset itself or runs against it, so that the gimbal
// should slow down rather than keep pace.
bool Braking(double mean, double rate) {
  return std::abs(rate) > std::abs(mean) || (mean > 0 && rate < 0) || (mean < 0 && rate > 0);
}

// Acceleration and top speed of pan or tilt for mean offset m of n samples.
Motion PanTiltMotion(const GimbalFilter::AxisParams& p, double m, double rate, int n) {
  const double w = std::abs(rate), am = std::abs(m);
  const bool braking = Braking(m, rate);
  Motion r{};
  if (am < p.z0) {
    r = w < p.slow ? Motion{p.a0, p.slow} : Motion{p.a1, p.v0};
    // Capped at the present speed, so one braking step can bring the rate to zero but not reverse
    // it.
    if (braking) r.acceleration = std::min(w, p.slow);
  } else if (am < p.z1) {
    // From rest at a mean offset of 10° with the pan values, the acceleration is 0.2° but the top
    // speed is 0.1°, so the first step gives 0.1°. The next is no longer below the slow speed and
    // adds 0.05°, giving 0.15°.
    r = w < p.slow ? Motion{std::max(p.slow - w, p.a2), std::max(std::abs(2 * rate), p.slow)} : Motion{p.a1, p.v0};
    if (braking) r.acceleration = std::min(w, p.v0);
  } else {
    r.topSpeed = p.v1;
    if (std::abs(m - n * rate) < p.z2) {
      r.acceleration = w < p.v0 ? std::max(p.v0 / 2 - w, p.a3) : p.a2;
      if (braking) r.acceleration = p.a3;
    } else {
      r.acceleration = w < p.v0 ? std::max(p.v0 - w, p.a3) : p.a3;
    }
  }
  return r;
}

// The same for roll, with its own lag bound for the outer zone.
Motion RollMotion(const GimbalFilter::AxisParams& p, double m, double rate, int n, double bound) {
  const double w = std::abs(rate), am = std::abs(m);
  const bool braking = Braking(m, rate);
  Motion r{};
  if (am < p.z0) {
    r = w < p.slow ? Motion{p.a0, p.slow} : Motion{p.a2, p.v0};
    if (braking) r.acceleration = std::min(w, p.slow);
  } else if (am < p.z1) {
    r = w < p.slow ? Motion{std::max(p.slow - w, p.a2), std::max(std::abs(2 * rate), p.slow)} : Motion{p.a1, p.v0};
    if (braking) r.acceleration = std::min(w, p.v0);
  } else {
    r.topSpeed = p.v1;
    r.acceleration = w < p.v0 ? std::max(p.v0 / 2 - w, p.a3) : p.a2;
    if (braking) r.acceleration = p.a3;
    // This comes last so that a projected lag beyond the bound gets the a3 acceleration whatever
    // the speed. The bound may be negative, in which case the test holds for any offset.
    if (std::abs(m - n * rate) > bound) r.acceleration = p.a3;
  }
  return r;
}

// The error is what remains of the mean offset if the present rate runs on for n samples, so the
// rate already eases off before the offset is used up.
double Advance(double rate, double mean, int n, const Motion& m) {
  const double e = mean - n * rate;
  return std::clamp(rate + std::clamp(e, -m.acceleration, m.acceleration), -m.topSpeed, m.topSpeed);
}

// The rate moved so that the oldest sample's offset f stays within the
// lag bound c (never below z0), narrowed per consecutive overrun.
double HoldLag(double rate, double f, double bound, double z0, double shrink, double extra, int32_t& overPos,
               int32_t& overNeg, bool touchOpposite) {
  const auto drop = [](int32_t& k) {
    if (k > 0) --k;
  };
  // The offset of the oldest sample that would be left after turning by this rate.
  const double d = f - rate;
  if (d > 0) {
    // With a bound of 16°, a shrink of 0.5° and no earlier overruns, an offset of 17° at rate 0.5°
    // leaves 16.5°, so the rate becomes 1°. The next overrun on this side is held to 15.5°. This
    // correction comes after Advance and may exceed its top speed.
    const double c = std::max(bound - (overPos + extra) * shrink, z0);
    if (d > c) {
      rate += d - c;
      ++overPos;
    } else {
      drop(overPos);
    }
    // When set, as for pan, the other side's count fades too; otherwise it waits until the offset
    // changes sign.
    if (touchOpposite) drop(overNeg);
  } else {
    const double c = std::max(bound - (overNeg + extra) * shrink, z0);
    if (-d > c) {
      rate -= -d - c;
      ++overNeg;
    } else {
      drop(overNeg);
    }
    if (touchOpposite) drop(overPos);
  }
  return rate;
}

}  // namespace

// The values follow the field order of AxisParams. Tilt copies pan, which relies on panParams_
// being declared before tiltParams_.
GimbalFilter::GimbalFilter()
    : panParams_{H(8), H(13), H(16), H(0.1), H(0.8), H(3), H(0.003), H(0.05), H(0.2), H(0.5)},
      tiltParams_(panParams_),
      rollParams_{H(10), H(15), H(25), H(0.1), H(0.5), H(2), H(0.003), H(0.05), H(0.2), H(0.5)} {}

void GimbalFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  started_ = false;
  gimbal_ = Eigen::Quaterniond::Identity();
  panRate_ = tiltRate_ = rollRate_ = 0;
  panOverPos_ = panOverNeg_ = tiltOverPos_ = tiltOverNeg_ = rollOverPos_ = rollOverNeg_ = 0;
  samples_.clear();
  sampleTimes_.clear();
}

// Inverts r = X(roll) · Y(tilt) · Z(pan), the order GimbalStep composes. The x axis turned back by
// r is (cos tilt · cos pan, −cos tilt · sin pan, sin tilt), free of roll, so tilt and pan are read
// from it first and roll from what remains.
Eigen::Vector3d GimbalFilter::DecomposePanTiltRoll(const Eigen::Quaterniond& r) {
  const Eigen::Vector3d v = r.conjugate() * Eigen::Vector3d::UnitX();
  const double tilt = std::asin(std::clamp(v.z(), -1.0, 1.0)) / M_PI;
  const double cb = std::cos(tilt * M_PI);
  double x, y;
  if (cb > 1e-10) {
    x = std::clamp(v.x() / cb, -1.0, 1.0);
    y = std::clamp(-v.y() / cb, -1.0, 1.0);
  } else {
    // With tilt at a quarter turn the pan has no defined direction; fixed signs avoid the division
    // by a vanishing cosine.
    x = v.x() < 0 ? -1 : 1;
    y = v.y() > 0 ? -1 : 1;
  }
  const double pan = std::atan2(y, x) / M_PI;
  const Eigen::Quaterniond e =
      r * AxisTurn(Eigen::Vector3d::UnitZ(), pan).conjugate() * AxisTurn(Eigen::Vector3d::UnitY(), tilt).conjugate();
  return {pan, tilt, 2 * std::atan2(e.x(), e.w()) / M_PI};
}

int32_t GimbalFilter::Feed(const Eigen::Quaterniond& q, double t, double) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "GimbalFilter::Feed")) return -1;
  samples_.push_back(q.conjugate());
  sampleTimes_.push_back(t);
  if (!started_) {
    panRate_ = tiltRate_ = rollRate_ = 0;
    panOverPos_ = panOverNeg_ = tiltOverPos_ = tiltOverNeg_ = rollOverPos_ = rollOverNeg_ = 0;
    gimbal_ = q.conjugate();
    // With a window of 10 the first release comes on the tenth feed and carries the first sample's
    // time; from then on each accepted feed releases one and nine stay buffered.
    started_ = true;
  } else if (samples_.size() >= static_cast<size_t>(std::max(windowLength_, 1))) {
    ReleaseOldest();
  }
  return 0;
}

// No new samples arrive here, so n shrinks with each step and the mean covers fewer samples
// towards the end.
void GimbalFilter::Finish() {
  while (!samples_.empty()) ReleaseOldest();
  started_ = false;
}

void GimbalFilter::ReleaseOldest() {
  // The step is expressed in the gimbal's own frame, hence the product on the right. It must be
  // computed before the pop, as it needs the oldest sample.
  gimbal_ = (gimbal_ * GimbalStep()).normalized();
  const double t = sampleTimes_.front();
  samples_.pop_front();
  sampleTimes_.pop_front();
  Release(gimbal_, t);
}

Eigen::Quaterniond GimbalFilter::GimbalStep() {
  const int n = static_cast<int>(samples_.size());
  // Only the older part of the buffer is averaged: 6 of 10 samples, or the single one when n is 1.
  const size_t m = static_cast<size_t>(n / 2 + 1);
  Eigen::Vector3d mean = Eigen::Vector3d::Zero(), first = Eigen::Vector3d::Zero();
  for (size_t i = 0; i < m && i < samples_.size(); ++i) {
    const Eigen::Vector3d ptr = DecomposePanTiltRoll(gimbal_.conjugate() * samples_[i]);
    if (i == 0) first = ptr;
    mean += ptr;
  }
  mean /= static_cast<double>(m);

  // Half the larger roll overrun count from the previous step tightens the pan and tilt bounds in
  // this one.
  const double extra = std::max(rollOverPos_, rollOverNeg_) * 0.5;
  double pan = Advance(panRate_, mean.x(), n, PanTiltMotion(panParams_, mean.x(), panRate_, n));
  if (hardLimit_) {
    pan = HoldLag(pan, first.x(), panParams_.z2, panParams_.z0, limitShrink_, extra, panOverPos_, panOverNeg_, true);
  }
  panRate_ = pan;
  double tilt = Advance(tiltRate_, mean.y(), n, PanTiltMotion(tiltParams_, mean.y(), tiltRate_, n));
  if (hardLimit_) {
    tilt = HoldLag(tilt, first.y(), tiltParams_.z2, tiltParams_.z0, limitShrink_, extra, tiltOverPos_, tiltOverNeg_,
                   false);
  }
  tiltRate_ = tilt;
  // Roll gets what the larger remaining pan or tilt lag leaves of its limit: 25° less a lag of 5°
  // is 20°. It therefore needs the pan and tilt rates of this step.
  const double bound = rollParams_.z2 - std::max(std::abs(first.y() - tiltRate_), std::abs(first.x() - panRate_));
  double roll = Advance(rollRate_, mean.z(), n, RollMotion(rollParams_, mean.z(), rollRate_, n, bound));
  if (hardLimit_) {
    roll = HoldLag(roll, first.z(), bound, rollParams_.z0, limitShrink_, 0, rollOverPos_, rollOverNeg_, false);
  }
  rollRate_ = roll;
  return AxisTurn(Eigen::Vector3d::UnitX(), rollRate_) * AxisTurn(Eigen::Vector3d::UnitY(), tiltRate_) *
         AxisTurn(Eigen::Vector3d::UnitZ(), panRate_);
}

}  // namespace cvn
