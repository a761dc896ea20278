/*
 * Checks the Butterworth design functions from several independent sides: tabulated and
 * closed-form coefficients, hand-expanded polynomial products, and the frequency response that the
 * finished filters produce. The plain-array functions return memory that the caller must free, so
 * their results go through Take, which copies them into vectors for comparison with the Vec forms.
 * Response turns a numerator b and denominator a into a complex gain, which the magnitude and band
 * tests compare with theory. Refused input and failed allocation are tested as well, the latter in
 * child processes with a capped address space.
 */
#include "smoothing/butterworth.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <memory>

namespace cvn {
namespace {

struct DesignCase {
  const char* name;
  int order;
  // Cut-off as a fraction of Nyquist, so 0.5 is a quarter of the sample rate.
  double fcf;
  int pass;
  // Expected coefficients with the leading a[0] = 1 included, so order n gives n + 1 entries in
  // both vectors.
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
  // A braced list in a range-for needs one element type, so this compiles only while both design
  // functions keep the same signature.
  for (auto design : {ButterworthFilterDesign, ButterworthFilterDesignVec}) {
    for (const auto& c : cases) {
      std::vector<double> a, b;
      // A sample rate of 2.0 puts Nyquist at 1, which lets the fraction fcf be passed directly as
      // the cut-off frequency.
      ASSERT_EQ(design(c.order, 2.0, c.fcf, a, b, c.pass), 0) << c.name;
      // The sizes are asserted before the loops because the expected vectors are indexed by the
      // length of the returned ones.
      ASSERT_EQ(a.size(), c.a.size()) << c.name;
      ASSERT_EQ(b.size(), c.b.size()) << c.name;
      // The table is rounded to four decimals, hence the tolerance of 1e-4.
      for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], c.a[i], 1e-4) << c.name << " a" << i;
      for (size_t i = 0; i < b.size(); ++i) EXPECT_NEAR(b[i], c.b[i], 1e-4) << c.name << " b" << i;
    }
  }
}

// The analytic second-order low-pass: with K = tan(ωc/2) and
// D = 1 + √2·K + K², b = K²/D·(1, 2, 1) and a = (1, 2(K² − 1)/D,
// (1 − √2·K + K²)/D).
TEST(ButterworthTest, SecondOrderMatchesTheAnalyticDesign) {
  const double pi = 3.14159265358979323846;
  for (auto design : {ButterworthFilterDesign, ButterworthFilterDesignVec}) {
    for (double fcf : {0.0008, 0.02, 0.25, 0.5, 0.9}) {
      // For fcf = 0.5, k = tan(π/4) = 1 and d = 2 + √2 = 3.4142, so b0 starts with 1/3.4142 =
      // 0.2929 and a0 ends with 0.5858/3.4142 = 0.1716, the first row of the table above.
      const double k = std::tan(pi * fcf / 2), d = 1 + std::sqrt(2.0) * k + k * k;
      const std::vector<double> a0 = {1, 2 * (k * k - 1) / d, (1 - std::sqrt(2.0) * k + k * k) / d};
      const std::vector<double> b0 = {k * k / d, 2 * k * k / d, k * k / d};
      std::vector<double> a, b;
      // Rate 100 has its Nyquist frequency at 50, so the cut-off is fcf · 50.
      ASSERT_EQ(design(2, 100.0, fcf * 50.0, a, b, kButterworthLowPass), 0) << fcf;
      ASSERT_EQ(a.size(), 3u);
      ASSERT_EQ(b.size(), 3u);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(a[i], a0[i], 1e-12) << fcf << " a" << i;
        EXPECT_NEAR(b[i], b0[i], 1e-12) << fcf << " b" << i;
      }
    }
  }
}

// Takes ownership of an array from one of the plain functions and returns a copy; the unique_ptr
// frees it with std::free even if building the vector throws. The count must not exceed the
// array's length, as nothing here can check it. A null pointer gives an empty vector, so an
// unexpected refusal shows up as a failed comparison, not as a crash.
template <typename T>
std::vector<T> Take(T* p, size_t count) {
  const std::unique_ptr<T, decltype(&std::free)> owned(p, &std::free);
  return p ? std::vector<T>(p, p + count) : std::vector<T>();
}

