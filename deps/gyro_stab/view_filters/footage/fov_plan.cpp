/*
 * Plans one field of view per sample, following the fitting values without abrupt changes. PlanFov
 * walks the clip with two views of what lies ahead: a sliding histogram shows when there is room
 * to widen, and the cheapest sample ahead shows when narrowing must start. SmoothFovPlan evens out
 * a plan with Gaussian kernels that shrink where the full one would exceed fit, and LimitFovSlope
 * bounds the change between narrowed entries. Angles are in radians, and no state is kept between
 * calls.
 */
#include "view_filters/footage/fov_plan.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cvn {
namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kNone = std::numeric_limits<double>::infinity();
constexpr int kMaxKernel = 77;

// Counts of the look-ahead window's fitting values in bins of about 0.2°
// over [minFov, maxFov], with the lowest occupied bin and the share above
// the current field of view's bin kept up to date.
class FovHistogram {
 public:
  FovHistogram(double minFov, double maxFov) : min_(minFov), max_(maxFov) {
    const double range = maxFov - minFov;
    // Values round to the nearest of last_ + 1 bin centres, so the two end bins cover half a
    // width. A range of 0.5° gives 3 steps of about 0.167°.
    last_ = std::max(1, static_cast<int>(std::ceil(range / (0.2 * kDeg))));
    width_ = range / last_;
    counts_.assign(static_cast<size_t>(last_) + 1, 0);
    lowest_ = last_ + 1;
  }

  double Width() const { return width_; }
  double Value(int k) const { return min_ + k * width_; }
  int Bin(double v) const {
    if (v < min_) return 0;
    if (v > max_) return last_;
    return std::clamp(static_cast<int>(std::floor((v - min_) / width_ + 0.5)), 0, last_);
  }

  void Add(double v) {
    const int k = Bin(v);
    ++counts_[static_cast<size_t>(k)];
    lowest_ = std::min(lowest_, k);
    // Only bins above split_ enter the running sums. It starts at −1, so every sample counts until
    // the first SplitAt.
    if (k > split_) Count(k, 1);
  }
  void Remove(double v) {
    const int k = Bin(v);
    --counts_[static_cast<size_t>(k)];
    if (k > split_) Count(k, -1);
    while (lowest_ <= last_ && counts_[static_cast<size_t>(lowest_)] == 0) ++lowest_;
  }
  // Value of the lowest occupied bin.
  double Minimum() const { return lowest_ <= last_ ? Value(lowest_) : kNone; }
  // Mean bin value of the samples above the split, 0 without any.
  double AboveMean() const {
    return above_ > 0 ? min_ + width_ * static_cast<double>(aboveIndexSum_) / static_cast<double>(above_) : 0.0;
  }
  // Moves the split bin by bin, taking out of the sums what it passes going up and putting it back
  // going down, so the mean needs no rescan.
  void SplitAt(double o) {
    const int b = Bin(o);
    for (; split_ < b; ++split_) Count(split_ + 1, -counts_[static_cast<size_t>(split_ + 1)]);
    for (; split_ > b; --split_) Count(split_, counts_[static_cast<size_t>(split_)]);
  }

 private:
  void Count(int k, int64_t n) {
    above_ += n;
    aboveIndexSum_ += n * k;
  }

  double min_, max_, width_;
  int last_;
  std::vector<int64_t> counts_;
  int lowest_;
  int split_ = -1;
  int64_t above_ = 0, aboveIndexSum_ = 0;
};

// The cheapest sample ahead: the one whose fitting value, relaxed by the
// narrowing the remaining samples still allow, asks the most of the current
// field of view.
class CheapestAhead {
 public:
  // fit is held by reference and must outlive this object.
  CheapestAhead(const std::vector<double>& fit, double maxFov, const FovPlanParams& p, size_t span)
      : fit_(fit), maxFov_(maxFov), p_(p), end_(span) {
    Search();
  }

  bool Kept() const { return index_ < fit_.size(); }
  size_t Index() const { return index_; }
  double Cost() const { return cost_; }
  double Value() const { return value_; }

