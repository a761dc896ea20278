/*
 * Smooths orientations over a window and releases them windowSize_ samples late. Feed has
 * PredictEntry choose a starting value for the new sample, appends it, lets SmoothWindow relax the
 * inner entries and releases the front once the window is overfull. rawWindow_ keeps the camera's
 * orientations beside the smoothed inputOrients_; the two must stay the same length, since entries
 * are compared index by index to hold the angle limit and the image margins.
 */
#include "orient_filters/orient_non_linear_sliding_window_filter.h"

#include <algorithm>
#include <cmath>

#include "lens/rotation_helpers.h"

namespace cvn {
namespace {

// A zero quaternion comes back unchanged instead of being divided by its norm.
Eigen::Quaterniond Normalized(const Eigen::Quaterniond& q) {
  return q.coeffs().squaredNorm() > 0 ? q.normalized() : q;
}

}  // namespace

OrientNonLinearSlidingWindowFilter::OrientNonLinearSlidingWindowFilter() {
  workCopy_.resize(static_cast<size_t>(std::max(windowSize_, 0)));
}

void OrientNonLinearSlidingWindowFilter::Reset() {
  SlidingWindowFilterBase::Reset();
  rawWindow_.clear();
  workCopy_.resize(static_cast<size_t>(std::max(windowSize_, 0)));
}

bool OrientNonLinearSlidingWindowFilter::WithinLimitAndImage(const Eigen::Quaterniond& x) const {
  if (!WithinLimit(x)) return false;
  const Eigen::Vector2d m = Margins(x);
  return m.x() > 0 && m.y() > 0;
}

int32_t OrientNonLinearSlidingWindowFilter::Feed(const Eigen::Quaterniond& q, double t, double control) {
  if (!HasLens()) return -2;
  if (RefusesSample(q, t, "OrientNonLinearSlidingWindowFilter::Feed")) return -1;
  if (control > 0) UpdateLimit(control);
  const Eigen::Quaterniond c = q.conjugate();
  // Must run before the pushes: it treats the last entries of both lists as the previous sample.
  const Eigen::Quaterniond w = PredictEntry(c);
  rawWindow_.push_back(c);
  inputOrients_.push_back(w);
  inputTimes_.push_back(t);
  SmoothWindow();
  if (inputOrients_.size() > static_cast<size_t>(std::max(windowSize_, 0))) {
    Release(inputOrients_.front(), inputTimes_.front());
    inputOrients_.pop_front();
    rawWindow_.pop_front();
    inputTimes_.pop_front();
  }
  return 0;
}

Eigen::Quaterniond OrientNonLinearSlidingWindowFilter::PredictEntry(const Eigen::Quaterniond& c) {
  const size_t n = inputOrients_.size();
  if (n == 0) return c;
  const Eigen::Quaterniond& last = inputOrients_[n - 1];
  const Eigen::Quaterniond d =
      n >= 2 ? Normalized(last * inputOrients_[n - 2].conjugate()) : Eigen::Quaterniond::Identity();
  Eigen::Quaterniond p = d * last;
  const Eigen::Quaterniond r = Normalized(c.conjugate() * p);
  // Stays 1 when the extrapolated entry already breaks a limit, which leads to following the
  // camera's own step below.
  double b = 1;
  if (WithinLimitAndImage(r)) {
    b = HeadroomSearch(r, [this](const Eigen::Quaterniond& x) { return WithinLimitAndImage(x); });
  }
  if (b < 0.7) {
    // Ample headroom: carry on with 70% of the last smoothed step, so the motion dies down.
    p = Slerp(d, Eigen::Quaterniond::Identity(), 0.3) * last;
  } else {
    const Eigen::Quaterniond s = Normalized(c * rawWindow_.back().conjugate());
    const Eigen::Quaterniond f = Normalized(s * last);
    // Between 0.7 and 0.9 the camera's step f gains weight quadratically: 0.8 gives k = 0.5 and a
    // weight of 0.25, and from 0.9 on f is used alone.
    const double k = (std::min(b, 0.9) - 0.7) / (0.9 - 0.7);
    p = Slerp(p, f, k * k);
  }
  AdaptWindow(c, p);
  return p;
}

void OrientNonLinearSlidingWindowFilter::AdaptWindow(const Eigen::Quaterniond& c, Eigen::Quaterniond& prediction) {
  const size_t n = inputOrients_.size();
  int count = 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const Eigen::Quaterniond e = Normalized(rawWindow_[i].conjugate() * inputOrients_[i]);
    const Eigen::Vector2d m = Margins(e);
    if (!WithinLimit(e) || m.x() < 0 || m.y() < 0) {
      ++count;
      sum += 1;
    } else {
      const double h = HeadroomSearch(e, [this](const Eigen::Quaterniond& x) { return WithinLimitAndImage(x); });
      if (h > 0.2) {
        ++count;
        sum += h;
      }
    }
  }
  double g = 0.002;
  // Applies when over about 71% of the window is strained, such as 22 entries of 30. A mean of 0.2
  // gives the default 0.002 again, 0.6 gives 0.022 and 1 gives 0.042.
  if (count * 1.4 > windowSize_) g = ((sum / count - 0.2) / 0.8 + 0.05) * 0.04;
  prediction = Slerp(prediction, c, g);
  QuaternionList copy(inputOrients_.begin(), inputOrients_.end());
  // The oldest fifth, next to be released, is left as it is. Reading from the copy keeps already
  // changed neighbours out of the smoothing.
  for (size_t i = n / 5; i < n; ++i) {
    const Eigen::Quaterniond smoothed = i >= 1 && i + 1 < n ? SlerpSmooth3(copy, i) : copy[i];
    inputOrients_[i] = Slerp(inputOrients_[i], smoothed, g);
  }
}

// The first and last entries stay fixed as anchors, so fewer than three leave nothing to smooth.
// Each pass reads the copy and writes the window, which makes the result independent of the order
// of j.
void OrientNonLinearSlidingWindowFilter::SmoothWindow() {
  const size_t n = inputOrients_.size();
  if (n < 3) return;
  for (int pass = 0; pass < smoothPasses_; ++pass) {
    workCopy_.assign(inputOrients_.begin(), inputOrients_.end());
    for (size_t j = 1; j + 1 < n; ++j) {
      const Eigen::Quaterniond& r = rawWindow_[j];
      Eigen::Quaterniond w = SlerpSmooth3(workCopy_, j);
      if (!WithinLimit(Normalized(w * r.conjugate()))) {
        // Moves the entry towards the camera's orientation until the angle limit holds; the
        // absolute value accepts either quaternion sign.
        w = PullToward(w, r, [this, &r](const Eigen::Quaterniond& x) { return std::abs((x * r.conjugate()).w()) > limitCos_; });
      }
      const Eigen::Vector2d m = Margins(Normalized(r.conjugate() * w));
      // Checked after the angle pull, on the entry as corrected so far. The 0.01 keeps a small
      // reserve over the zero margin that WithinLimitAndImage asks for.
      if (m.x() < 0.01 || m.y() < 0.01) {
        w = PullToward(w, r, [this, &r](const Eigen::Quaterniond& x) {
          const Eigen::Vector2d mx = Margins(r.conjugate() * x);
          return mx.x() > 0.01 && mx.y() > 0.01;
        });
      }
      inputOrients_[j] = w;
    }
  }
}

}  // namespace cvn