// Both forms of the products against hand-expanded polynomials, complex
// values as (real, imaginary) pairs in the plain form.
TEST(ButterworthTest, ProductsInBothForms) {
  // (1 + x)(1 + 2x)(1 + i·x) = 1 + (3 + i)x + (2 + 3i)x² + 2i·x³.
  const ComplexList p = {{1, 0}, {2, 0}, {0, 1}};
  // The constant term 1 is not part of the result: three factors give three coefficients, those of
  // x, x² and x³.
  const ComplexList binomial = {{3, 1}, {2, 3}, {0, 2}};
  EXPECT_EQ(BinomialMultiplyVec(p), binomial);
  const std::vector<double> pairs = {1, 0, 2, 0, 0, 1};
  // Three complex coefficients are six doubles, which is the count Take needs.
  EXPECT_EQ(Take(BinomialMultiply(3, pairs.data()), 6), (std::vector<double>{3, 1, 2, 3, 0, 2}));

  // (1 + x + x²)(1 + 2x + 3x²) = 1 + 3x + 6x² + 5x³ + 3x⁴.
  const ComplexList b = {{1, 0}, {2, 0}}, c = {{1, 0}, {3, 0}};
  // Here b holds the x coefficients and c the x² coefficients. Two quadratic factors give degree
  // 4, so four coefficients remain without the leading 1, or eight doubles in the plain form
  // below.
  EXPECT_EQ(TrinomialMultiplyVec(b, c), (ComplexList{{3, 0}, {6, 0}, {5, 0}, {3, 0}}));
  const std::vector<double> bp = {1, 0, 2, 0}, cp = {1, 0, 3, 0};
  EXPECT_EQ(Take(TrinomialMultiply(2, bp.data(), cp.data()), 8), (std::vector<double>{3, 0, 6, 0, 5, 0, 3, 0}));
}

