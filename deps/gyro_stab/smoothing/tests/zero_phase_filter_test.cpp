/*
 * Tests the recursive filters against references computed independently: the transfer function's
 * gain, the difference equation written out, and constants whose answer is known. Coefficients
 * come mostly from ButterworthFilterDesign, which fills a before b, while the filters take b
 * first. The remaining tests pin down the length limit, the error codes and the index helpers.
 */
#include "smoothing/zero_phase_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "smoothing/butterworth.h"

namespace cvn {
namespace {

const double kPi = 3.14159265358979323846;

std::vector<double> Sine(size_t n, double omega, double phase) {
  std::vector<double> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = std::sin(omega * i + phase);
  return x;
}

// Magnitude of the transfer function at omega radians per sample: both coefficient lists are
// evaluated as polynomials in e^(-i·omega) and divided.
double Gain(const std::vector<double>& b, const std::vector<double>& a, double omega) {
  std::complex<double> num = 0, den = 0;
  for (size_t k = 0; k < b.size(); ++k) num += b[k] * std::polar(1.0, -omega * k);
  for (size_t k = 0; k < a.size(); ++k) den += a[k] * std::polar(1.0, -omega * k);
  return std::abs(num / den);
}

// Forward and backward: a sinusoid comes back in phase, scaled by |H|².
TEST(ZeroPhaseFilterTest, SinusoidKeepsItsPhaseAndGetsSquaredGain) {
  std::vector<double> a, b;
  ASSERT_EQ(ButterworthFilterDesign(2, 100.0, 5.0, a, b, 0), 0);
  for (double freq : {2.0, 5.0, 12.0}) {
    const double omega = 2 * kPi * freq / 100.0;
    const std::vector<double> x = Sine(4000, omega, 0.3);
    std::vector<double> y;
    ASSERT_EQ(ZeroPhaseFilter(b, a, x, y), 0);
    ASSERT_EQ(y.size(), x.size());
    const double g = Gain(b, a, omega);
    // Only the middle of the signal is compared, because near the ends the reflected padding is
    // not the continued sinusoid and leaves a transient.
    for (size_t i = 1000; i < 3000; i += 37) EXPECT_NEAR(y[i], g * g * x[i], 1e-6) << freq << " at " << i;
  }
}

// A causal pass delays; the reference is the recursion written out.
TEST(ZeroPhaseFilterTest, CausalPassIsTheDifferenceEquation) {
  std::vector<double> a, b;
  ASSERT_EQ(ButterworthFilterDesign(3, 50.0, 4.0, a, b, 0), 0);
  const std::vector<double> x = Sine(200, 0.7, 0.1);
  std::vector<double> ref(x.size(), 0.0);
  // Terms before the first sample are left out, which equals starting from a zero state. The call
  // below gets the same start by passing an empty zi.
  for (size_t i = 0; i < x.size(); ++i) {
    for (size_t k = 0; k < b.size() && k <= i; ++k) ref[i] += b[k] * x[i - k];
    for (size_t k = 1; k < a.size() && k <= i; ++k) ref[i] -= a[k] * ref[i - k];
  }
  // Copies are passed because CausalFilter normalises and pads its coefficient arguments in place.
  std::vector<double> bb = b, aa = a, y, zi;
  ASSERT_EQ(CausalFilter(bb, aa, x, y, zi), 0);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], ref[i], 1e-12) << i;
  EXPECT_EQ(zi.size(), 3u);
}

