// Knot edits against a spline built afresh on the edited knots, and the
// curve's integral against the linear function it reproduces.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "smoothing/regression_spline.h"

namespace cvn {
namespace {

RegressionSpline Built(const std::vector<double>& t, const std::vector<Eigen::Vector3d>& p) {
  RegressionSpline s;
  s.Init(t, p);
  return s;
}

std::vector<double> Times(const RegressionSpline& s) {
  std::vector<double> t;
  for (const auto& k : s.Knots()) t.push_back(k.t);
  return t;
}

std::vector<Eigen::Vector3d> Points(const RegressionSpline& s) {
  std::vector<Eigen::Vector3d> p;
  for (const auto& k : s.Knots()) p.push_back(k.point);
  return p;
}

// The edited spline's curve and evaluable bases are those of a spline built
// on its knots and points from scratch.
void ExpectAsBuilt(const RegressionSpline& edited) {
  // Init works from the edited times and points alone, so anything an edit failed to update shows
  // up as a difference from this spline.
  const RegressionSpline fresh = Built(Times(edited), Points(edited));
  const auto& k = edited.Knots();
  const int32_t n = static_cast<int32_t>(k.size());
  // For ten knots this checks intervals 2 to 6, which cover the times from knot 2 to knot 7, the
  // same span that the loop below samples.
  for (int32_t d = 2; d <= n - 4; ++d) {
    EXPECT_TRUE(k[d].basis.isApprox(fresh.Knots()[d].basis, 1e-12)) << "interval " << d;
  }
  for (double x = k[2].t; x < k[n - 3].t; x += 0.05) {
    EXPECT_LT((edited.Evaluate(x) - fresh.Evaluate(x)).norm(), 1e-12) << x;
  }
}

TEST(RegressionSplineKnotsTest, EditsKeepEveryBasisAsBuilt) {
  // The spacing is uneven on purpose for this check: with uniform knots neighbouring intervals
  // share the same basis shape, and one left stale by an edit could go unnoticed.
  const std::vector<double> t = {0, 0.5, 1.7, 2.0, 3.1, 4.0, 4.2, 5.5, 6.0, 7.4};
  std::vector<Eigen::Vector3d> p;
  for (size_t i = 0; i < t.size(); ++i) p.emplace_back(std::sin(i), std::cos(1.3 * i), 0.1 * i * i);
  struct Edit {
    const char* name;
    std::function<void(RegressionSpline&)> apply;
    // Knot count expected after the edit. SetPointAt shows both outcomes: 4.15 is within 0.15 of
    // the knot at 4.2 and reuses it, while 2.6 is 0.5 from its nearest knot, 3.1, and adds one.
    size_t knots;
  };
  const Edit edits[] = {
      {"add inside", [](auto& s) { s.AddKnot(3.5, {1, 2, 3}); }, 11},
      {"add near the start", [](auto& s) { s.AddKnot(0.2, {1, 2, 3}); }, 11},
      {"add in the tail", [](auto& s) { s.AddKnot(5.7, {1, 2, 3}); }, 11},
      {"add after the end", [](auto& s) { s.AddKnot(9.0, {1, 2, 3}); }, 11},
      {"move between neighbours", [](auto& s) { s.MoveKnot(4, 3.9); }, 10},
      {"move the first knot", [](auto& s) { s.MoveKnot(0, -1.0); }, 10},
      {"set a point near a knot", [](auto& s) { s.SetPointAt(4.15, {5, 5, 5}, 0.15); }, 10},
      {"set a point between knots", [](auto& s) { s.SetPointAt(2.6, {5, 5, 5}, 0.15); }, 11},
      {"set a control point", [](auto& s) { s.SetControlPoint(5, {9, 9, 9}); }, 10},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    RegressionSpline s = Built(t, p);
    e.apply(s);
    EXPECT_EQ(s.Knots().size(), e.knots);
    const std::vector<double> times = Times(s);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    ExpectAsBuilt(s);
  }
  RegressionSpline s = Built(t, p);
  s.SetPointAt(4.15, {5, 5, 5}, 0.15);
  EXPECT_EQ(s.Knots()[6].t, 4.15);  // the nearer knot, 4.2, moved onto the point
  EXPECT_EQ(s.Knots()[6].point, Eigen::Vector3d(5, 5, 5));
  s.AddKnot(3.5, {1, 2, 3});
  // The new knot goes between 3.1 at index 4 and 4.0, so it takes index 5 and shifts the later
  // ones up.
  EXPECT_EQ(s.Knots()[5].t, 3.5);
  EXPECT_EQ(s.Knots()[5].weight, 1.0);

  // A knot is not moved past a neighbour.
  for (double x : {2.9, 4.3}) {
    // Knot 5 is at 4.0 between 3.1 and 4.2, so 2.9 and 4.3 each cross one neighbour. The move is
    // refused outright, not clamped: the times must stay exactly equal.
    RegressionSpline still = Built(t, p);
    still.MoveKnot(5, x);
    EXPECT_EQ(Times(still), t) << x;
  }
}

// On uniform knots the points p_k = k − 0.5 (the knot averages) give C(x) = x.
TEST(RegressionSplineKnotsTest, IntegralOfTheReproducedLine) {
  std::vector<double> t;
  std::vector<Eigen::Vector3d> p;
  for (int k = 0; k < 10; ++k) {
    t.push_back(k);
    p.emplace_back(k - 0.5, 2 * (k - 0.5), 1);
  }
  const RegressionSpline s = Built(t, p);
  // Exact integral of (x, 2x, 1) from a to b; for 2 to 7 it is (22.5, 45, 5).
  const auto line = [](double a, double b) { return Eigen::Vector3d((b * b - a * a) / 2, b * b - a * a, b - a); };
  // The last two ranges reach beyond the span from knot 2 to knot 7, and the integral must still
  // follow the line there. The range from 4 to 4 must give zero.
  for (auto [a, b] : {std::pair{2.0, 7.0}, {2.3, 6.7}, {3.25, 3.75}, {4.0, 4.0}, {0.5, 9.0}, {-1.0, 2.5}}) {
    EXPECT_LT((s.Integrate(a, b) - line(a, b)).norm(), 1e-12) << a << " " << b;
    // Swapping the limits must flip the sign.
    EXPECT_LT((s.Integrate(b, a) + line(a, b)).norm(), 1e-12) << a << " " << b;
  }
  // The pair is the fraction within the interval and then the interval's index.
  EXPECT_EQ(s.LocalParameter(3.25), std::make_pair(0.25, 3));
  // The counts here equal the intervals touched plus two: 2.5 to 4.5 touches intervals 2, 3 and 4,
  // giving 5, and 3.0 to 3.5 touches one, giving 3.
  EXPECT_EQ(s.SpanBlocks(2.5, 4.5), 5);
  EXPECT_EQ(s.SpanBlocks(3.0, 3.5), 3);
  EXPECT_EQ(s.SpanBlocks(-5.0, 50.0), 7);  // every variable block
}

TEST(RegressionSplineKnotsTest, DumpWritesTimeAndPointPerKnot) {
  std::vector<double> t;
  std::vector<Eigen::Vector3d> p;
  for (int k = 0; k < 6; ++k) {
    t.push_back(0.25 * k);
    p.emplace_back(k, -0.5 * k, k / 3.0);
  }
  // In the stream's default notation: six significant digits.
  const auto printed = [](double v) {
    // Printing and reading back gives the value the file can hold: 5/3 becomes 1.66667. The times
    // and the x and y values fit in six digits and are compared unrounded.
    std::ostringstream text;
    text << v;
    return std::stod(text.str());
  };
  const RegressionSpline s = Built(t, p);
  const std::string path = std::string(SALVORA_TEST_TMP) + "/spline-knots.txt";
  ASSERT_TRUE(s.DumpKnots(path));
  std::ifstream in(path);
  for (int k = 0; k < 6; ++k) {
    double time, x, y, z;
    ASSERT_TRUE(in >> time >> x >> y >> z) << k;
    EXPECT_EQ(time, t[k]);
    EXPECT_EQ(Eigen::Vector3d(x, y, z), Eigen::Vector3d(p[k].x(), p[k].y(), printed(p[k].z())));
  }
  double extra;
  // A further read must fail, which proves that the file ends after the sixth knot.
  EXPECT_FALSE(in >> extra);
  EXPECT_FALSE(s.DumpKnots(std::string(SALVORA_TEST_TMP) + "/no-such-folder/knots.txt"));
}

}  // namespace
}  // namespace cvn