// The plain arrays hold what the growable forms hold, and both answer
// nothing for an order below 1.
TEST(ButterworthTest, PlainArraysMatchTheGrowableForms) {
  for (int n : {1, 2, 3, 4, 7}) {
    const size_t m = static_cast<size_t>(n);
    // EXPECT_EQ on vectors of double compares exactly, without tolerance. Reordering the
    // arithmetic in one form but not in the other can therefore fail this test even if both stay
    // accurate.
    EXPECT_EQ(Take(ButterworthDenominatorLowPass(n, 0.3), m + 1), ButterworthDenominatorLowPassVec(n, 0.3)) << n;
    EXPECT_EQ(Take(ButterworthDenominatorHighPass(n, 0.3), m + 1), ButterworthDenominatorHighPassVec(n, 0.3)) << n;
    // A band design has twice the order of its low-pass prototype, so its polynomials have 2n + 1
    // coefficients: 7 for n = 3.
    EXPECT_EQ(Take(ButterworthDenominatorBandPass(n, 0.2, 0.4), 2 * m + 1),
              ButterworthDenominatorBandPassVec(n, 0.2, 0.4)) << n;
    EXPECT_EQ(Take(ButterworthDenominatorBandStop(n, 0.2, 0.4), 2 * m + 1),
              ButterworthDenominatorBandStopVec(n, 0.2, 0.4)) << n;
    EXPECT_EQ(Take(ButterworthNumeratorLowPass(n), m + 1), ButterworthNumeratorLowPassVec(n)) << n;
    EXPECT_EQ(Take(ButterworthNumeratorHighPass(n), m + 1), ButterworthNumeratorHighPassVec(n)) << n;
    EXPECT_EQ(Take(ButterworthNumeratorBandPass(n), 2 * m + 1), ButterworthNumeratorBandPassVec(n)) << n;
    // The growable band-stop numerator is a deque of doubles, unlike the integer vectors of the
    // other numerators, so it is copied into a vector before the comparison.
    const std::deque<double> stop = ButterworthNumeratorBandStopVec(n, 0.2, 0.4);
    EXPECT_EQ(Take(ButterworthNumeratorBandStop(n, 0.2, 0.4), 2 * m + 1),
              std::vector<double>(stop.begin(), stop.end())) << n;
  }
  EXPECT_EQ(ButterworthNumeratorLowPassVec(6), (std::vector<int>{1, 6, 15, 20, 15, 6, 1}));
  for (int n : {0, -3}) {
    EXPECT_EQ(ButterworthDenominatorLowPass(n, 0.3), nullptr);
    EXPECT_EQ(ButterworthNumeratorLowPass(n), nullptr);
    EXPECT_EQ(ButterworthNumeratorBandStop(n, 0.2, 0.4), nullptr);
    EXPECT_TRUE(ButterworthDenominatorLowPassVec(n, 0.3).empty());
    EXPECT_TRUE(ButterworthNumeratorBandPassVec(n).empty());
    // The vectors start non-empty so that the checks below prove that a refusal clears them, not
    // merely that it leaves them alone.
    std::vector<double> a{7}, b{7};
    EXPECT_EQ(ButterworthFilterDesign(n, 100, 10, a, b, 0), -1);
    EXPECT_TRUE(a.empty() && b.empty());
    EXPECT_EQ(ButterworthFilterDesignVec(n, 100, 10, a, b, 0), -1);
  }
  // Cutoffs and sample rates that leave no cutoff between 0 and Nyquist.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With rate 100, a cut-off of 50 lies exactly on Nyquist and is already refused. The NaN rows
  // matter because comparisons with NaN are false: a test written as cutoff <= 0 || cutoff >=
  // nyquist would let NaN through.
  for (const auto& [rate, cutoff] : std::vector<std::pair<double, double>>{
           {0, 10}, {100, 0}, {100, -5}, {100, 50}, {100, 80}, {nan, 10}, {100, nan}, {-100, 10}}) {
    for (auto design : {ButterworthFilterDesign, ButterworthFilterDesignVec}) {
      std::vector<double> a{7}, b{7};
      EXPECT_EQ(design(2, rate, cutoff, a, b, 0), -1) << rate << " " << cutoff;
      EXPECT_TRUE(a.empty() && b.empty());
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// With the address space capped, the coefficients of a huge order cannot
// be allocated: the plain forms answer null, the growable one raises; the
// design refuses such an order before it allocates anything.
TEST(ButterworthDeathTest, AllocationFailureIsAnError) {
  // Must run inside EXPECT_EXIT, which executes it in a child process: it lowers the address-space
  // limit and then exits, and neither may happen to the test program itself. The exit code carries
  // the result, 0 when run returns true.
  const auto capped = [](auto run) {
    const rlim_t cap = rlim_t{1} << 30;
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
    std::exit(run() ? 0 : 1);
  };
  // An order of 2^27 needs 2^27 + 1 doubles of 8 bytes, just over the cap of 2^30 bytes, so this
  // allocation cannot succeed. The pattern "^$" also requires that the child prints nothing to
  // stderr.
  EXPECT_EXIT(capped([] { return ButterworthDenominatorLowPass(1 << 27, 0.2) == nullptr; }),
              ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(capped([] {
                try {
                  ButterworthDenominatorLowPassVec(1 << 27, 0.2);
                } catch (const std::bad_alloc&) {
                  return true;
                }
                return false;
              }),
              ::testing::ExitedWithCode(0), "^$");
  for (auto design : {ButterworthFilterDesign, ButterworthFilterDesignVec}) {
    EXPECT_EXIT(capped([design] {
                  std::vector<double> a, b;
                  return design(1 << 27, 100.0, 10.0, a, b, kButterworthLowPass) == -1 && a.empty() && b.empty();
                }),
                ::testing::ExitedWithCode(0), "^$");
  }
}
#endif

// Evaluates the transfer function at z = e^(iω), with omega in radians per sample, so π is
// Nyquist. At omega 0 it reduces to sum(b)/sum(a): the rounded half-Nyquist low-pass gives
// 1.1716/1.1716 = 1.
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
        // f is a multiple of the cut-off; f = 1 gives ratio 1 and an expected power of 1/2, which
        // is −3 dB for any order. The cap of 0.99 keeps omega below π, where tan(ω/2) has its
        // pole.
        const double omega = pi * std::min(fcf * f, 0.99);
        const double ratio = std::tan(omega / 2) / std::tan(pi * fcf / 2);
        const double expected = 1.0 / (1.0 + std::pow(ratio, 2 * order));
        // std::norm returns the squared magnitude, so it is compared with |H|² directly.
        EXPECT_NEAR(std::norm(Response(b, a, omega)), expected, 2e-5) << order << " " << fcf << " " << f;
      }
      std::vector<double> ha, hb;
      ASSERT_EQ(ButterworthFilterDesign(order, 500.0, fcf * 250.0, ha, hb, 1), 0);
      // The high-pass mirrors the low-pass: its unit gain is at Nyquist and its zero at frequency
      // 0.
      EXPECT_NEAR(std::abs(Response(hb, ha, pi)), 1.0, 1e-9);
      EXPECT_NEAR(std::abs(Response(hb, ha, 0)), 0.0, 1e-5);
    }
  }
}

