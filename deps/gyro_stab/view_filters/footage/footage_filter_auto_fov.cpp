/*
 * Smooths a clip's camera orientations and then plans, sample by sample, how wide the view may be
 * without leaving the valid lens area. A range has to be set first: Filter smooths against the
 * narrowest view, SearchFitFov finds how far each finished view can be widened, and PlanFov with
 * SmoothFovPlan turns those limits into the values the queries return. Orientations, times and
 * fields of view are lists that share one index. Angles are radians, apart from the arguments
 * named rangeDeg.
 */
#include "view_filters/footage/footage_filter_auto_fov.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "view_filters/boundary/stereoscopic_project_boundry.h"
#include "view_filters/fov_conversions.h"

namespace cvn {
namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr double kFineStep = 0.1 * kDeg;
constexpr double kSettled = 0.15 * kDeg;

// Index of the value nearest to v in ascending values, the later one on a
// tie; 0 when empty.
size_t NearestIndex(const std::vector<double>& values, double v) {
  const auto it = std::lower_bound(values.begin(), values.end(), v);
  if (it == values.begin()) return 0;
  if (it == values.end()) return values.size() - 1;
  const size_t hi = static_cast<size_t>(it - values.begin());
  return v - values[hi - 1] < values[hi] - v ? hi - 1 : hi;
}

std::shared_ptr<StereoscopicProjectBoundry> CopyWithFov(const std::shared_ptr<StereoscopicProjectBoundry>& b,
                                                        double fov, double tilt) {
  auto copy = std::make_shared<StereoscopicProjectBoundry>(b);
  copy->ApplyFov(fov);
  copy->SetTiltAngle(tilt);
  return copy;
}

}  // namespace

// The test captures this and looks up orientationAt_ and the readout settings at each call, so
// they may be set after construction. A copied filter would carry a test that still reads the
// filter it was copied from.
FootageFilterAutoFov::FootageFilterAutoFov() {
  // Without a camera source the frame's own orientation stands for every
  // row of the readout.
  fovBoundaryTest_ = [this](const ProjectBoundryPtr& b, const Eigen::Quaterniond& q, const Eigen::Quaterniond& s,
                            double t) {
    if (orientationAt_) return b->CheckIfOutofBoundryAt(q, s, t, readoutTime_, readoutVertical_, orientationAt_);
    return b->CheckIfOutofBoundryAt(q, s, t, readoutTime_, readoutVertical_, [q](double) { return q; });
  };
}

// The range and portraitAdjusted_ survive, so the next clip runs with the same range without
// another setter call.
void FootageFilterAutoFov::Clear() {
  FootageRotation3dFilter_FIR::Clear();
  fovPerSample_.clear();
  fitFov_.clear();
}

bool FootageFilterAutoFov::SetFovRange(double maxFov, double rangeDeg) {
  rangeSet_ = true;
  maxFov_ = maxFov;
  // maxFov is in radians and rangeDeg in degrees: 2.0944 with 20 gives a minimum of about 1.7453.
  const double m = maxFov - rangeDeg * kDeg;
  if (m < 1e-6) {
    minFov_ = 1e-6;
    return false;
  }
  minFov_ = m;
  portraitAdjusted_ = false;
  return true;
}

bool FootageFilterAutoFov::SetFovRangeByDistance(double viewFov, double d, double rangeDeg) {
  return SetFovRange(ViewFovToSphereFov(d, viewFov, 1), rangeDeg);
}

bool FootageFilterAutoFov::SetFovRangeByRatio(double fov, double ratio) {
  const double f = std::clamp(fov, fovFloor_, fovCeiling_);
  requestedFov_ = f;
  if (!(ratio > 0)) return false;
  // The ratio works in both directions: 1.2 and 1/1.2 both turn 1.5 into the range 1.25 to 1.8,
  // before the floor and the ceiling cut in.
  const double k = ratio > 1 ? ratio : 1 / ratio;
  maxFov_ = std::min(fovCeiling_, f * k);
  minFov_ = std::max(fovFloor_, f / k);
  rangeSet_ = true;
  // The range is already stored here, so false reports a range that is too wide but does not undo
  // it.
  const double recommended = lookAheadCount_ * narrowStep_;
  if (std::abs(maxFov_ - minFov_) > recommended) {
    std::cout << "too large fov range; recommaned real/sphere fov range is : " << recommended << std::endl;
    return false;
  }
  return true;
}

bool FootageFilterAutoFov::SetFovRangeByRatioAtDistance(double viewFov, double d, double ratio) {
  if (ratio < 0) return false;
  const double k = std::max(ratio, 1 / ratio);
  const double a = ViewFovToSphereFov(d, viewFov * k, 1);
  const double b = ViewFovToSphereFov(d, viewFov / k, 1);
  // a and b are the wanted ends. Their geometric mean e·b, with the ratio e, makes
  // SetFovRangeByRatio arrive at b and a again: for 2 and 1.28, e is 1.25, the centre 1.6 and the
  // range 1.28 to 2.
  const double e = std::sqrt(a / b);
  return SetFovRangeByRatio(e * b, e);
}

