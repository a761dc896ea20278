/*
 * Feed turns each sample into a target p and a correction k = c⁻¹ ⊗ p, and PlanStep carries it
 * through following, adapting, smoothing and release. inputOrients_ holds the planned path here,
 * not the camera; the camera is in rawWindow_. The four orientation queues and inputTimes_ share
 * one index and must grow and shrink together. The angle limit is measured from the target and the
 * image test from the camera, linked by c⁻¹ ⊗ w = k ⊗ (p⁻¹ ⊗ w).
 */
#include "orient_filters/orient_path_plan_sliding_window_filter.h"

#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"

namespace cvn {
namespace {

constexpr double kDeg = M_PI / 180;

Eigen::Quaterniond Normalized(const Eigen::Quaterniond& q) {
  return q.coeffs().squaredNorm() > 0 ? q.normalized() : q;
}

}  // namespace

OrientPathPlanSlidingWindowFilter::OrientPathPlanSlidingWindowFilter() {
  workCopy_.resize(static_cast<size_t>(std::max(windowSize_, 0)));
}

void OrientPathPlanSlidingWindowFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  rawWindow_.clear();
  targetWindow_.clear();
  corrections_.clear();
  workCopy_.resize(static_cast<size_t>(std::max(windowSize_, 0)));
  nearLimitCount_ = 0;
}

int32_t OrientPathPlanSlidingWindowFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "OrientPathPlanSlidingWindowFilter::Feed")) return -1;
  if (control > 0) UpdateLimit(control);
  if (rawWindow_.empty()) StartBoundary(q);
  PlanStep(q.conjugate(), t);
  return 0;
}

// Runs before PlanStep stores the new sample, so all queues still have equal length when
// AdaptPathWindow indexes them. The new entry is computed from the last entry as it was before
// that adaptation.
Eigen::Quaterniond OrientPathPlanSlidingWindowFilter::FollowAndAdapt(const Eigen::Quaterniond& c,
                                                                     const Eigen::Quaterniond& p,
                                                                     const Eigen::Quaterniond& k) {
  if (inputOrients_.empty()) return p;
  const Eigen::Quaterniond w = FollowEntry(c, p, k);
  AdaptPathWindow();
  return w;
}

double OrientPathPlanSlidingWindowFilter::HeadroomSearch(const Eigen::Quaterniond& d, const AcceptableWith& acceptable,
                                                         double a, double b) {
  // Binds a and b so that the one-argument search of the base can be used; the reference stays
  // valid because the search ends before this returns.
  return HeadroomSearch(d, [&](const Eigen::Quaterniond& y) { return acceptable(y, a, b); });
}

void OrientPathPlanSlidingWindowFilter::PlanStep(const Eigen::Quaterniond& c, double t) {
  Eigen::Quaterniond p = c;
  if (stabType_ == 2 || stabType_ == 9) {
    LevelHorizon(p);
  } else if (stabType_ == 8) {
    SnapHorizonToAxis(p);
    if (Out(Normalized(c.conjugate() * p))) {
      // A snapped horizon that leaves the image is brought back toward the camera to the first
      // acceptable point, then another tenth of the remaining way, so the target does not sit
      // right on the border.
      p = PullToward(p, c, [this, &c](const Eigen::Quaterniond& x) { return !Out(c.conjugate() * x); });
      p = Slerp(p, c, 0.1);
    }
  }
  const Eigen::Quaterniond k = c.conjugate() * p;
  const Eigen::Quaterniond w = FollowAndAdapt(c, p, k);
  rawWindow_.push_back(c);
  targetWindow_.push_back(p);
  corrections_.push_back(k);
  inputOrients_.push_back(w);
  inputTimes_.push_back(t);
  SmoothPathWindow();
  if (inputOrients_.size() > static_cast<size_t>(std::max(windowSize_, 0))) {
    Release(inputOrients_.front(), inputTimes_.front());
    for (auto* queue : {&rawWindow_, &targetWindow_, &corrections_, &inputOrients_}) queue->pop_front();
    inputTimes_.pop_front();
  }
}

