// Quadratic B-spline curve in three dimensions over time, one control point
// and one smoothing weight per knot, fitted by penalised least squares (a
// second-derivative penalty scaled by the smoothing strength and the knot
// weights).
#pragma once

#include <Eigen/Core>
#include <Eigen/Sparse>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cvn {

class RegressionSpline {
 public:
  struct Knot {
    double t = 0;
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
    Eigen::Matrix3d basis = Eigen::Matrix3d::Zero();
    double weight = 1.0;
  };
  using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int32_t>;

  // Appends one knot per time: with as many points as times each knot takes
  // its own, otherwise knots 0 and 1 take zero points and knot i point i − 2.
  void Init(const std::vector<double>& times, const Eigen::Matrix3Xd& points);
  void Init(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& points);
  void ComputeBasisMatrices();
  // The order-k basis matrix of knot interval d (rows: powers of u).
  Eigen::MatrixXd BasisMatrix(int k, int32_t d) const;
  // The evaluable interval of x and its length.
  std::pair<double, int32_t> Locate(double x) const;
  Eigen::Vector3d Evaluate(double x) const { return EvaluateDerivative(x, 0); }
  Eigen::Vector3d EvaluateDerivative(double x, int m) const;
  Eigen::Vector3d PowerBasis(double u, int32_t d, int m) const;
  // d EvaluateDerivative(x, m) / d (the three control points of x's interval).
  Eigen::Matrix<double, 3, 9> Jacobian(double x, int m) const;
  std::array<int32_t, 9> VariableIndices(double x) const;

  Eigen::Matrix<double, 9, 9> SegmentPenalty(const Eigen::Vector3d& strengths, int32_t s, int k) const;
  SparseMatrix PenaltyMatrix(const Eigen::Vector3d& strengths, int k) const;
  // Three copies of segment s's map from power-basis coefficients to those
  // of their time derivative, block-diagonal; zero for a segment without
  // its knots.
  Eigen::Matrix<double, 9, 9> SegmentDerivative(int32_t s) const;
  // Column f holds PowerBasis of order k at time x in rows 3f … 3f + 2;
  // zero with fewer than six knots.
  Eigen::Matrix<double, 9, 3> PowerBasisColumns(double x, int k) const;
  // Penalty over the control points of a knot-to-block map: for every knot
  // c of the map whose knot c − 2 is in it too and names a segment, that
  // segment's block at the map's block for c − 2. The matrix grows to hold
  // the last block placed.
  SparseMatrix PenaltyMatrixForKnots(const Eigen::Vector3d& strengths, int k,
                                     const std::map<int32_t, int32_t>& knotBlocks) const;
  // Penalty of the listed segments, entry i's block at variables 3i; an
  // entry that names no segment adds nothing.
  SparseMatrix PenaltyMatrixForSegments(const Eigen::Vector3d& strengths, int k,
                                        const std::vector<int32_t>& segments) const;
  void BuildPenalty();
  void AssembleNormalEquations(const std::vector<double>& times, const Eigen::Matrix3Xd& values);
  void AssembleNormalEquations(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values);

  // False when the normal system cannot be solved; the control points stay.
  bool Fit(const std::vector<double>& times, const Eigen::Matrix3Xd& values);
  bool Fit(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values);
  // Up to twelve passes that relax the smoothing around the intervals of the
  // rejected times and solve again with the normal equations of the last
  // Fit; false when a solve fails. The values are those of the last Fit and
  // are not read again.
  bool FitWithRejection(const std::vector<double>& times, const Eigen::Matrix3Xd& values,
                        const std::function<bool(double)>& reject);
  bool FitWithRejection(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values,
                        const std::function<bool(double)>& reject);

  // Knot editing. Refine halves every knot interval around the intervals of
  // a … b; SetWeight sets the weights of the knots of those intervals.
  // AddKnot inserts a knot before the first later one; MoveKnot moves knot i
  // only between its neighbours.
  void AddKnot(double x, const Eigen::Vector3d& p);
  void AddKnots(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& points);
  // Moves the nearer knot of x's interval onto x and gives it p when it lies
  // within tolerance and stays between its neighbours; else adds a knot.
  void SetPointAt(double x, const Eigen::Vector3d& p, double tolerance);
  void MoveKnot(int32_t i, double x);
  void SetControlPoint(int32_t i, const Eigen::Vector3d& p);
  void Refine(double a, double b);
  void SetWeight(double a, double b, double w);
  // The basis of intervals from … to − 1, kept to the evaluable ones.
  void UpdateBasisMatrices(int32_t from, int32_t to);

  // x's interval and its local parameter (0 for an empty interval).
  std::pair<double, int32_t> LocalParameter(double x) const;
  // The number of variable blocks that times between a and b touch.
  int32_t SpanBlocks(double a, double b) const;
  // The integral of the curve from a to b (negative for a > b), outside the
  // evaluable range that of the extended end pieces.
  Eigen::Vector3d Integrate(double a, double b) const;
  // One record per knot: its time, a space and its point (one coefficient
  // per line); false when the file cannot be written.
  bool DumpKnots(const std::string& path) const;

  // The second-derivative penalty of segments s0 … s1 − 2 over local blocks
  // 0 … s1 − s0.
  SparseMatrix PenaltyMatrixRange(const Eigen::Vector3d& strengths, int k, int32_t s0, int32_t s1) const;
  // Refits only the control points near samples first … last; with fixEnds
  // the four outer points at each end of that stretch stay. False, the points
  // unchanged, for indices outside the samples or a solve that fails.
  bool FitLocal(const std::vector<double>& times, const Eigen::Matrix3Xd& values, int32_t first, int32_t last,
                bool fixEnds);
  bool FitLocal(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values, int32_t first,
                int32_t last, bool fixEnds);
  // FitLocal over the samples after a up to one past the first after b.
  bool FitRange(const std::vector<double>& times, const Eigen::Matrix3Xd& values, double a, double b,
                bool fixEnds);
  bool FitRange(const std::vector<double>& times, const std::vector<Eigen::Vector3d>& values, double a, double b,
                bool fixEnds);

  const std::vector<Knot>& Knots() const { return knots_; }
  void SetLambda(double lambda) { lambda_ = lambda; }
  double Lambda() const { return lambda_; }

 private:
  int32_t VariableBlocks() const;
  bool IsSegment(int32_t s) const { return s >= 0 && s < VariableBlocks() - 2; }
  static Eigen::Matrix3Xd Columns(const std::vector<Eigen::Vector3d>& values);
  // Adds segment s's penalty at variable block `at` (rows and columns 3·at).
  void AddSegmentPenalty(const Eigen::Vector3d& strengths, int k, int32_t s, int32_t at,
                         std::vector<Eigen::Triplet<double, int32_t>>& entries) const;
  bool SolveGlobal();

  std::vector<Knot> knots_;
  double lambda_ = 1.0;
  SparseMatrix normalMatrix_;
  SparseMatrix normalRhs_;
  SparseMatrix penalty_;
};

}  // namespace cvn