double FootageFilterAutoFov::GetFovAt(double t) {
  const size_t i = NearestIndex(times_, t);
  return i < fovPerSample_.size() ? fovPerSample_[i] : maxFov_;
}

double FootageFilterAutoFov::GetViewFovAt(double t, double d) {
  const double c = GetFovAt(t);
  return c >= 0 ? SphereFovToViewFov(d, c, 1) : c;
}

double FootageFilterAutoFov::GetViewMaxFov(double d) { return SphereFovToViewFov(d, maxFov_, 1); }

double FootageFilterAutoFov::GetViewMinFov(double d) { return SphereFovToViewFov(d, minFov_, 1); }

int32_t FootageFilterAutoFov::GetFootageFilterData(std::vector<double>& times, QuaternionList& orientations,
                                                   std::vector<double>& fovs) {
  if (times_.empty()) return 1;
  times = times_;
  orientations = smoothed_;
  fovs = fovPerSample_;
  return 0;
}

int32_t FootageFilterAutoFov::SetFootageFilterData(const std::vector<double>& times,
                                                   const QuaternionList& orientations,
                                                   const std::vector<double>& fovs) {
  if (times.empty()) return 1;
  // fed_ is not part of the stored result, so the queries work from the restored lists while a new
  // Filter starts from fed_ again.
  times_ = times;
  smoothed_ = orientations;
  fovPerSample_ = fovs;
  return 0;
}

int32_t FootageFilterAutoFov::Filter() {
  smoothed_ = fed_;
  if (!boundary_ || !rangeSet_) return -1;
  const Eigen::Vector2d size = boundary_->GetOutputSize();
  // The flag keeps a second Filter from converting a minimum that has been converted already.
  if (size.x() < size.y() && !portraitAdjusted_) {
    // The range applies as a difference along the other image axis.
    const double p = boundary_->GetProjectionParam();
    minFov_ = SphereFovForAspect(SphereFovForAspect(maxFov_, size.y() / size.x(), p) - (maxFov_ - minFov_),
                                 size.x() / size.y(), p);
    portraitAdjusted_ = true;
  }
  // The chains below test against this narrowest view, which leaves them the most freedom to
  // smooth; how much wider each view can be is settled afterwards.
  boundary_->SetFov(minFov_);
  if (boundary_->GetRecommendedMaxFov() <= 0 || times_.empty()) return 0;
  if (openGLMode_) boundary_->SetNominalRotation(Eigen::Quaterniond(0.5, 0.5, 0.5, -0.5));
  boundary_->SetTiltAngle(0);

  const size_t count = times_.size();
  const double duration = times_.back() - times_.front();
  const double interval = count > 1 && duration > 0 ? duration / static_cast<double>(count - 1) : 0.033;
  // Two seconds of samples, rounded, but at least 35: 50 samples a second give 100, while 10 a
  // second give 35 instead of 20.
  const int window = std::max(35, static_cast<int>(2 / interval + 0.5));
  // Other types keep the fed orientations and still get a field of view planned for them.
  switch (stabType_) {
    case 4: FreeFootageChain(window); break;
    case 8: RelativeHorizonChain(window); break;
    case 9:
      if (boundary_->GetLayout() == 4) {
        AbsoluteHorizonChainLayout4(window);
      } else {
        AbsoluteHorizonChain(window);
      }
      break;
    default: break;
  }

  const size_t n = std::min(smoothed_.size(), count);
  SearchFitFov(n);
  if (n == 0) {
    fovPerSample_.clear();
    return 0;
  }
  requestedFov_ = maxFov_;
  // min_element needs a non-empty list, which the return above ensures. A sample may need less
  // than the requested minimum, so the floor drops to it and GetMinFov reports the lowered value
  // from then on.
  minFov_ = std::min(minFov_, *std::min_element(fitFov_.begin(), fitFov_.end()));
  const double rate = duration > 0 ? static_cast<double>(count) / duration : 1 / 0.033;
  SetPlanParams(FovPlanParams::ForRate(rate));
  fovPerSample_ = SmoothFovPlan(PlanFov(fitFov_, minFov_, maxFov_, PlanParams()), fitFov_, minFov_, maxFov_);
  return 0;
}

std::vector<double> FootageFilterAutoFov::LimitFovSlope() const {
  // The member hides the free function of the same name, so without cvn:: this would not reach the
  // planner's version.
  return cvn::LimitFovSlope(fovPerSample_, maxFov_, narrowStep_, widenStep_);
}