TEST(ButterworthTest, NumeratorsAndUnknownPassType) {
  EXPECT_EQ(ButterworthNumeratorLowPassVec(4), (std::vector<int>{1, 4, 6, 4, 1}));
  EXPECT_EQ(ButterworthNumeratorHighPassVec(3), (std::vector<int>{1, -3, 3, -1}));
  EXPECT_EQ(ButterworthNumeratorBandPassVec(2), (std::vector<int>{1, 0, -2, 0, 1}));
  for (auto design : {ButterworthFilterDesign, ButterworthFilterDesignVec}) {
    std::vector<double> a{7}, b{7};
    // Order, rate and cut-off are acceptable here, so the refusal can come only from the pass type
    // 2.
    EXPECT_EQ(design(2, 100, 10, a, b, 2), -1);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
  }
}

// Band designs: unit gain at the band centre (band-pass) and at zero
// frequency (band-stop), zero at the other.
TEST(ButterworthTest, BandDesignsPassAndStopTheirBands) {
  const double pi = 3.14159265358979323846;
  const int n = 2;
  const double f1 = 0.2, f2 = 0.4;
  // The bilinear transform warps frequency, so the centre is not the midpoint of the edges. For
  // 0.2 and 0.4 the cosines are 0.5878 and 0.9511, their ratio is 0.618, and the centre is 0.905
  // rad, about 0.288 of Nyquist instead of 0.3.
  const double centre = 2 * std::acos(std::cos(pi * (f1 + f2) / 2) / std::cos(pi * (f2 - f1) / 2)) / 2;
  std::vector<double> bp;
  // The numerators come unscaled; without the scale factor the zeros would be right but the
  // pass-band gain would not be 1.
  for (int v : ButterworthNumeratorBandPassVec(n)) bp.push_back(v * ButterworthScaleBandPass(n, f1, f2));
  const std::vector<double> bpa = ButterworthDenominatorBandPassVec(n, f1, f2);
  EXPECT_NEAR(std::abs(Response(bp, bpa, centre)), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(Response(bp, bpa, 0)), 0.0, 1e-9);
  const std::deque<double> stop = ButterworthNumeratorBandStopVec(n, f1, f2);
  std::vector<double> bs(stop.begin(), stop.end());
  for (double& v : bs) v *= ButterworthScaleBandStop(n, f1, f2);
  const std::vector<double> bsa = ButterworthDenominatorBandStopVec(n, f1, f2);
  EXPECT_NEAR(std::abs(Response(bs, bsa, 0)), 1.0, 1e-9);
  EXPECT_NEAR(std::abs(Response(bs, bsa, centre)), 0.0, 1e-9);
}

}  // namespace
}  // namespace cvn