  // The kept sample comes one closer, so its cost drops a step until it equals the bare value,
  // within leadCount samples. A new search is needed only once that sample is passed; with none
  // kept, only the entering sample can change that.
  void Advance() {
    ++s_;
    if (Kept()) cost_ = std::max(cost_ - p_.narrowStep, value_);
    if (Kept() && index_ < s_) Search();
    if (end_ < fit_.size()) Offer(end_++);
  }

 private:
  bool Skipped(size_t n) const { return std::abs(fit_[n] - maxFov_) <= 1e-4; }
  double CostOf(size_t n) const {
    const double ahead = static_cast<double>(n) - static_cast<double>(s_) - p_.leadCount;
    // With leadCount 45, a sample 105 ahead leaves 60 steps for narrowing; at 1/60° a step it
    // costs its value plus 1°.
    return fit_[n] + p_.narrowStep * std::max(0.0, ahead);
  }
  void Offer(size_t n) {
    if (Skipped(n)) return;
    const double c = CostOf(n);
    if (c < cost_) {
      index_ = n;
      cost_ = c;
      value_ = fit_[n];
    }
  }
  void Search() {
    index_ = fit_.size();
    cost_ = value_ = kNone;
    for (size_t n = s_; n < end_; ++n) Offer(n);
  }

  const std::vector<double>& fit_;
  double maxFov_;
  FovPlanParams p_;
  size_t s_ = 0, end_;
  size_t index_ = 0;
  double cost_ = kNone, value_ = kNone;
};

// size must be odd. Dividing by the sum leaves a constant plan unchanged; size 3 gives about
// 0.018, 0.965, 0.018.
std::vector<double> GaussianKernel(int size) {
  std::vector<double> w(static_cast<size_t>(size));
  const int half = (size - 1) / 2;
  const double sigma = size / 6.0;
  double sum = 0;
  for (int j = -half; j <= half; ++j) {
    w[static_cast<size_t>(j + half)] = std::exp(-(j * j) / (sigma * sigma));
    sum += w[static_cast<size_t>(j + half)];
  }
  for (double& x : w) x /= sum;
  return w;
}

int MakeOdd(int x) { return x % 2 == 0 ? x + 1 : x; }

}  // namespace

// rate must be above zero. A rate of 30 gives a look-ahead of 105 samples, 45 each for lead, hold
// and probe, and steps of 1/60°, so 0.5° over 30 samples.
FovPlanParams FovPlanParams::ForRate(double rate) {
  FovPlanParams p;
  p.lookAheadCount = static_cast<int32_t>(3.5 * rate);
  p.leadCount = std::min(static_cast<int32_t>(1.5 * rate + 0.5), p.lookAheadCount);
  p.narrowStep = p.widenStep = (0.5 / rate) * M_PI / 180;
  p.widenScale = 0.5 * kDeg;
  p.widenMargin = 0;
  p.widenGap = 0.2 * kDeg;
  p.holdCount = p.leadCount;
  p.probeCount = static_cast<int32_t>(std::min(1.5 * rate + 0.5, p.lookAheadCount / 2.0));
  return p;
}