void FootageFilterAutoFov::SetPlanParams(const FovPlanParams& p) {
  lookAheadCount_ = p.lookAheadCount;
  leadCount_ = p.leadCount;
  narrowStep_ = p.narrowStep;
  widenStep_ = p.widenStep;
  widenScale_ = p.widenScale;
  widenMargin_ = p.widenMargin;
  widenGap_ = p.widenGap;
  holdCount_ = p.holdCount;
  probeCount_ = p.probeCount;
}

FovPlanParams FootageFilterAutoFov::PlanParams() const {
  // The values are matched by position, so their order has to follow that of FovPlanParams.
  return {lookAheadCount_, leadCount_, narrowStep_, widenStep_, widenScale_,
          widenMargin_,    widenGap_,  holdCount_,  probeCount_};
}

bool FootageFilterAutoFov::Fits(const ProjectBoundryPtr& boundary, size_t i) const {
  return !fovBoundaryTest_(boundary, fed_[i].conjugate(), smoothed_[i], times_[i]);
}

void FootageFilterAutoFov::SearchFitFov(size_t n) {
  fitFov_.assign(n, maxFov_);
  const auto stereo = std::dynamic_pointer_cast<StereoscopicProjectBoundry>(boundary_);
  double low = minFov_;
  // A range of 5° or less is searched as if it were 5° wide. For 100° to 120°, r is 20° and the
  // coarse levels are 120°, 100° and 80°.
  if (!(maxFov_ - 5 * kDeg > minFov_)) low = maxFov_ - 5 * kDeg;
  const double r = maxFov_ - std::max(low, 1e-6);
  // Only the stereographic boundary can be copied per candidate; any other
  // leaves every sample at the widest field of view.
  if (!stereo || !(r > 0) || n == 0) return;
  const double tilt = stereo->GetTiltAngle();

  const int levels = static_cast<int>(std::min(static_cast<unsigned>(maxFov_ / r), 2u));
  std::vector<ProjectBoundryPtr> coarse;
  for (int k = 0; k <= levels; ++k) coarse.push_back(CopyWithFov(stereo, maxFov_ - k * r, tilt));
  std::vector<int> level(n, -1);
  // Widest first, so level[i] is the widest coarse view that fits. Level 0 keeps the maxFov_
  // assigned above.
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k <= levels; ++k) {
      if (Fits(coarse[static_cast<size_t>(k)], i)) {
        level[i] = k;
        break;
      }
    }
    if (level[i] == -1) fitFov_[i] = maxFov_ - 2 * r;
  }

  // Level k searches the 0.1° steps of [maxFov_ − k·r, maxFov_ − (k − 1)·r].
  const int steps = static_cast<int>(r / kFineStep + 0.5) + 1;
  for (int k = 1; k <= 2; ++k) {
    // The fine boundaries are built once for a level and shared by its samples, and not at all
    // when no sample needs them.
    if (std::find(level.begin(), level.end(), k) == level.end()) continue;
    std::vector<double> candidates;
    std::vector<ProjectBoundryPtr> fine;
    // The candidates run one step past the upper level: with r at 20°, level 1 of a 120° maximum
    // gets 202 values from 100.0° to 120.1°.
    for (int j = 0; j <= steps; ++j) {
      candidates.push_back(maxFov_ - r + j * kFineStep - (k - 1) * r);
      fine.push_back(CopyWithFov(stereo, candidates.back(), tilt));
    }
    for (size_t i = 0; i < n; ++i) {
      if (level[i] == k) fitFov_[i] = BisectFitFov(candidates, fine, i);
    }
  }
}

double FootageFilterAutoFov::BisectFitFov(const std::vector<double>& candidates,
                                          const std::vector<ProjectBoundryPtr>& boundaries, size_t i) const {
  // Invariant: the view at lo fits and the one at hi does not. Neither end is tested here; both
  // follow from the coarse pass, provided a wider view is never easier to fit. The search ends on
  // neighbouring steps, since two of them, 0.2°, still exceed kSettled, and it returns the end
  // that fits.
  size_t lo = 0, hi = candidates.size() - 1;
  if (candidates[hi] - candidates[lo] <= kSettled) return candidates[lo];
  size_t probe = NearestIndex(candidates, (candidates[lo] + candidates[hi]) / 2);
  for (;;) {
    (Fits(boundaries[probe], i) ? lo : hi) = probe;
    if (candidates[hi] - candidates[lo] <= kSettled) return candidates[lo];
    probe = NearestIndex(candidates, (candidates[lo] + candidates[hi]) / 2);
    // No index is left between the ends; without this exit the loop would probe the same one for
    // ever.
    if (probe == lo || probe == hi) return candidates[lo];
  }
}

}  // namespace cvn
