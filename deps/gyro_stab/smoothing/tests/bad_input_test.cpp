// Bad input to the smoothing library's entries, one row each: the input and
// the answer it gets.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "smoothing/butterworth.h"
#include "smoothing/inertial_statistic.h"
#include "smoothing/regression_spline.h"
#include "smoothing/zero_phase_filter.h"

namespace cvn {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Knots sit at 0, 1, 2, … and share the point (2.5, 2.5, 2.5), so a control point that still reads
// 2.5 was not changed. For zero knots Init is skipped and the spline stays as constructed.
RegressionSpline Spline(int knots) {
  RegressionSpline s;
  std::vector<double> t;
  for (int i = 0; i < knots; ++i) t.push_back(i);
  if (knots > 0) s.Init(t, Eigen::Matrix3Xd::Constant(3, knots, 2.5));
  return s;
}

// The size is tested first because isZero also holds for a matrix without coefficients. A
// tolerance of 0 lets only exact zeros read as "zero", and the transpose puts a column vector on
// one line, such as "2.5 2.5 2.5".
template <typename M>
std::string Text(const M& m) {
  if (m.size() == 0) return "empty";
  if (m.isZero(0)) return "zero";
  std::ostringstream out;
  out << m.transpose();
  return out.str();
}

// Runs both design functions on the same input and reports their two return codes, followed by the
// state of the first one's `a`: empty, all finite, or holding a value that is not.
std::string Design(int order) {
  std::vector<double> a, b;
  const int plain = ButterworthFilterDesign(order, 100, 10, a, b, kButterworthLowPass);
  bool finite = true;
  for (double v : a) finite = finite && std::isfinite(v);
  std::vector<double> va, vb;
  const int growable = ButterworthFilterDesignVec(order, 100, 10, va, vb, kButterworthLowPass);
  return std::to_string(plain) + " " + std::to_string(growable) + (a.empty() ? " empty" : finite ? " finite" : " garbage");
}

// The two raw arrays belong to the caller and are released with std::free, which accepts null, so
// refused orders need no branch. The last number is the length of the vector variant's result.
std::string Numerators(int order) {
  int* low = ButterworthNumeratorLowPass(order);
  int* band = ButterworthNumeratorBandPass(order);
  const std::string out = std::string(low ? "low" : "null") + " " + (band ? "band" : "null") + " " +
                          std::to_string(ButterworthNumeratorHighPassVec(order).size());
  std::free(low);
  std::free(band);
  return out;
}

// The answer is a callable, so the input is built and run only when the loop reaches its row.
// Every answer becomes text, which lets results of different types share one table.
struct Row {
  const char* input;
  std::function<std::string()> answer;
  const char* expected;
};

// Evaluable intervals run from 2 to n − 4. Five knots have none, so lookups answer −1 and the
// other calls zero or no change; ten knots have 2 … 6, so Locate answers 2 or 6 for infinite
// times. The Butterworth rows pair order 33, which is accepted, with 34, which is refused.
TEST(SmoothingBadInput, EachEntryAnswers) {
  const Row rows[] = {
      {"spline without knots: Evaluate(1)", [] { return Text(Spline(0).Evaluate(1)); }, "zero"},
      {"spline without knots: Integrate(0, 3)", [] { return Text(Spline(0).Integrate(0, 3)); }, "zero"},
      {"spline of two knots: Jacobian(1)", [] { return Text(Spline(2).Jacobian(1, 0)); }, "zero"},
      {"spline of five knots: Locate(1)", [] { return std::to_string(Spline(5).Locate(1).second); }, "-1"},
      {"spline of five knots: VariableIndices(1)",
       [] {
         // The nine indices are joined without a separator, so the expected text is "-1" nine
         // times.
         std::string out;
         for (int32_t i : Spline(5).VariableIndices(1)) out += std::to_string(i);
         return out;
       },
       "-1-1-1-1-1-1-1-1-1"},
      {"spline of five knots: LocalParameter(1)", [] { return std::to_string(Spline(5).LocalParameter(1).second); },
       "-1"},
      {"spline of five knots: SpanBlocks(0, 3)", [] { return std::to_string(Spline(5).SpanBlocks(0, 3)); }, "0"},
      {"spline of five knots: Fit",
       [] { return std::to_string(Spline(5).Fit({0.5, 1.5}, Eigen::Matrix3Xd::Ones(3, 2))); }, "0"},
      {"spline of five knots: FitLocal",
       [] { return std::to_string(Spline(5).FitLocal({0.5, 1.5}, Eigen::Matrix3Xd::Ones(3, 2), 0, 1, false)); }, "0"},
      {"spline of five knots: Refine and SetWeight",
       [] {
         // Both edits return early below six knots: the count stays 5 and knot 2 keeps its default
         // weight, which std::to_string writes with six decimals.
         RegressionSpline s = Spline(5);
         s.Refine(0, 3);
         s.SetWeight(0, 3, 0.5);
         return std::to_string(s.Knots().size()) + " " + std::to_string(s.Knots()[2].weight);
       },
       "5 1.000000"},
      {"spline of ten knots: Locate(NaN)", [] { return std::to_string(Spline(10).Locate(kNaN).second); }, "6"},
      {"spline of ten knots: Locate(+inf)", [] { return std::to_string(Spline(10).Locate(kInf).second); }, "6"},
      {"spline of ten knots: Locate(-inf)", [] { return std::to_string(Spline(10).Locate(-kInf).second); }, "2"},
      {"spline of ten knots: PowerBasis of interval 9", [] { return Text(Spline(10).PowerBasis(0.5, 9, 0)); }, "zero"},
      {"spline of ten knots: PowerBasis of interval -1", [] { return Text(Spline(10).PowerBasis(0.5, -1, 0)); },
       "zero"},
      {"spline of ten knots: BasisMatrix(3, 8)", [] { return Text(Spline(10).BasisMatrix(3, 8)); }, "empty"},
      {"spline of ten knots: BasisMatrix(0, 4)", [] { return Text(Spline(10).BasisMatrix(0, 4)); }, "empty"},
      {"spline of ten knots: BasisMatrix(100000, 4)", [] { return Text(Spline(10).BasisMatrix(100000, 4)); }, "empty"},
      {"spline of ten knots: SegmentPenalty of segment 7",
       [] { return Text(Spline(10).SegmentPenalty(Eigen::Vector3d::Ones(), 7, 2)); }, "zero"},
      {"spline of ten knots: SegmentPenalty of segment -3",
       [] { return Text(Spline(10).SegmentPenalty(Eigen::Vector3d::Ones(), -3, 2)); }, "zero"},
      {"spline of ten knots: SegmentPenalty of order 2^30",
       [] { return Text(Spline(10).SegmentPenalty(Eigen::Vector3d::Ones(), 3, 1 << 30)); }, "zero"},
      {"spline of ten knots: PenaltyMatrixRange(-5, 4)",
       [] { return std::to_string(Spline(10).PenaltyMatrixRange(Eigen::Vector3d::Ones(), 2, -5, 4).rows()); }, "0"},
      {"spline of ten knots: PenaltyMatrixRange(0, 2^30)",
       [] { return std::to_string(Spline(10).PenaltyMatrixRange(Eigen::Vector3d::Ones(), 2, 0, 1 << 30).rows()); },
       "0"},
      {"spline of ten knots: Fit with a sample time that is not a number",
       [] {
         // The 40 times run from 2 to 6.68, inside the evaluable range 2 … 7, so entry 17 is the
         // one bad sample. The values are all 1 while the points are 2.5, so a point still at 2.5
         // shows that the refused fit wrote nothing to it.
         RegressionSpline s = Spline(10);
         std::vector<double> t;
         for (int i = 0; i < 40; ++i) t.push_back(2 + i * 0.12);
         t[17] = kNaN;
         const bool fitted = s.Fit(t, Eigen::Matrix3Xd::Ones(3, 40));
         return std::to_string(fitted) + " " + Text(s.Knots()[4].point);
       },
       "0 2.5 2.5 2.5"},
      {"Butterworth design of order 33", [] { return Design(33); }, "0 0 finite"},
      {"Butterworth design of order 34", [] { return Design(34); }, "-1 -1 empty"},
      {"Butterworth design of order 100000", [] { return Design(100000); }, "-1 -1 empty"},
      {"Butterworth numerators of order 33", [] { return Numerators(33); }, "low band 34"},
      {"Butterworth numerators of order 34", [] { return Numerators(34); }, "null null 0"},
      {"zero-phase filter of 65 coefficients",
       [] {
         // Only the leading coefficients are nonzero, so the filter itself would pass its input
         // through; what the row tests is the length of 65. The output is expected to stay empty.
         std::vector<double> a(65, 0.0), b(65, 0.0), x(1000, 1.0), y;
         a[0] = b[0] = 1;
         return std::to_string(ZeroPhaseFilter(b, a, x, y)) + " " + std::to_string(y.size());
       },
       "-1 0"},
      {"MaxElement of an empty list", [] { return std::to_string(MaxElement({})); }, "-1"},
      {"inertial statistic of a negative window and block",
       [] {
         // All samples are equal, so the expected bias is that same value however many of the 100
         // are averaged.
         InertialStatistic s(-5, -7);
         for (int i = 0; i < 100; ++i) s.Update(Eigen::Vector3d::Constant(0.01));
         return Text(s.GetBias());
       },
       "0.01 0.01 0.01"},
      {"inertial statistic of a window of 2^31 - 1",
       [] {
         // The same 100 samples are far fewer than this window, and here the expected bias is
         // zero.
         InertialStatistic s(std::numeric_limits<int32_t>::max(), 50);
         for (int i = 0; i < 100; ++i) s.Update(Eigen::Vector3d::Constant(0.01));
         return Text(s.GetBias());
       },
       "zero"},
  };
  // EXPECT_EQ does not stop at a mismatch, so the remaining rows still run, and the streamed input
  // text names the row that differs.
  for (const Row& row : rows) EXPECT_EQ(row.answer(), row.expected) << row.input;
}

}  // namespace
}  // namespace cvn
