// RegressionSpline's knot editing and its local refit of a stretch of
// samples, with or without held end points.
#include <Eigen/OrderingMethods>
#include <Eigen/SparseQR>

#include <algorithm>
#include <cmath>
#include <fstream>

#include "smoothing/regression_spline.h"
#include "smoothing/sparse_least_squares.h"

namespace cvn {

// Each pair is searched for and inserted in turn, so the table stays sorted even when the times
// are not, and a knot at a time already present goes after its equals. Entries beyond the shorter
// list are ignored, and new knots keep the default weight of 1.
void RegressionSpline::AddKnots(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& points) {
  for (size_t i = 0; i < times.size() && i < points.size(); ++i) {
    Knot k;
    k.t = times[i];
    k.point = points[i];
    const auto at = std::upper_bound(knots_.begin(), knots_.end(), k.t, [](double v, const Knot& x) { return v < x.t; });
    knots_.insert(at, k);
  }
  // Recomputing every interval gives the touched ones anew and the others
  // as they were.
  ComputeBasisMatrices();
}

// Clips the range to 2 … n − 4, so callers may pass bounds past either end. With fewer than six
// knots the loop is empty.
void RegressionSpline::UpdateBasisMatrices(int32_t from, int32_t to) {
  const int32_t n = static_cast<int32_t>(knots_.size());
  for (int32_t d = std::max(from, 2); d < std::min(to, n - 3); ++d) knots_[d].basis = BasisMatrix(3, d);
}

void RegressionSpline::AddKnot(double x, const Eigen::Vector3d& p) {
  Knot k;
  k.t = x;
  k.point = p;
  // Kept in order also in the tail (where a plain append would put a knot
  // before an earlier time); there the last interval becomes evaluable.
  const auto at = std::upper_bound(knots_.begin(), knots_.end(), x, [](double v, const Knot& q) { return v < q.t; });
  const auto i = static_cast<int32_t>(at - knots_.begin());
  knots_.insert(at, k);
  const int32_t n = static_cast<int32_t>(knots_.size());
  // Stored bases move along with their knots, so only the intervals around i are computed anew.
  // Appending to ten knots gives i = 10 and n = 11: starting at i − 2 = 8 would miss interval 7,
  // which has just become evaluable, so the start drops to n − 4 = 7.
  UpdateBasisMatrices(std::min(i - 2, n - 4), i + 3);
}

void RegressionSpline::MoveKnot(int32_t i, double x) {
  const int32_t n = static_cast<int32_t>(knots_.size());
  if (i < 0 || i >= n) return;
  if ((i > 0 && x < knots_[i - 1].t) || (i + 1 < n && x > knots_[i + 1].t)) return;
  knots_[i].t = x;
  UpdateBasisMatrices(i - 2, i + 3);
}

void RegressionSpline::SetControlPoint(int32_t i, const Eigen::Vector3d& p) {
  if (i >= 0 && i < static_cast<int32_t>(knots_.size())) knots_[i].point = p;
}

void RegressionSpline::SetPointAt(double x, const Eigen::Vector3d& p, double tolerance) {
  if (knots_.size() >= 6) {
    const int32_t d = Locate(x).second;
    // Here d lies in 2 … n − 4, so j − 1 and j + 1 are valid for either choice; a tie goes to the
    // left knot. With knots at 3 and 4 and a tolerance of 0.2, x = 3.9 moves the knot at 4, while
    // x = 3.5 adds a new one.
    const int32_t j = std::abs(knots_[d].t - x) <= std::abs(knots_[d + 1].t - x) ? d : d + 1;
    const double before = knots_[j - 1].t, after = knots_[j + 1].t;
    if (std::abs(knots_[j].t - x) <= tolerance && before <= x && x <= after) {
      MoveKnot(j, x);
      knots_[j].point = p;
      return;
    }
  }
  AddKnot(x, p);
}

std::pair<double, int32_t> RegressionSpline::LocalParameter(double x) const {
  const auto [delta, d] = Locate(x);
  if (d < 0) return {0.0, d};
  // The parameter is not clamped: x before the first evaluable interval gives a negative value, x
  // past the last one a value above 1.
  return {delta > 0 ? (x - knots_[d].t) / delta : 0.0, d};
}

int32_t RegressionSpline::SpanBlocks(double a, double b) const {
  const int32_t n = static_cast<int32_t>(knots_.size());
  if (n < 6) return 0;
  const int32_t c = Locate(std::max(a, knots_[2].t + 1e-10)).second;
  const int32_t e = Locate(std::min(b, knots_[n - 3].t - 1e-10)).second;
  // Interval d uses control points d … d + 2, so intervals 3 to 5 need points 3 … 7, which is five
  // blocks.
  return e - c + 3;
}

Eigen::Vector3d RegressionSpline::Integrate(double a, double b) const {
  if (a > b) return -Integrate(b, a);
  const int32_t n = static_cast<int32_t>(knots_.size());
  if (n < 6) return Eigen::Vector3d::Zero();
  // The pieces are the evaluable intervals, the first and last extended.
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  double x0 = a;
  while (x0 < b) {
    const int32_t d = Locate(x0).second;
    // In the last evaluable interval the piece runs on to b instead of its end knot. At the front,
    // knots at 0 … 9 with a = 1 and b beyond 3 start in interval 2, so u goes from −1 to 1.
    const double end = d + 1 < n - 3 ? knots_[d + 1].t : b;
    const double x1 = std::min(b, std::max(end, x0));
    const double delta = knots_[d + 1].t - knots_[d].t;
    if (delta > 0) {
      const double u0 = (x0 - knots_[d].t) / delta, u1 = (x1 - knots_[d].t) / delta;
      // ∫ Σ u^r c_r dx = Δ Σ c_r (u1^{r+1} − u0^{r+1}) / (r + 1).
      for (int r = 0; r < 3; ++r) {
        Eigen::Vector3d c = Eigen::Vector3d::Zero();
        for (int k = 0; k < 3; ++k) c += knots_[d].basis(r, k) * knots_[d + k].point;
        sum += delta * c * (std::pow(u1, r + 1) - std::pow(u0, r + 1)) / (r + 1);
      }
    }
    // A step that makes no progress would repeat forever, so it ends the loop.
    if (x1 <= x0) break;
    x0 = x1;
  }
  return sum;
}

bool RegressionSpline::DumpKnots(const std::string& path) const {
  std::ofstream out(path);
  if (!out) return false;
  for (const Knot& k : knots_) out << k.t << ' ' << k.point << '\n';
  // Closing flushes the buffered text, so a write that fails only then still turns the result
  // false.
  out.close();
  return static_cast<bool>(out);
}

void RegressionSpline::Refine(double a, double b) {
  if (knots_.size() < 6) return;
  const int32_t c = Locate(a).second, e = Locate(b).second;
  std::vector<double> times;
  std::vector<Eigen::Vector3d> points;
  // Midpoints are gathered first because inserting during the walk would shift the indices. With
  // knots at 0 … 9 and a and b both in interval 4, j runs 3 … 6 and the new knots fall at 2.5,
  // 3.5, 4.5 and 5.5.
  for (int32_t j = std::max(c - 1, 1); j <= e + 2 && j < static_cast<int32_t>(knots_.size()); ++j) {
    times.push_back((knots_[j - 1].t + knots_[j].t) / 2);
    points.push_back((knots_[j - 1].point + knots_[j].point) / 2);
  }
  AddKnots(times, points);
}

void RegressionSpline::SetWeight(double a, double b, double w) {
  if (knots_.size() < 6) return;
  const int32_t c = Locate(a).second, e = Locate(b).second;
  for (int32_t j = c; j < e; ++j) knots_[j].weight = w;
}

RegressionSpline::SparseMatrix RegressionSpline::PenaltyMatrixRange(const Eigen::Vector3d& strengths, int k,
                                                                    int32_t s0, int32_t s1) const {
  // Segments lie inside the knot table; a range beyond it names none.
  if (s0 < 0 || s1 < s0 || static_cast<size_t>(s1) > knots_.size()) return SparseMatrix();
  const int32_t size = 3 * (s1 - s0 + 1);
  std::vector<Eigen::Triplet<double, int32_t>> entries;
  // Segment s0 + i covers blocks i … i + 2, so neighbours overlap and setFromTriplets sums the
  // shared entries. For s0 = 3 and s1 = 6 the matrix is 12 × 12, with segments 3 and 4 at blocks 0
  // and 1.
  for (int32_t i = 0; i + 2 <= s1 - s0; ++i) {
    const Eigen::Matrix<double, 9, 9> p = SegmentPenalty(strengths, s0 + i, k);
    for (int r = 0; r < 9; ++r) {
      for (int c = 0; c < 9; ++c) entries.emplace_back(3 * i + r, 3 * i + c, p(r, c));
    }
  }
  SparseMatrix out(size, size);
  out.setFromTriplets(entries.begin(), entries.end());
  return out;
}

bool RegressionSpline::FitLocal(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values,
                                int32_t first, int32_t last, bool fixEnds) {
  return FitLocal(times, Columns(values), first, last, fixEnds);
}

bool RegressionSpline::FitLocal(const std::vector<double>& times, const Eigen::Matrix3Xd& values, int32_t first,
                                int32_t last, bool fixEnds) {
  const int32_t n = static_cast<int32_t>(knots_.size());
  const int32_t m = static_cast<int32_t>(std::min<Eigen::Index>(static_cast<Eigen::Index>(times.size()), values.cols()));
  if (n < 6 || first < 0 || last < first || last >= m) return false;
  const int32_t d1 = Locate(std::max(times[first], knots_[2].t + 1e-10)).second;
  const int32_t d2 = Locate(std::min(times[last], knots_[n - 3].t - 1e-10)).second;
  // The stretch grows by three intervals on each side, within the evaluable ones, and the unknowns
  // are control points lo … hi + 2. With 30 knots and samples in intervals 10 … 15, lo = 7, hi =
  // 18 and there are 14 blocks.
  const int32_t lo = std::max(d1 - 3, 2), hi = std::min(d2 + 3, n - 4);
  const int32_t blocks = hi - lo + 3;
  if (blocks <= 0) return false;

  std::vector<Eigen::Triplet<double, int32_t>> a, b;
  for (int32_t i = first; i <= last; ++i) {
    const int32_t d = Locate(times[i]).second;
    const Eigen::Matrix<double, 3, 9> j = Jacobian(times[i], 0);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        for (int axis = 0; axis < 3; ++axis) {
          // Column 0 belongs to control point lo, so the interval of each sample must lie in lo …
          // hi; ascending sample times ensure that.
          a.emplace_back(3 * (i - first) + r, 3 * (d - lo) + 3 * c + axis, j(r, 3 * c + axis));
        }
      }
      b.emplace_back(3 * (i - first) + r, 0, values(r, i));
    }
  }
  const int32_t rows = 3 * (last - first + 1), columns = 3 * blocks;
  SparseMatrix am(rows, columns), bm(rows, 1);
  am.setFromTriplets(a.begin(), a.end());
  bm.setFromTriplets(b.begin(), b.end());
  // Segment s acts on control points s + 2 … s + 4, so starting at lo − 2 puts the first segment
  // on block 0 and gives the penalty the size of the data term.
  const SparseMatrix h = SparseMatrix(am.transpose() * am) +
                         PenaltyMatrixRange(Eigen::Vector3d::Constant(lambda_), 2, lo - 2, hi);
  const Eigen::VectorXd rhs = Eigen::VectorXd(SparseMatrix(am.transpose() * bm).col(0));

  if (!fixEnds) {
    Eigen::SparseQR<SparseMatrix, Eigen::COLAMDOrdering<int32_t>> qr;
    qr.compute(h);
    if (qr.info() != Eigen::Success) return false;
    const Eigen::VectorXd x = qr.solve(rhs);
    if (qr.info() != Eigen::Success || !x.allFinite()) return false;
    for (int32_t j = 0; j < blocks; ++j) knots_[lo + j].point = x.segment<3>(3 * j);
    return true;
  }

  // Held: local blocks 0 … 3 and the last four; the ones between are free.
  const int32_t freeBlocks = blocks - 8;
  if (freeBlocks <= 0) return false;
  std::vector<int32_t> held;
  for (int32_t col = 0; col < columns; ++col) {
    // Twelve columns are four points of three coordinates. They are listed in ascending order, as
    // the solver requires. With 14 blocks from lo = 7, points 7 … 10 and 17 … 20 stay and 11 … 16
    // are solved for.
    if (col < 12 || col >= columns - 12) held.push_back(col);
  }
  Eigen::VectorXd heldValues(static_cast<Eigen::Index>(held.size()));
  for (size_t k = 0; k < held.size(); ++k) heldValues[k] = knots_[lo + held[k] / 3].point[held[k] % 3];
  const Eigen::VectorXd xf = SolveWithFixedVariables(h, SparseMatrix(am.transpose() * bm), held, heldValues);
  // A failed solve comes back empty, so the size test stops it before a point is changed.
  if (xf.size() != 3 * freeBlocks || !xf.allFinite()) return false;
  for (int32_t j = 0; j < freeBlocks; ++j) knots_[lo + 4 + j].point = xf.segment<3>(3 * j);
  return true;
}

bool RegressionSpline::FitRange(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values,
                                double a, double b, bool fixEnds) {
  return FitRange(times, Columns(values), a, b, fixEnds);
}

bool RegressionSpline::FitRange(const std::vector<double>& times, const Eigen::Matrix3Xd& values, double a, double b,
                                bool fixEnds) {
  const int32_t m = static_cast<int32_t>(times.size());
  const auto after = [&](double x) {
    return static_cast<int32_t>(std::upper_bound(times.begin(), times.end(), x) - times.begin());
  };
  // The times must ascend for this search. Samples at 0 … 9 with a = 2 and b = 5 give first = 3
  // and last = 7. When a is not before the last sample, first exceeds last and FitLocal returns
  // false.
  const int32_t first = after(a);
  int32_t last = after(b);
  if (last < m - 1) ++last;
  last = std::min(last, m - 1);
  return FitLocal(times, values, first, last, fixEnds);
}

}  // namespace cvn
