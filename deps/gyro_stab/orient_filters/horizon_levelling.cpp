// SlidingWindowFilterBase's horizon levelling of a fed orientation: the roll
// of the view taken out against an up vector that follows the view near the
// vertical and blends back to it after, or a snap of the view's z axis onto
// the nearest world axis.
#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"
#include "orient_filters/sliding_window_filter_base.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

const Eigen::Vector3d kUp(0, 0, 1);

Eigen::Quaterniond Look(const Eigen::Vector3d& r, const Eigen::Vector3d& up) {
  return Eigen::Quaterniond(LookAtBasis(r, up));
}

// Takes the third column of the basis as the next up vector. Feeding the result back in for each
// sample lets up turn along with the view instead of staying fixed to the world.
Eigen::Vector3d TrackedUp(const Eigen::Vector3d& r, const Eigen::Vector3d& up) {
  Eigen::Vector3d u = LookAtBasis(r, up).col(2);
  if (u.squaredNorm() > 0) u.normalize();
  return u;
}

// Slerp without the sign flip, for inputs brought to one side already.
Eigen::Quaterniond SlerpPlain(const Eigen::Quaterniond& q0, const Eigen::Quaterniond& q1, double t) {
  const double d = q0.coeffs().dot(q1.coeffs());
  double w0 = 1 - t, w1 = t;
  // At a dot product of ±1 the sine is zero, and rounding beyond it would make acos undefined; the
  // linear weights stay in use there.
  if (std::abs(d) < 1) {
    const double theta = std::acos(d), s = std::sin(theta);
    w0 = std::sin((1 - t) * theta) / s;
    w1 = std::sin(t * theta) / s;
  }
  Eigen::Quaterniond out;
  out.coeffs() = w0 * q0.coeffs() + w1 * q1.coeffs();
  return out;
}

// q and −q are the same rotation. Choosing the sign nearest to the last sample's keeps each end of
// the blend continuous, so the interpolation does not suddenly switch to the other way round.
void AlignSign(Eigen::Quaterniond& q, Eigen::Quaterniond& previous) {
  if (q.coeffs().dot(previous.coeffs()) < 0) q.coeffs() = -q.coeffs();
  previous = q;
}

}  // namespace

// Types 2 and 9 level the horizon, 8 snaps it, and all others leave c unchanged.
void SlidingWindowFilterBase::LevelByType(Eigen::Quaterniond& c) {
  if (stabType_ == 2 || stabType_ == 9) {
    LevelHorizon(c);
  } else if (stabType_ == 8) {
    SnapHorizonToAxis(c);
  }
}

void SlidingWindowFilterBase::LevelHorizon(Eigen::Quaterniond& c) {
  const Eigen::Quaterniond b = boundary_ ? boundary_->GetViewBase() : Eigen::Quaterniond::Identity();
  const Eigen::Quaterniond p = c * b;
  const Eigen::Vector3d r = p * Eigen::Vector3d(-1, 0, 0);
  // Length of the horizontal part of the viewing direction: 1 at the horizon, 0 at the vertical.
  // The 0.373 below corresponds to an elevation of about 68°.
  const double j = std::hypot(r.x(), r.y());
  Eigen::Quaterniond level;
  if (boundary_ && boundary_->GetLayout() == 4) {
    horizon_ = j < 0.373 ? TrackedUp(r, horizon_) : kUp;
    level = Look(r, horizon_);
  } else {
    const double k = -r.x();
    // The x component of the view changed sign since the last sample; a second change cancels the
    // first.
    if (k * lastSign_ < 0) flipped_ = !flipped_;
    // Starts a blend only on the sample where the view leaves the zone near the vertical while
    // flipped, keeping the up vector it had there as the starting point.
    if (flipped_ && j > horizonThreshold_ && horizonThreshold_ > lastHorizontal_) {
      if (transitionCount_ == 0) {
        savedHorizon_ = horizon_;
        transitionCount_ = 1;
      }
    } else if (transitionCount_ > 0 && (j < horizonThreshold_ || !flipped_)) {
      // The blend below adds one again, so the net effect is one step back per sample: a count of
      // 5 drops to 3, is used as 3 and ends as 4.
      transitionCount_ = std::max(transitionCount_ - 2, 0);
    }
    // The else branch is reached only with a count from 1 to transitionFrames_, so its division
    // never sees zero.
    if (transitionCount_ == 0 || transitionCount_ > transitionFrames_) {
      horizon_ = j < horizonThreshold_ ? TrackedUp(r, horizon_) : kUp;
      level = Look(r, horizon_);
    } else {
      const double w = static_cast<double>(transitionCount_) / transitionFrames_;
      // Both ends are corrections relative to the current view, so the camera's own motion passes
      // through undamped while only the correction is blended.
      Eigen::Quaterniond h = p.conjugate() * Look(r, savedHorizon_);
      Eigen::Quaterniond v = p.conjugate() * Look(r, kUp);
      AlignSign(h, blendFromOld_);
      AlignSign(v, blendToLevel_);
      level = p * SlerpPlain(h, v, w);
      // The sample with weight 1 completes the blend; clearing flipped_ lets the next one use the
      // world's up directly.
      if (++transitionCount_ == transitionFrames_ + 1) {
        transitionCount_ = 0;
        flipped_ = false;
      }
    }
    lastHorizontal_ = j;
    lastSign_ = k;
  }
  c = level * b.conjugate();
}

void SlidingWindowFilterBase::SnapHorizonToAxis(Eigen::Quaterniond& c) {
  const Eigen::Quaterniond b = boundary_ ? boundary_->GetViewBase() : Eigen::Quaterniond::Identity();
  Eigen::Quaterniond p = c * b;
  const Eigen::Vector3d r = p * Eigen::Vector3d(-1, 0, 0);
  const Eigen::Vector3d z = p * Eigen::Vector3d(0, 0, 1);
  Eigen::Index i = 0;
  for (Eigen::Index k = 1; k < 3; ++k) {
    if (std::abs(z[k]) > std::abs(z[i])) i = k;
  }
  // The sign makes the axis point to the same side as the view's z, so the snap never turns the
  // view upside down.
  const Eigen::Vector3d e = Eigen::Vector3d::Unit(i) * (z[i] > 0 ? 1.0 : -1.0);
  if (std::abs(r.dot(e)) < std::cos(10 * M_PI / 180)) {
    const Eigen::Quaterniond q = Look(r, e);
    const Eigen::Quaterniond d = (q * p.conjugate()).normalized();
    // Half the turning angle from p to q; the absolute value treats q and −q alike and min guards
    // acos against rounding.
    const double a = std::acos(std::min(1.0, std::abs(d.w())));
    const double half = snapAngle_ / 2;
    // Full snap up to half of snapAngle_, then a linear fade to none. With snapAngle_ 0.4 and a at
    // 0.3 the weight is 0.5.
    const double weight = a <= half ? 1.0 : a > snapAngle_ ? 0.0 : (snapAngle_ - a) / (snapAngle_ - half);
    p = Slerp(p, q, weight);
  }
  c = p * b.conjugate();
}

}  // namespace cvn
