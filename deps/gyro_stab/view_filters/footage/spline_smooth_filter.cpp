/*
 * Smooths a camera path by fitting a regression spline to rotation vectors. Feed conjugates each
 * orientation and stores the rotation vector nearest to the one before, so the curve to be fitted
 * does not jump by whole turns. Filter pads the end, fits the spline and, given a lens boundary
 * and a camera source, fits again with the boundary test as the rejection predicate. GetOrient
 * then evaluates the spline, so it has to follow Filter. rotationVectors_, fed_ and times_ run in
 * parallel, pads included, and Filter rebuilds the vectors when the lengths disagree.
 */
#include "view_filters/footage/spline_smooth_filter.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "lens/rotation_helpers.h"
#include "view_filters/quaternion_functions.h"

namespace cvn {
namespace {

// Seconds between padding samples; with padCount_ at 10 the path is held still for 0.33 s beyond
// either end.
constexpr double kPadStep = 0.033;
// 131072 knots, which at the default spacing of 0.066 s cover about 8650 s.
constexpr double kMaxSparseKnots = 1 << 17;

Eigen::Quaterniond FromRotationVector(const Eigen::Vector3d& r) {
  const double theta = r.norm();
  // The negated comparison sends a NaN angle to the identity as well, and keeps the division below
  // away from zero.
  if (!(theta > 1e-10)) return Eigen::Quaterniond::Identity();
  Eigen::Quaterniond q;
  q.vec() = r * std::sin(theta / 2) / theta;
  q.w() = std::cos(theta / 2);
  return q;
}

}  // namespace

Eigen::Vector3d QuaternionToRotationVector(const Eigen::Vector3d& previous, Eigen::Quaterniond c) {
  if (c.squaredNorm() > 0) c.normalize();
  // acos(w) is half the rotation angle, hence the doubling at the end; the clamp keeps rounding
  // just past ±1 from giving NaN.
  const double angle = std::acos(std::clamp(c.w(), -1.0, 1.0));
  const double s = std::sin(angle);
  Eigen::Vector3d axis;
  if (s > 0) {
    axis = c.vec() / s;
  } else if (previous.norm() > 0) {
    // At w = ±1 the rotation has no axis of its own. The previous axis stands in, so that whole
    // turns can still be counted along it.
    axis = previous / previous.norm();
  } else {
    return previous;
  }
  return NearestRotationVector(previous, 2 * angle, axis);
}

SplineSmoothFilter::SplineSmoothFilter() : spline_(std::make_shared<RegressionSpline>()) {}

double SplineSmoothFilter::SetFrameInterval(double x) {
  smoothFactor_ = x;
  return x;
}

double SplineSmoothFilter::SetViewVector(const Eigen::Vector3d& v) {
  referenceDirection_ = v;
  return v.z();
}

void SplineSmoothFilter::Feed(const Eigen::Quaterniond& q, double t, double exposureMs) {
  if (RefusesSample(q, t, "SplineSmoothFilter::Feed")) return;
  const Eigen::Quaterniond c = q.conjugate();
  const Eigen::Vector3d r = QuaternionToRotationVector(previousRotationVector_, c);
  previousRotationVector_ = r;
  if (times_.empty()) {
    // The first sample is repeated ahead of itself. Counting n down keeps the times ascending: t −
    // 0.33, t − 0.297, up to t − 0.033 for ten pads.
    for (int32_t n = padCount_; n >= 1; --n) {
      rotationVectors_.push_back(r);
      fed_.push_back(c);
      times_.push_back(t - n * kPadStep);
    }
  }
  rotationVectors_.push_back(r);
  fed_.push_back(c);
  times_.push_back(t);
  // Only a positive exposure adds an entry, so limits_ can be shorter than times_ and does not
  // share its indices.
  if (exposureMs > 0) limits_.push_back(ExposureLimit(exposureMs));
}

void SplineSmoothFilter::Clear() {
  FootageFilterBase_FIR::Clear();
  rotationVectors_.clear();
}

void SplineSmoothFilter::RebuildRotationVectors() {
  const size_t n = std::min(fed_.size(), times_.size());
  fed_.resize(n);
  times_.resize(n);
  rotationVectors_.clear();
  Eigen::Vector3d previous = Eigen::Vector3d::Zero();
  // Each vector is unwrapped against the one just computed, so the order of fed_ matters. The last
  // one is kept below so that further feeding continues on the same turn.
  for (const Eigen::Quaterniond& c : fed_) rotationVectors_.push_back(previous = QuaternionToRotationVector(previous, c));
  if (n > 0) previousRotationVector_ = previous;
}

bool SplineSmoothFilter::BoundaryHasLens() const {
  return boundary_ && !boundary_->GetLensImageSize().isZero();
}

int32_t SplineSmoothFilter::Filter() {
  if (fed_.empty()) return -1;
  if (rotationVectors_.size() != fed_.size() || times_.size() != fed_.size()) RebuildRotationVectors();
  // The rebuild trims both lists to the shorter one, which can leave nothing, and the padding
  // below calls back() on them.
  if (fed_.empty()) return -1;
  for (int32_t k = 0; k < padCount_; ++k) {
    rotationVectors_.push_back(rotationVectors_.back());
    fed_.push_back(fed_.back());
    times_.push_back(times_.back() + kPadStep);
  }
  if (!FitSpline()) return -1;
  // The refit asks the boundary about views at their rows' times, which
  // needs the camera source.
  if (BoundaryHasLens() && boundary_->GetLayout() != 2 && orientationAt_) {
    if (!spline_->FitWithRejection(times_, rotationVectors_, [this](double t) { return IsOutOfBoundary(t); })) return -1;
  }
  return 0;
}

bool SplineSmoothFilter::FitSpline() {
  if (times_.empty()) return false;
  const double t0 = times_.front(), tn = times_.back();
  // For a span of 0.2 s, 0.2 / 0.066 is about 3, so h becomes 0.04: five knots from the loop at 0
  // to 0.16 and the end knot at 0.2.
  double h = knotSpacing_;
  // The spline needs six knots: a spacing too wide for them is narrowed.
  if (!(h > 0) || (tn - t0) / h < 5) h = (tn - t0) / 5;
  // Still not positive when all samples share one time; the knot loop would then never advance.
  if (!(h > 0)) return false;
  // A grid of more knots than samples only spends memory (a wild frame time
  // spreads it over hours, gigabytes for the fit): beyond kMaxSparseKnots it
  // widens to as many knots as there are samples.
  const double maxKnots = std::max<double>(static_cast<double>(times_.size()), kMaxSparseKnots);
  if ((tn - t0) / h + 1 > maxKnots) h = (tn - t0) / (maxKnots - 1);
  std::vector<double> knots;
  knots.reserve(static_cast<size_t>(std::ceil((tn - t0) / h)) + 1);
  for (double k = t0; k < tn; k += h) knots.push_back(k);
  knots.push_back(tn);
  // The control points start at zero and serve only to size the spline; Fit solves for them.
  spline_->Init(knots, Eigen::Matrix3Xd::Zero(3, static_cast<Eigen::Index>(knots.size())));
  return spline_->Fit(times_, rotationVectors_);
}

Eigen::Quaterniond SplineSmoothFilter::OrientationAt(double t) const {
  if (!spline_ || spline_->Knots().empty()) return Eigen::Quaterniond::Identity();
  return FromRotationVector(spline_->Evaluate(t));
}

int32_t SplineSmoothFilter::GetOrient(double t, Eigen::Quaterniond& out) {
  if (RefusesTime(t, "SplineSmoothFilter::GetOrient")) return -1;
  Eigen::Quaterniond q = OrientationAt(t);
  // Right-hand factors act on a vector first: the view offset, then the view base, then the
  // smoothed orientation.
  if (BoundaryHasLens()) q = q * boundary_->GetViewBase();
  q = q * viewOffset_;
  if (stabType_ == 2) {
    // Only the viewing direction survives this step; the orientation is rebuilt from it with z as
    // the up vector, which drops the roll.
    const Eigen::Vector3d v = q * referenceDirection_;
    q = Eigen::Quaterniond(LookAtBasis(-v, Eigen::Vector3d::UnitZ()));
  }
  out = q;
  return 0;
}

bool SplineSmoothFilter::IsOutOfBoundary(double t) const {
  if (!boundary_ || !orientationAt_) return false;
  // The lambda evaluates spline_ at the time of the call, so the answer follows the current fit
  // and can change after a refit. It passes the bare spline orientation, without the base and
  // offset GetOrient adds.
  return boundary_->CheckIfOutofBoundry(t, readoutTime_, readoutVertical_, orientationAt_,
                                        [this](double x) { return OrientationAt(x); });
}

std::vector<int32_t> SplineSmoothFilter::OutOfBoundaryPositions(const std::vector<int32_t>& indices) const {
  std::vector<int32_t> out;
  for (size_t p = 0; p < indices.size(); ++p) {
    const int32_t i = indices[p];
    if (i >= 0 && static_cast<size_t>(i) < times_.size() && IsOutOfBoundary(times_[static_cast<size_t>(i)])) {
      // Stores the place in indices, not the sample number: {40, 41, 42} with only sample 41
      // outside gives {1}. Indices beyond the samples are skipped.
      out.push_back(static_cast<int32_t>(p));
    }
  }
  return out;
}

bool SplineSmoothFilter::RefitWithPredicate(const std::function<bool(double)>& reject) {
  return spline_->FitWithRejection(times_, rotationVectors_, reject);
}

bool SplineSmoothFilter::RefineRange(const std::vector<int32_t>& indices, bool fixEnds) {
  const size_t n = std::min(times_.size(), rotationVectors_.size());
  if (indices.empty()) return false;
  // Only the two ends are read, so the list is expected in ascending order; entries between them
  // have no effect.
  const int32_t first = indices.front(), last = indices.back();
  if (first < 0 || last < first || static_cast<size_t>(last) >= n) return false;
  spline_->Refine(times_[static_cast<size_t>(first)], times_[static_cast<size_t>(last)]);
  return spline_->FitLocal(times_, rotationVectors_, first, last, fixEnds);
}

void SplineSmoothFilter::WriteTextDump(const std::string& path) {
  if (!boundary_) return;
  // Opening truncates the file before the camera source is checked, so without a source an empty
  // file remains.
  std::ofstream file(path, std::ios::trunc);
  if (!orientationAt_) return;
  std::vector<Eigen::Vector2d> points;
  const std::function<Eigen::Quaterniond(double)> view = [this](double x) { return OrientationAt(x); };
  for (double t : times_) {
    boundary_->GetBorderLensGrid(points, 12, t, readoutTime_, readoutVertical_, orientationAt_, view);
    Eigen::MatrixX2d m(static_cast<Eigen::Index>(points.size()), 2);
    for (size_t i = 0; i < points.size(); ++i) m.row(static_cast<Eigen::Index>(i)) = points[i].transpose();
    file << m << '\n';
  }
}

void SplineSmoothFilter::WriteSplineSamples(const std::string& path) const {
  if (!spline_) return;
  std::ofstream file(path, std::ios::trunc);
  for (double t : times_) file << t << ' ' << spline_->Evaluate(t).transpose() << '\n';
}

void SplineSmoothFilter::WriteRotationVectors(const std::string& path) const {
  std::ofstream file(path, std::ios::trunc);
  const size_t n = std::min(times_.size(), rotationVectors_.size());
  for (size_t i = 0; i < n; ++i) file << times_[i] << ' ' << rotationVectors_[i].transpose() << '\n';
}

}  // namespace cvn
