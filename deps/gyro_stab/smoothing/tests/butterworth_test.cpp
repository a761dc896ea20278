#include "smoothing/butterworth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace cvn {
namespace {

struct DesignCase {
  const char* name;
  int order;
  double fcf;
  int pass;
  std::vector<double> a, b;
};

// Textbook second-order values (bilinear transform, pre-warped cut-off).
TEST(ButterworthTest, MatchesTextbookCoefficients) {
  const std::vector<DesignCase> cases = {
      {"low-pass at half Nyquist", 2, 0.5, 0, {1, 0, 0.1716}, {0.2929, 0.5858, 0.2929}},
      {"high-pass at half Nyquist", 2, 0.5, 1, {1, 0, 0.1716}, {0.2929, -0.5858, 0.2929}},
      {"low-pass at a tenth of Nyquist", 2, 0.1, 0, {1, -1.5610, 0.6414}, {0.0201, 0.0402, 0.0201}},
      {"third-order low-pass at half Nyquist", 3, 0.5, 0, {1, 0, 0.3333, 0}, {0.1667, 0.5, 0.5, 0.1667}},
  };
  for (const auto& c : cases) {
    std::vector<double> a, b;
    ASSERT_EQ(ButterworthFilterDesign(c.order, 2.0, c.fcf, a, b, c.pass), 0) << c.name;
    ASSERT_EQ(a.size(), c.a.size()) << c.name;
    ASSERT_EQ(b.size(), c.b.size()) << c.name;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], c.a[i], 1e-4) << c.name << " a" << i;
    for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.b[i], 1e-4) << c.name << " b" << i;
  }
}

std::complex<double> Response(const std::vector<double>& b, const std::vector<double>& a, double omega) {
  std::complex<double> num = 0, den = 0;
  for (size_t k = 0; k < b.size(); ++k) num += b[k] * std::polar(1.0, -omega * k);
  for (size_t k = 0; k < a.size(); ++k) den += a[k] * std::polar(1.0, -omega * k);
  return num / den;
}

// The defining properties: unit gain in the pass band, −3 dB at the cut-off,
// maximally flat magnitude |H|² = 1 / (1 + (tan(ω/2) / tan(ωc/2))^(2n)).
TEST(ButterworthTest, MagnitudeFollowsTheButterworthLaw) {
  const double pi = 3.14159265358979323846;
  for (int order : {2, 3, 4}) {
    for (double fcf : {0.001, 0.05, 0.3}) {
      std::vector<double> a, b;
      ASSERT_EQ(ButterworthFilterDesign(order, 500.0, fcf * 250.0, a, b, 0), 0);
      EXPECT_NEAR(std::abs(Response(b, a, 0)), 1.0, 1e-5) << "rounding grows as the cut-off falls";
      for (double f : {0.3, 1.0, 2.0}) {
        const double omega = pi * std::min(fcf * f, 0.99);
        const double ratio = std::tan(omega / 2) / std::tan(pi * fcf / 2);
        const double expected = 1.0 / (1.0 + std::pow(ratio, 2 * order));
        EXPECT_NEAR(std::norm(Response(b, a, omega)), expected, 2e-5) << order << " " << fcf << " " << f;
      }
      std::vector<double> ha, hb;
      ASSERT_EQ(ButterworthFilterDesign(order, 500.0, fcf * 250.0, ha, hb, 1), 0);
      EXPECT_NEAR(std::abs(Response(hb, ha, pi)), 1.0, 1e-9);
      EXPECT_NEAR(std::abs(Response(hb, ha, 0)), 0.0, 1e-5);
    }
  }
}

TEST(ButterworthTest, NumeratorsAndUnknownPassType) {
  EXPECT_EQ(ButterworthNumeratorLowPass(4), (std::vector<int>{1, 4, 6, 4, 1}));
  EXPECT_EQ(ButterworthNumeratorHighPass(3), (std::vector<int>{1, -3, 3, -1}));
  EXPECT_EQ(ButterworthNumeratorBandPass(2), (std::vector<int>{1, 0, -2, 0, 1}));
  std::vector<double> a{7}, b{7};
  EXPECT_EQ(ButterworthFilterDesign(2, 100, 10, a, b, 2), -1);
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
}

// Band designs: unit gain at the band centre (band-pass) and at zero
// frequency (band-stop), zero at the other.
TEST(ButterworthTest, BandDesignsPassAndStopTheirBands) {
  const double pi = 3.14159265358979323846;
  const int n = 2;
  const double f1 = 0.2, f2 = 0.4;
  const double centre = 2 * std::acos(std::cos(pi * (f1 + f2) / 2) / std::cos(pi * (f2 - f1) / 2)) / 2;
  std::vector<double> bp;
  for (int v : ButterworthNumeratorBandPass(n)) bp.push_back(v * ButterworthScaleBandPass(n, f1, f2));
  const std::vector<double> bpa = ButterworthDenominatorBandPass(n, f1, f2);
  EXPECT_NEAR(std::abs(Response(bp, bpa, centre)), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(Response(bp, bpa, 0)), 0.0, 1e-9);
  std::vector<double> bs = ButterworthNumeratorBandStop(n, f1, f2);
  for (double& v : bs) v *= ButterworthScaleBandStop(n, f1, f2);
  const std::vector<double> bsa = ButterworthDenominatorBandStop(n, f1, f2);
  EXPECT_NEAR(std::abs(Response(bs, bsa, 0)), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(Response(bs, bsa, centre)), 0.0, 1e-9);
}

}  // namespace
}  // namespace cvn