TEST(ZeroPhaseFilterTest, ConstantsAndTheThreeChannelForm) {
  std::vector<double> a, b, ha, hb;
  ASSERT_EQ(ButterworthFilterDesign(2, 500.0, 0.02, a, b, 0), 0);
  ASSERT_EQ(ButterworthFilterDesign(4, 30.0, 0.05, ha, hb, 1), 0);
  Eigen::Matrix3Xd x(3, 50);
  // Odd reflection of a constant c gives 2c − c = c, and each pass starts in the steady state, so
  // no start-up transient should show even in 50 samples.
  for (int i = 0; i < 50; ++i) x.col(i) = Eigen::Vector3d(0.2, -1.0, 3.5);
  Eigen::Matrix3Xd y;
  ASSERT_EQ(ZeroPhaseFilter(b, a, x, y), 0);
  EXPECT_LT((y - x).cwiseAbs().maxCoeff(), 1e-7) << "a low-pass passes a constant";
  ASSERT_EQ(ZeroPhaseFilter(hb, ha, x, y), 0);
  EXPECT_LT(y.cwiseAbs().maxCoeff(), 1e-6) << "a high-pass removes it";

  // Rows are filtered like single channels, in place.
  Eigen::Matrix3Xd m(3, 300);
  std::vector<std::vector<double>> rows(3);
  for (int r = 0; r < 3; ++r) {
    rows[r] = Sine(300, 0.05 * (r + 1), r);
    for (int i = 0; i < 300; ++i) m(r, i) = rows[r][i];
  }
  // Input and output are the same matrix here; the filter works on its own extended copy and
  // assigns the result last.
  ASSERT_EQ(ZeroPhaseFilter(b, a, m, m), 0);
  for (int r = 0; r < 3; ++r) {
    std::vector<double> y1;
    ASSERT_EQ(ZeroPhaseFilter(b, a, rows[r], y1), 0);
    for (int i = 0; i < 300; ++i) EXPECT_DOUBLE_EQ(m(r, i), y1[i]);
  }
}

TEST(ZeroPhaseFilterTest, ShortSignalsAndRejectedCoefficients) {
  std::vector<double> a, b;
  ASSERT_EQ(ButterworthFilterDesign(2, 100.0, 5.0, a, b, 0), 0);
  // Three coefficients need a padding of 3·(3 − 1) = 6 samples, and the signal must be longer than
  // that: 6 samples fail and leave the 42 in place, 7 pass.
  std::vector<double> y{42};
  EXPECT_EQ(ZeroPhaseFilter(b, a, std::vector<double>(6, 1.0), y), -1);
  EXPECT_EQ(y, std::vector<double>{42});
  EXPECT_EQ(ZeroPhaseFilter(b, a, std::vector<double>(7, 1.0), y), 0);
  EXPECT_EQ(y.size(), 7u);

  const std::vector<double> x(20, 1.0);
  // ZeroPhaseFilter reports a failed forward pass as −2 whatever the cause; CausalFilter below
  // tells the three causes apart.
  for (const auto& bad : {std::vector<double>{}, std::vector<double>{0, 0, 0}, std::vector<double>{0, 1}}) {
    EXPECT_EQ(ZeroPhaseFilter({1, 0, 0}, bad, x, y), -2);
  }
  std::vector<double> bb{1}, aa, z;
  EXPECT_EQ(CausalFilter(bb, aa, x, y, z), -1);
  aa = {0, 0, 0};
  EXPECT_EQ(CausalFilter(bb, aa, x, y, z), -2);
  aa = {0, 1};
  EXPECT_EQ(CausalFilter(bb, aa, x, y, z), -3);

  std::vector<double> identity;
  // The trailing zeros matter: coefficient lists shorter than two entries are rejected, so a plain
  // {1} would not do.
  ASSERT_EQ(ZeroPhaseFilter({1, 0}, {1, 0}, Sine(10, 1.0, 0), identity), 0);
  const std::vector<double> ref = Sine(10, 1.0, 0);
  for (size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(identity[i], ref[i], 1e-15);
}

TEST(ZeroPhaseFilterTest, IndexHelpers) {
  std::vector<int32_t> list;
  // The end of a range is inclusive, so 3 to 2 is empty while 0 to 2 gives three entries.
  AppendIndexRange(list, 3, 2);
  EXPECT_TRUE(list.empty());
  AppendIndexRange(list, 0, 2);
  AppendIndexRepeat(list, 7, 2);
  EXPECT_EQ(list, (std::vector<int32_t>{0, 1, 2, 7, 7}));
  EXPECT_EQ(MaxElement(list), 7);
  EXPECT_EQ(ReversedSlice(std::vector<double>{0, 1, 2, 3}, 2, 1), (std::vector<double>{2, 1}));
}

}  // namespace
}  // namespace cvn
