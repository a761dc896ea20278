/*
 * Fits and evaluates a quadratic B-spline of 3-vectors over arbitrary knot times. Init stores the
 * knots and a basis matrix per interval; Locate maps a time to interval d, whose curve depends on
 * the points of knots d, d + 1 and d + 2. Fit assembles least-squares equations from the samples,
 * adds a roughness penalty and solves for the points. FitWithRejection keeps those equations and
 * solves again with the penalty lowered around rejected times. Evaluable intervals run from 2 to n
 * − 4 for n knots, so at least six knots are needed.
 */
#include "smoothing/regression_spline.h"

#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>

namespace cvn {

// Points come either one per knot or as control points only, which then start at knot 2: six knots
// with three points fill knots 2, 3 and 4. Knots are appended to those already held, and the basis
// matrices are computed for the whole list.
void RegressionSpline::Init(const std::vector<double>& times, const Eigen::Matrix3Xd& points) {
  const size_t count = times.size();
  const bool own = static_cast<size_t>(points.cols()) == count;
  for (size_t i = 0; i < count; ++i) {
    Knot k;
    k.t = times[i];
    if (own) {
      k.point = points.col(static_cast<Eigen::Index>(i));
    } else if (i >= 2 && static_cast<Eigen::Index>(i - 2) < points.cols()) {
      k.point = points.col(static_cast<Eigen::Index>(i - 2));
    }
    knots_.push_back(k);
  }
  ComputeBasisMatrices();
}

void RegressionSpline::Init(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& points) {
  Eigen::Matrix3Xd m(3, static_cast<Eigen::Index>(points.size()));
  for (size_t i = 0; i < points.size(); ++i) m.col(static_cast<Eigen::Index>(i)) = points[i];
  Init(times, m);
}

void RegressionSpline::ComputeBasisMatrices() {
  const int32_t n = static_cast<int32_t>(knots_.size());
  for (int32_t d = 0; d < n; ++d) {
    // In this range BasisMatrix has all the knots it reads and returns a full 3 × 3 matrix; the
    // other intervals get zero and so evaluate to zero.
    knots_[d].basis = d >= 2 && d <= n - 4 ? Eigen::Matrix3d(BasisMatrix(3, d)) : Eigen::Matrix3d::Zero();
  }
}

// Builds the order k matrix from that of order k − 1. Rows stand for powers of the local parameter
// u, columns for control points. Order 2 gives (1, 0; −1, 1), the weights 1 − u and u. Evenly
// spaced knots give order 3 the first row ½, ½, 0, the weights at u = 0. An empty matrix means
// that the interval lacks the knots.
Eigen::MatrixXd RegressionSpline::BasisMatrix(int k, int32_t d) const {
  // Order k on interval d reads knots d − k + 2 … d + k − 1.
  const int64_t n = static_cast<int64_t>(knots_.size());
  if (k < 1 || int64_t{d} - k + 2 < 0 || int64_t{d} + k - 1 >= n) return Eigen::MatrixXd();
  if (k == 1) return Eigen::MatrixXd::Ones(1, 1);
  const Eigen::MatrixXd p = BasisMatrix(k - 1, d);
  Eigen::MatrixXd a = Eigen::MatrixXd::Zero(k - 1, k), b = Eigen::MatrixXd::Zero(k - 1, k);
  const auto t = [&](int32_t i) { return knots_[static_cast<size_t>(i)].t; };
  for (int r = 0; r <= k - 2; ++r) {
    const int32_t j = d - k + 2 + r;
    const double length = t(j + k - 1) - t(j);
    // Coincident knots have zero length; their terms become 0 instead of a division by zero.
    const double alpha = length > 0 ? (t(d) - t(j)) / length : 0;
    const double beta = length > 0 ? (t(d + 1) - t(d)) / length : 0;
    a(r, r) = 1 - alpha;
    a(r, r + 1) = alpha;
    b(r, r) = -beta;
    b(r, r + 1) = beta;
  }
  // Padding p with a zero row below keeps each power of u, and padding it above raises each by
  // one, which multiplies by u.
  Eigen::MatrixXd below = Eigen::MatrixXd::Zero(k, k - 1), above = Eigen::MatrixXd::Zero(k, k - 1);
  below.topRows(k - 1) = p;
  above.bottomRows(k - 1) = p;
  return below * a + above * b;
}

// Returns the width and index of the interval for x, moving x just inside the evaluable range
// first. With knots at 0, 1 … 7, a time of 9 lands in interval 4 and a time of 0 in interval 2.
// Index −1 means that there are too few knots.
std::pair<double, int32_t> RegressionSpline::Locate(double x) const {
  const int32_t n = static_cast<int32_t>(knots_.size());
  // Fewer than six knots hold no evaluable interval.
  if (n < 6) return {0.0, -1};
  const double a = knots_[n - 3].t;
  if (std::abs(a - x) < 1e-10) x = a;
  if (x > a - 1e-10) x = a - 1e-10;
  x = std::max(x, knots_[2].t + 1e-10);
  int32_t p;
  // For large knot times a − 1e-10 rounds back to a, and the search would step past the last
  // evaluable interval.
  if (x != a) {
    p = static_cast<int32_t>(
        std::upper_bound(knots_.begin(), knots_.end(), x, [](double v, const Knot& k) { return v < k.t; }) -
        knots_.begin());
  } else {
    p = n - 3;
  }
  // A time that is not a number, or knot times out of order, can send the
  // search past the evaluable intervals: the nearest one stands in.
  p = std::clamp(p, 3, n - 3);
  return {knots_[p].t - knots_[p - 1].t, p - 1};
}

// The m-th time derivative of (1, u, u²), with m not negative. Each derivative brings a factor
// 1/delta because u runs from 0 to 1 over the interval: m = 1 gives (0, 1/delta, 2u/delta).
// Zero-width intervals give zeros.
Eigen::Vector3d RegressionSpline::PowerBasis(double u, int32_t d, int m) const {
  if (d < 0 || static_cast<size_t>(d) + 1 >= knots_.size()) return Eigen::Vector3d::Zero();
  const double delta = knots_[d + 1].t - knots_[d].t;
  const double f = delta > 0 ? 1.0 / std::pow(delta, m) : 0.0;
  Eigen::Vector3d b = Eigen::Vector3d::Zero();
  for (int i = m; i <= 2; ++i) {
    double falling = 1;
    for (int j = 0; j < m; ++j) falling *= i - j;
    b[i] = f * std::pow(u, i - m) * falling;
  }
  return b;
}

Eigen::Vector3d RegressionSpline::EvaluateDerivative(double x, int m) const {
  // The pieces are quadratic, so the third and higher derivatives vanish.
  if (m >= 3) return Eigen::Vector3d::Zero();
  const auto [delta, d] = Locate(x);
  if (d < 0) return Eigen::Vector3d::Zero();
  // Uses x as given, not the value Locate moved inside, so a time beyond the ends extends the
  // polynomial of the end interval.
  const double u = delta > 0 ? (x - knots_[d].t) / delta : 0.0;
  const Eigen::Vector3d b = PowerBasis(u, d, m);
  const Eigen::RowVector3d w = b.transpose() * knots_[d].basis;
  Eigen::Vector3d out = Eigen::Vector3d::Zero();
  for (int c = 0; c < 3; ++c) out += w[c] * knots_[d + c].point;
  return out;
}

// The curve is linear in its points, so this is independent of their values: each of the three
// points contributes its weight times the identity. Columns run point by point, x, y, z within
// each.
Eigen::Matrix<double, 3, 9> RegressionSpline::Jacobian(double x, int m) const {
  const auto [delta, d] = Locate(x);
  if (d < 0) return Eigen::Matrix<double, 3, 9>::Zero();
  const double u = delta > 0 ? (x - knots_[d].t) / delta : 0.0;
  const Eigen::RowVector3d w = PowerBasis(u, d, m).transpose() * knots_[d].basis;
  Eigen::Matrix<double, 3, 9> j;
  for (int c = 0; c < 3; ++c) j.block<3, 3>(0, 3 * c) = w[c] * Eigen::Matrix3d::Identity();
  return j;
}

// Unknowns start at the point of knot 2, so interval 4 uses indices 6 to 14.
std::array<int32_t, 9> RegressionSpline::VariableIndices(double x) const {
  const int32_t d = Locate(x).second;
  std::array<int32_t, 9> out;
  out.fill(-1);
  if (d < 0) return out;
  for (int32_t i = 0; i < 9; ++i) out[i] = 3 * (d - 2) + i;
  return out;
}

// One more interval adds one more point: eight knots have 3 intervals and 5 unknown points, those
// of knots 2 to 6.
int32_t RegressionSpline::VariableBlocks() const {
  return std::max<int32_t>(static_cast<int32_t>(knots_.size()) - 5, 0) + 2;
}

Eigen::Matrix<double, 9, 9> RegressionSpline::SegmentPenalty(const Eigen::Vector3d& strengths, int32_t s,
                                                             int k) const {
  if (s < 0 || static_cast<size_t>(s) + 3 >= knots_.size()) return Eigen::Matrix<double, 9, 9>::Zero();
  const double delta = knots_[s + 3].t - knots_[s + 2].t;
  const double h = delta > 0 ? 1.0 / delta : 0.0;
  Eigen::Matrix3d dm = Eigen::Matrix3d::Zero();
  dm(0, 1) = h;
  dm(1, 2) = 2 * h;
  Eigen::Matrix3d q;
  for (int i = 0; i < 3; ++i) {
    // The integral of uⁱ · uʲ over the interval in time, for example delta/3 for i = j = 1.
    for (int j = 0; j < 3; ++j) q(i, j) = delta / (i + j + 1);
  }
  // D is nilpotent (D³ = 0): every order from 3 on gives the zero block.
  for (int i = 0; i < std::min(k, 3); ++i) q = dm.transpose() * q * dm;
  Eigen::Matrix<double, 9, 9> kk = Eigen::Matrix<double, 9, 9>::Zero();
  const Eigen::Matrix3d& basis = knots_[s].basis;
  for (int f = 0; f < 3; ++f) {
    for (int r = 0; r < 3; ++r) {
      // Reorders from point by point to axis by axis: row 3f + r is power r of axis f, column 3c +
      // f is axis f of point c. The final product with the transpose returns to point order.
      for (int c = 0; c < 3; ++c) kk(3 * f + r, 3 * c + f) = basis(r, c);
    }
  }
  Eigen::Matrix<double, 9, 9> w = Eigen::Matrix<double, 9, 9>::Zero();
  for (int f = 0; f < 3; ++f) w.block<3, 3>(3 * f, 3 * f) = strengths[f] * knots_[s + 2].weight * q;
  return kk.transpose() * w * kk;
}

// Adds a 9 × 9 block starting at point block at. Neighbouring segments share two points, so their
// entries overlap; setFromTriplets sums such duplicates.
void RegressionSpline::AddSegmentPenalty(const Eigen::Vector3d& strengths, int k, int32_t s, int32_t at,
                                         std::vector<Eigen::Triplet<double, int32_t>>& entries) const {
  const Eigen::Matrix<double, 9, 9> p = SegmentPenalty(strengths, s, k);
  for (int r = 0; r < 9; ++r) {
    for (int c = 0; c < 9; ++c) entries.emplace_back(3 * at + r, 3 * at + c, p(r, c));
  }
}

RegressionSpline::SparseMatrix RegressionSpline::PenaltyMatrix(const Eigen::Vector3d& strengths, int k) const {
  const int32_t blocks = VariableBlocks(), segments = blocks - 2;
  std::vector<Eigen::Triplet<double, int32_t>> entries;
  for (int32_t s = 0; s < segments; ++s) AddSegmentPenalty(strengths, k, s, s, entries);
  SparseMatrix out(3 * blocks, 3 * blocks);
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

// A segment spans three consecutive blocks, so segment c − 2 is added only when both c − 2 and c
// are keys. It is laid out from the block of c − 2; the block of c counts only towards the size.
// With keys 3, 4, 5 mapped to 0, 1, 2, only segment 3 qualifies, filling blocks 0 to 2.
RegressionSpline::SparseMatrix RegressionSpline::PenaltyMatrixForKnots(
    const Eigen::Vector3d& strengths, int k, const std::map<int32_t, int32_t>& knotBlocks) const {
  int32_t size = 0;
  for (const auto& [knot, block] : knotBlocks) size = std::max(size, block + 1);
  std::vector<Eigen::Triplet<double, int32_t>> entries;
  for (const auto& [c, block] : knotBlocks) {
    const auto before = knotBlocks.find(c - 2);
    if (before == knotBlocks.end() || !IsSegment(c - 2) || before->second < 0) continue;
    AddSegmentPenalty(strengths, k, c - 2, before->second, entries);
    size = std::max(size, before->second + 3);
  }
  SparseMatrix out(3 * size, 3 * size);
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

// The place in the list, not the segment number, selects the blocks, so entries next to each other
// share two points. An entry that is not a segment leaves its place unfilled without shifting the
// rest. Three entries give 5 blocks, a 15 × 15 matrix.
RegressionSpline::SparseMatrix RegressionSpline::PenaltyMatrixForSegments(
    const Eigen::Vector3d& strengths, int k, const std::vector<int32_t>& segments) const {
  const int32_t count = static_cast<int32_t>(segments.size());
  std::vector<Eigen::Triplet<double, int32_t>> entries;
  for (int32_t i = 0; i < count; ++i) {
    if (IsSegment(segments[static_cast<size_t>(i)])) AddSegmentPenalty(strengths, k, segments[i], i, entries);
  }
  const int32_t size = count > 0 ? 3 * (count + 2) : 0;
  SparseMatrix out(size, size);
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

// The derivative map of SegmentPenalty repeated for each axis, on coefficients ordered axis by
// axis.
Eigen::Matrix<double, 9, 9> RegressionSpline::SegmentDerivative(int32_t s) const {
  Eigen::Matrix<double, 9, 9> out = Eigen::Matrix<double, 9, 9>::Zero();
  if (s < 0 || s + 3 >= static_cast<int32_t>(knots_.size())) return out;
  const double delta = knots_[s + 3].t - knots_[s + 2].t;
  const double h = delta > 0 ? 1.0 / delta : 0.0;
  for (int f = 0; f < 3; ++f) {
    out(3 * f, 3 * f + 1) = h;
    out(3 * f + 1, 3 * f + 2) = 2 * h;
  }
  return out;
}

Eigen::Matrix<double, 9, 3> RegressionSpline::PowerBasisColumns(double x, int k) const {
  Eigen::Matrix<double, 9, 3> out = Eigen::Matrix<double, 9, 3>::Zero();
  if (knots_.size() < 6) return out;
  const auto [u, d] = LocalParameter(x);
  const Eigen::Vector3d b = PowerBasis(u, d, k);
  for (int f = 0; f < 3; ++f) out.block<3, 1>(3 * f, f) = b;
  return out;
}

// Penalises the squared second derivative equally on all axes. Knot weights enter here, so it must
// run again whenever they change.
void RegressionSpline::BuildPenalty() { penalty_ = PenaltyMatrix(Eigen::Vector3d::Constant(lambda_), 2); }

void RegressionSpline::AssembleNormalEquations(const std::vector<double>& times, const Eigen::Matrix3Xd& values) {
  // Without an evaluable interval no sample has a place; samples without a
  // value are left out.
  const int32_t m = knots_.size() < 6 ? 0
                                      : static_cast<int32_t>(std::min<Eigen::Index>(
                                            static_cast<Eigen::Index>(times.size()), values.cols()));
  const int32_t blocks = VariableBlocks();
  std::vector<Eigen::Triplet<double, int32_t>> a, b;
  for (int32_t i = 0; i < m; ++i) {
    const int32_t d = Locate(times[i]).second;
    const Eigen::Matrix<double, 3, 9> j = Jacobian(times[i], 0);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) {
          // Column 0 is the x coordinate of knot 2's point, hence the shift of d by 2.
          a.emplace_back(3 * i + r, 3 * (d - 2) + 3 * c + axis, j(r, 3 * c + axis));
        }
      }
      b.emplace_back(3 * i + r, 0, values(r, i));
    }
  }
  SparseMatrix am(3 * m, 3 * blocks), bm(3 * m, 1);
  am.setFromTriplets(a.begin(), a.end());
  bm.setFromTriplets(b.begin(), b.end());
  // Kept as members so that SolveGlobal can run again under a changed penalty without the samples.
  normalMatrix_ = SparseMatrix(am.transpose() * am);
  normalRhs_ = SparseMatrix(am.transpose() * bm);
}

// The normal system is symmetric positive semi-definite: a sparse LDLᵀ
// factorisation either solves it or reports why not.
bool RegressionSpline::SolveGlobal() {
  const int32_t n = static_cast<int32_t>(knots_.size());
  // Both matrices must have been built for the same number of knots.
  if (n < 6 || normalMatrix_.rows() != penalty_.rows()) return false;
  const SparseMatrix h = normalMatrix_ + penalty_;
  Eigen::SimplicialLDLT<SparseMatrix> solver(h);
  if (solver.info() != Eigen::Success) return false;
  const Eigen::VectorXd rhs = Eigen::VectorXd(normalRhs_.col(0));
  const Eigen::VectorXd x = solver.solve(rhs);
  if (solver.info() != Eigen::Success || !x.allFinite()) return false;
  // A singular system factors with zero pivots; its solution does not solve it.
  if ((h * x - rhs).norm() > 1e-6 * std::max(1.0, rhs.norm())) return false;
  // Block j is the point of knot j + 2. The points are written only after every check, so a failed
  // solve leaves the old curve. The end knots then copy their nearest solved neighbour; no
  // evaluable interval reads them.
  for (int32_t j = 0; 3 * j + 2 < x.size() && j + 2 <= n - 2; ++j) knots_[j + 2].point = x.segment<3>(3 * j);
  knots_[n - 1].point = knots_[n - 2].point;
  knots_[0].point = knots_[1].point = knots_[2].point;
  return true;
}

bool RegressionSpline::Fit(const std::vector<double>& times, const Eigen::Matrix3Xd& values) {
  if (knots_.size() < 6 || static_cast<Eigen::Index>(times.size()) != values.cols()) return false;
  AssembleNormalEquations(times, values);
  BuildPenalty();
  return SolveGlobal();
}

Eigen::Matrix3Xd RegressionSpline::Columns(const std::vector<Eigen::Vector3d>& values) {
  Eigen::Matrix3Xd m(3, static_cast<Eigen::Index>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) m.col(static_cast<Eigen::Index>(i)) = values[i];
  return m;
}

void RegressionSpline::AssembleNormalEquations(const std::vector<double>& times,
                                               const std::vector<Eigen::Vector3d>& values) {
  AssembleNormalEquations(times, Columns(values));
}

bool RegressionSpline::Fit(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values) {
  return Fit(times, Columns(values));
}

bool RegressionSpline::FitWithRejection(const std::vector<double>& times, const std::vector<Eigen::Vector3d>&,
                                        const std::function<bool(double)>& reject) {
  return FitWithRejection(times, Eigen::Matrix3Xd(), reject);
}

// Solves with the normal equations last assembled, so Fit or AssembleNormalEquations must have run
// for the same knots. Each pass calls reject afresh for every time, so it can judge the curve just
// solved. Returns true when nothing is rejected any more or after 12 passes, and false when a
// solve fails.
bool RegressionSpline::FitWithRejection(const std::vector<double>& times, const Eigen::Matrix3Xd&,
                                        const std::function<bool(double)>& reject) {
  const int32_t n = static_cast<int32_t>(knots_.size());
  if (n < 6) return false;
  for (int pass = 0; pass < 12; ++pass) {
    std::vector<double> g(n, 0.0);
    bool any = false;
    for (double t : times) {
      if (reject(t)) {
        // An exponent: the interval's weight is multiplied by about 0.34 in each pass that rejects
        // a time in it, so two such passes leave about 0.12. A lower weight lets the curve bend
        // more there.
        g[Locate(t).second] = -1.074539710063888;
        any = true;
      }
    }
    if (!any) break;
    // Copied before the forward sweep, so that the backward sweep starts from the rejected
    // intervals alone.
    std::vector<double> h = g;
    for (int32_t i = 0; i + 1 < n; ++i) {
      // The reduction fades by 0.12 per interval, reaching eight neighbours: the eighth gets about
      // −0.11, and the ninth turns positive, which ends the sweep and is ignored below.
      if (g[i] < 0 && g[i + 1] == 0) g[i + 1] = g[i] + 0.12;
    }
    for (int32_t i = n - 1; i >= 1; --i) {
      if (h[i] < 0 && h[i - 1] == 0) h[i - 1] = h[i] + 0.12;
    }
    for (int32_t j = 0; j < n; ++j) {
      // Where the two sweeps differ, the stronger reduction counts.
      const double v = std::min(g[j], h[j]);
      if (v < 0) knots_[j].weight *= std::exp(v);
    }
    BuildPenalty();
    if (!SolveGlobal()) return false;
  }
  return true;
}

}  // namespace cvn