std::vector<double> PlanFov(const std::vector<double>& fit, double minFov, double maxFov, const FovPlanParams& p) {
  const size_t n = fit.size();
  if (n == 0) return {};
  const double narrowest = std::clamp(*std::min_element(fit.begin(), fit.end()), minFov, maxFov);
  const size_t window = static_cast<size_t>(std::max(1, p.lookAheadCount));
  // A clip shorter than the window, an empty range or a missing step gets one constant value, the
  // lowest fit clamped to the range.
  if (n < window || !(maxFov - minFov > 0) || !(p.narrowStep > 0)) return std::vector<double>(n, narrowest);

  FovHistogram hist(minFov, maxFov);
  const double w = hist.Width();
  // Farther samples could be reached in time even from maxFov. A 30° range in steps of 1/60° with
  // a probe of 45 gives about 1890 samples.
  const double span = std::ceil((maxFov - minFov) / p.narrowStep) + 2.0 * p.probeCount;
  CheapestAhead ahead(fit, maxFov, p, static_cast<size_t>(std::min(span, static_cast<double>(n))));
  for (size_t i = 0; i < window; ++i) hist.Add(fit[i]);

  std::vector<double> out(n);
  double o = std::clamp(std::min(ahead.Cost(), hist.Value(hist.Bin(maxFov))), minFov, maxFov);
  hist.SplitAt(o);
  out[0] = o;
  int32_t hold = 0;
  for (size_t k = 1; k < n; ++k) {
    hist.Remove(fit[k - 1]);
    if (k + window - 1 < n) hist.Add(fit[k + window - 1]);
    // The window now starts at k and shrinks near the clip's end. The mean is 0 when nothing lies
    // above the split, which fails the widening test below for a positive o.
    const double mean = hist.AboveMean(), lowest = hist.Minimum();
    ahead.Advance();
    if (ahead.Cost() < o + w && o > ahead.Value()) {
      o -= p.narrowStep;
      hold = 0;
    } else if (mean - o > p.widenMargin && lowest - o > p.widenGap) {
      const double target = std::min(o + p.probeCount * p.widenStep, maxFov);
      double reach = kNone;
      if (ahead.Kept()) {
        // Asks whether the cheapest sample could still be met after probeCount widening steps.
        // With probe and lead both 45, a sample 150 ahead leaves a gap of 60 steps; without a kept
        // sample, reach stays infinite.
        const double gap = static_cast<double>(ahead.Index()) - p.probeCount - static_cast<double>(k) - p.leadCount;
        reach = ahead.Value() + p.narrowStep * std::max(0.0, gap);
      }
      if (reach > target) {
        // Widening starts only after more than holdCount frames in a row have allowed it, and
        // slows as o nears the mean: with no margin and a scale of 0.5°, a mean 0.25° above gives
        // half a step.
        if (++hold > p.holdCount) o += std::min(1.0, (mean - o - p.widenMargin) / p.widenScale) * p.widenStep;
      } else {
        hold = 0;
      }
    } else {
      hold = 0;
    }
    o = std::clamp(o, minFov, maxFov);
    hist.SplitAt(o);
    out[k] = o;
  }
  return out;
}