Eigen::Quaterniond OrientPathPlanSlidingWindowFilter::FollowEntry(const Eigen::Quaterniond& c,
                                                                 const Eigen::Quaterniond& p,
                                                                 const Eigen::Quaterniond& k) {
  const Eigen::Quaterniond& last = inputOrients_.back();
  const Eigen::Quaterniond g = p.conjugate() * last, h = k * g;
  double headroom = 1;
  // |w| is the cosine of half the turn, so 6° here stands for a 12° deviation from the target.
  // Beyond that, or outside the image, headroom keeps its 1, the most urgent value.
  const double c6 = std::cos(6 * kDeg);
  if (std::abs(g.w()) > c6 && !Out(h)) {
    const double x = std::max(c6, maxAngleCos_);
    headroom = HeadroomSearch(g, [this, x, &k](const Eigen::Quaterniond& y) { return std::abs(y.w()) > x && !Out(k * y); });
  }
  if (headroom >= 0.6) {
    ++nearLimitCount_;
  } else if (nearLimitCount_ > 0) {
    --nearLimitCount_;
  }
  // Headroom 0.4 or less gives a crawl of 0.001; headroom 1 gives (1 + 0.02) · 0.05 = 0.051. With
  // nearLimitCount_ at 4 the latter becomes 1.4 · 0.051 = 0.0714, so a view that stays near its
  // limits catches up faster and faster.
  double gain = headroom <= 0.4 ? 0.001 : (std::sqrt((headroom - 0.4) / 0.6) + 0.02) * 0.05;
  if (nearLimitCount_ != 0) gain = std::min(1.0, (nearLimitCount_ * 0.1 + 1) * gain);
  Eigen::Quaterniond w = Slerp(last, p, gain);
  if (!WithinLimit(Normalized(p.conjugate() * w))) {
    w = PullToward(w, p, [this, &p](const Eigen::Quaterniond& x) { return std::abs((p.conjugate() * x).w()) > limitCos_; });
    // The small extra step moves the entry off the edge of the limit, which the search only just
    // met.
    w = Slerp(w, p, 0.001);
  }
  // Tested after the angle limit because this pull also runs toward p: it can only shrink the
  // deviation, so the limit met above still holds.
  if (Out(k * Normalized(p.conjugate() * w))) {
    w = PullToward(w, p, [this, &c](const Eigen::Quaterniond& x) { return !Out(c.conjugate() * x); });
    w = Slerp(w, p, 0.001);
  }
  return w;
}

void OrientPathPlanSlidingWindowFilter::AdaptPathWindow() {
  const size_t n = inputOrients_.size();
  const double x = std::max(std::cos(5 * kDeg), maxAngleCos_);
  int count = 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Quaterniond r = Normalized(targetWindow_[i].conjugate() * inputOrients_[i]);
    const Eigen::Quaterniond& k = corrections_[i];
    if (!WithinLimit(r) || Out(k * r)) {
      ++count;
      sum += 1;
    } else {
      const double h = HeadroomSearch(r, [this, x, &k](const Eigen::Quaterniond& y) { return std::abs(y.w()) > x && !Out(k * y); });
      // HeadroomSearch returns either 0 or more than 0.2, so this counts each entry whose fifth
      // power is not acceptable.
      if (h > 0.2) {
        ++count;
        sum += h;
      }
    }
  }
  double g = 0.002;
  // Enough entries must be strained before the stronger pull applies: with windowSize_ 5 it takes
  // four, since 4 · 1.4 = 5.6. A mean of 0.6 then gives (0.5 + 0.05) · 0.04 = 0.022 instead of
  // 0.002.
  if (count * 1.4 > windowSize_) g = ((sum / count - 0.2) / 0.8 + 0.05) * 0.04;
  if (nearLimitCount_ != 0) g = std::min(1.0, g * (nearLimitCount_ * 0.05 + 1));
  // Smoothing works on a copy, since the stored targets remain the reference for the limit tests.
  QuaternionList targets(targetWindow_.begin(), targetWindow_.end());
  for (int pass = 0; pass < smoothPasses_ && n >= 3; ++pass) {
    workCopy_ = targets;
    for (size_t j = 1; j + 1 < n; ++j) targets[j] = SlerpSmooth3(workCopy_, j);
  }
  // The oldest fifth, next to be released, is left alone: with five entries the pull starts at
  // index 1. Limits are not tested here; SmoothPathWindow tests the inner entries afterwards.
  for (size_t i = n / 5; i < n; ++i) inputOrients_[i] = Slerp(inputOrients_[i], targets[i], g);
}

void OrientPathPlanSlidingWindowFilter::SmoothPathWindow() {
  const size_t n = inputOrients_.size();
  if (n < 3) return;
  for (int pass = 0; pass < smoothPasses_; ++pass) {
    workCopy_.assign(inputOrients_.begin(), inputOrients_.end());
    for (size_t j = 1; j + 1 < n; ++j) {
      // Two passes cover all inner entries, later ones only indices 1 to 3, which are closest to
      // release. Each pass reads the copy made at its start, so the order of j does not matter.
      if (j >= 4 && pass >= 2) continue;
      const Eigen::Quaterniond& p = targetWindow_[j];
      const Eigen::Quaterniond& r = rawWindow_[j];
      Eigen::Quaterniond w = SlerpSmooth3(workCopy_, j);
      if (!WithinLimit(Normalized(p.conjugate() * w))) {
        w = PullToward(w, p, [this, &p](const Eigen::Quaterniond& x) { return std::abs((p.conjugate() * x).w()) > limitCos_; });
      }
      if (Out(Normalized(r.conjugate() * w))) {
        w = PullToward(w, p, [this, &r](const Eigen::Quaterniond& x) { return !Out(r.conjugate() * x); });
      }
      inputOrients_[j] = w;
    }
  }
}

}  // namespace cvn