std::vector<double> SmoothFovPlan(const std::vector<double>& plan, const std::vector<double>& fit, double minFov,
                                  double maxFov) {
  const size_t n = plan.size();
  if (n < 4 || fit.size() < n) return plan;
  std::vector<std::vector<double>> kernels;
  for (int s = 1; s <= kMaxKernel; s += 2) kernels.push_back(GaussianKernel(s));
  const auto kernel = [&](int s) -> const std::vector<double>& { return kernels[static_cast<size_t>((s - 1) / 2)]; };
  // The kernel must not reach past either end of plan: s may be at most 2 * min(i, n - 1 - i) + 1.
  const auto eased = [&](size_t i, int s) {
    const std::vector<double>& w = kernel(s);
    const size_t half = static_cast<size_t>((s - 1) / 2);
    double v = 0;
    for (size_t j = 0; j < w.size(); ++j) v += w[j] * plan[i + j - half];
    return v;
  };

  std::vector<int> desired(n), limit(n, 0);
  std::vector<double> out(n);
  for (size_t i = 0; i < n; ++i) {
    // The largest odd size that fits around i, up to 77: index 3 near the start gets 7, and the
    // first and last frames get 1.
    desired[i] = static_cast<int>(std::min<size_t>(kMaxKernel, 2 * std::min(i, n - 1 - i) + 1));
    const int d = desired[i];
    const double full = eased(i, d);
    if (full <= fit[i]) {
      out[i] = full;
    } else if (plan[i] > fit[i]) {
      out[i] = plan[i];
      limit[i] = 1;
    } else {
      // Bisects over odd sizes, with lo meeting the fit and hi exceeding it; 1 and 77 are followed
      // by 39. It stops when they are 2 apart.
      int lo = 1, hi = d;
      while (lo + 2 < hi) {
        const int mid = 2 * ((lo + hi) / 4) + 1;
        (eased(i, mid) <= fit[i] ? lo : hi) = mid;
      }
      const double high = eased(i, hi);
      limit[i] = high <= fit[i] ? hi : lo;
      out[i] = high <= fit[i] ? high : eased(i, lo);
    }
  }

  // A shortened kernel shortens its neighbours' too, less with distance.
  std::vector<std::pair<size_t, int>> limited;
  // Collected before any spreading, so limits passed to neighbours do not spread again.
  for (size_t i = 0; i < n; ++i) {
    if (limit[i] > 0 && limit[i] < desired[i]) limited.emplace_back(i, limit[i]);
  }
  for (const auto& [g, t] : limited) {
    const int q = desired[g];
    const std::vector<double>& w = kernel(q);
    const size_t u = static_cast<size_t>((q - 1) / 2);
    const double diff = q - t;
    // Past the kernel's half width the allowed size grows by at least 1 per frame, so the spread
    // dies out. q is at least 3 here, so w[1] exists.
    const double slope = std::max(1.0, (w[1] - w[0]) * diff / w[u]);
    for (const int side : {-1, 1}) {
      for (size_t e = 1;; ++e) {
        if (side < 0 ? e > g : g + e >= n) break;
        const size_t j = side < 0 ? g - e : g + e;
        const double m = e <= u ? t + diff * (1 - w[u - e] / w[u])
                                : t + diff * (1 - w[0] / w[u]) + static_cast<double>(e - u) * slope;
        // For q = 77 and t = 39, a neighbour 10 frames away gets m of about 56.3, cut to 56 and
        // made odd as 57.
        const int f = MakeOdd(static_cast<int>(m));
        if (desired[j] <= f) break;
        limit[j] = limit[j] > 0 ? std::min(limit[j], f) : f;
      }
    }
  }

  // Kernel sizes eased among neighbours; the frames whose size changes are
  // eased again with it.
  std::vector<int> sizes(n);
  for (size_t i = 0; i < n; ++i) sizes[i] = limit[i] > 0 ? limit[i] : desired[i];
  for (size_t a = 0; a < n; ++a) {
    const int d = desired[a];
    const std::vector<double>& w = kernel(d);
    const size_t half = static_cast<size_t>((d - 1) / 2);
    double mean = 0;
    for (size_t j = 0; j < w.size(); ++j) mean += w[j] * sizes[a + j - half];
    const int rounded = MakeOdd(static_cast<int>(mean + 0.5));
    int size;
    if (limit[a] > 0) {
      size = std::min(limit[a], rounded);
    } else if (mean < d) {
      size = rounded;
    } else {
      continue;
    }
    // The new size never exceeds desired[a], so eased stays inside plan. The clamp comes last, so
    // minFov wins over a smaller fit.
    out[a] = std::clamp(std::min(eased(a, size), fit[a]), minFov, maxFov);
  }
  return out;
}

std::vector<double> LimitFovSlope(const std::vector<double>& plan, double maxFov, double narrowStep,
                                  double widenStep) {
  std::vector<size_t> narrowed;
  for (size_t i = 0; i < plan.size(); ++i) {
    // Entries at maxFov are left as they are; the slope limit bridges them by index distance.
    if (plan[i] < maxFov - 1e-9) narrowed.push_back(i);
  }
  std::vector<double> out = plan;
  for (size_t j = 1; j < narrowed.size(); ++j) {
    const size_t a = narrowed[j - 1], b = narrowed[j];
    // With a widening step of 1°, 50° followed three entries later by 60° brings the latter down
    // to 53°.
    out[b] = std::min(out[b], out[a] + widenStep * static_cast<double>(b - a));
  }
  // Runs backwards so that a low value reaches all earlier entries. A lowered entry stays at or
  // above its successor for a step of zero or more, so the widening limit still holds.
  for (size_t j = narrowed.size(); j-- > 1;) {
    const size_t a = narrowed[j - 1], b = narrowed[j];
    out[a] = std::min(out[a], out[b] + narrowStep * static_cast<double>(b - a));
  }
  return out;
}

}  // namespace cvn
