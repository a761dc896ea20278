/*
 * Computes the coefficients of digital Butterworth filters of order n for cutoffs given as
 * fractions of the Nyquist rate. A denominator starts from pole angles, which become one factor
 * per pole, are multiplied out into a complex polynomial and reduced to its real parts; numerators
 * are integer binomials, or doubles for band-stop, and a separate scale sets the gain. The pieces
 * come in two forms over the same helpers: plain arrays from calloc, which the caller must release
 * with std::free and which are null on failure, and containers. The two design functions at the
 * end combine them for low-pass and high-pass only.
 */
#include "smoothing/butterworth.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace cvn {
namespace {

constexpr double kPi = 3.14159265358979323846;
// The largest order whose binomial numerator fits 32-bit integers
// (C(33, 16) < 2³¹ < C(34, 17)); above it the coefficients are not the
// design's.
constexpr int kMaxOrder = 33;

using Complex = std::complex<double>;

// Angles lie strictly between 0 and π and mirror each other: index n − 1 − k gives π minus the
// angle of k, and an odd n has π/2 in the middle. That pairing is what makes the multiplied-out
// polynomials real. For n = 2 they are π/4 and 3π/4.
double PoleAngle(int k, int n) { return kPi * (2.0 * k + 1.0) / (2.0 * n); }

// Complex arrays as (real, imaginary) pairs of doubles, the layout that
// std::complex<double> arrays share.
Complex At(const double* a, size_t i) { return {a[2 * i], a[2 * i + 1]}; }
void Set(double* a, size_t i, Complex v) {
  a[2 * i] = v.real();
  a[2 * i + 1] = v.imag();
}
void AddTo(double* a, size_t i, Complex v) { Set(a, i, At(a, i) + v); }
// The standard guarantees that an array of std::complex<double> can be read as consecutive real
// and imaginary doubles, so this cast is well defined.
double* Pairs(ComplexList& list) { return reinterpret_cast<double*>(list.data()); }
const double* Pairs(const ComplexList& list) { return reinterpret_cast<const double*>(list.data()); }

// The arrays come from calloc, so they must go back through std::free; the default delete[] of
// unique_ptr would be undefined behaviour here.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Plain = std::unique_ptr<T[], FreeDeleter>;

// Zeroed plain array of count values; null for a count below 1 or when
// the allocation fails.
template <typename T>
T* Allocate(long long count) {
  // The count is 64-bit so that callers can form 2n, 4n or 2n + 1 from an int without overflow.
  // The zero fill matters too, as several helpers add into the array or leave entries unwritten.
  if (count < 1) return nullptr;
  return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

// r (n zeros on entry) receives the coefficients of x¹ … xⁿ.
void Binomial(size_t n, const double* p, double* r) {
  // Multiplies out ∏(1 + pᵢx) in place, with the constant 1 left implicit. Index j runs downward
  // so that r[j − 1] still holds the previous round's value; upward, a factor would be applied
  // repeatedly. For p = {2, 3} the result is {5, 6}, that is 1 + 5x + 6x².
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i; j >= 1; --j) AddTo(r, j, At(p, i) * At(r, j - 1));
    AddTo(r, 0, At(p, i));
  }
}

// r (2n zeros on entry) receives the coefficients of x¹ … x²ⁿ. Each update
// reads lower coefficients that this round has not yet changed.
void Trinomial(size_t n, const double* b, const double* c, double* r) {
  // Without this return an empty product would write its first two entries into an array of length
  // 0.
  if (n == 0) return;
  Set(r, 0, At(b, 0));
  Set(r, 1, At(c, 0));
  // Round i multiplies by 1 + bᵢx + cᵢx², from the highest power down. For (1 + x + 2x²)(1 + 3x +
  // 4x²), r starts as {1, 2}, then gets 8, 10, 9 and 4 from the top, leaving {4, 9, 10, 8}.
  for (size_t i = 1; i < n; ++i) {
    AddTo(r, 2 * i + 1, At(c, i) * At(r, 2 * i - 1));
    for (size_t j = 2 * i; j >= 2; --j) AddTo(r, j, At(b, i) * At(r, j - 1) + At(c, i) * At(r, j - 2));
    AddTo(r, 1, At(b, i) * At(r, 0) + At(c, i));
    AddTo(r, 0, At(b, i));
  }
}

void LowPassPoles(int n, double fcf, double* p) {
  const double theta = kPi * fcf, st = std::sin(theta), ct = std::cos(theta);
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double ak = 1.0 + st * std::sin(phi);
    // Stores the negated pole, because the factor is 1 + p·z⁻¹. With s = sin θ · sin φ the squared
    // magnitude is (1 − s)/(1 + s), below 1 for a cutoff fraction between 0 and 1, so the filter
    // is stable.
    Set(p, static_cast<size_t>(k), {-ct / ak, -st * std::cos(phi) / ak});
  }
}

// The band-stop design is the band-pass one with the imaginary parts negated.
void BandPoles(int n, double f1f, double f2f, double imagSign, double* b, double* c) {
  const double cp = std::cos(kPi * (f2f + f1f) / 2.0);
  const double theta = kPi * (f2f - f1f) / 2.0;
  const double st = std::sin(theta), ct = std::cos(theta);
  const double s2t = 2.0 * st * ct, c2t = 2.0 * ct * ct - 1.0;
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double ak = 1.0 + s2t * std::sin(phi);
    Set(c, static_cast<size_t>(k), {c2t / ak, imagSign * s2t * std::cos(phi) / ak});
    Set(b, static_cast<size_t>(k),
        {-2.0 * cp * (ct + st * std::sin(phi)) / ak, -imagSign * 2.0 * cp * st * std::cos(phi) / ak});
  }
}

// out: 1, then the real parts of the m complex coefficients r.
void OneThenRealParts(const double* r, size_t m, double* out) {
  out[0] = 1.0;
  // The imaginary parts cancel between mirrored poles up to rounding, so dropping them loses
  // nothing. out needs m + 1 entries.
  for (size_t j = 0; j < m; ++j) out[j + 1] = r[2 * j];
}

// The binomial coefficients of order n ≥ 1 into n + 1 entries.
void BinomialCoefficients(int n, int* c) {
  c[0] = 1;
  c[1] = n;
  for (int i = 2; i <= n / 2; ++i) {
    // C(n, i) = C(n, i − 1) · (n − i + 1) / i, where the division is always exact. The product is
    // taken in 64 bits because it can exceed 32 bits before dividing even when the quotient fits.
    // For n = 4, i = 2 it is 3 · 4 / 2 = 6.
    c[i] = static_cast<int>(static_cast<long long>(n - i + 1) * c[i - 1] / i);
    c[n - i] = c[i];
  }
  c[n - 1] = n;
  c[n] = 1;
}

// Turns the coefficients of (1 + x)ⁿ into those of (1 − x)ⁿ, which puts the zeros at zero
// frequency.
void NegateOdd(int n, int* c) {
  for (int i = 1; i <= n; i += 2) c[i] = -c[i];
}

// The high-pass numerator h (n + 1 entries) on the even positions of 2n + 1.
void SpreadEven(int n, const int* h, int* c) {
  // Replaces x by x², giving (1 − x²)ⁿ: {1, −2, 1} becomes {1, 0, −2, 0, 1}. The odd positions are
  // not written, so c must arrive zeroed.
  for (int i = 0; i <= n; ++i) c[2 * i] = h[i];
}

// c: 2n + 1 zeros on entry.
void BandStopNumerator(int n, double f1f, double f2f, double* c) {
  // Builds (1 + αx + x²)ⁿ, whose zeros lie on the unit circle at the notch frequency. Like the
  // products above, it updates from the top down so that lower entries are still those of the
  // previous power.
  const double alpha = -2.0 * std::cos(kPi * (f2f + f1f) / 2.0) / std::cos(kPi * (f2f - f1f) / 2.0);
  c[0] = 1.0;
  c[1] = alpha;
  c[2] = 1.0;
  for (int i = 1; i < n; ++i) {
    c[2 * i + 2] += c[2 * i];
    for (int j = 2 * i; j >= 2; --j) c[j + 1] += alpha * c[j] + c[j - 1];
    c[2] += alpha * c[1] + 1.0;
    c[1] += alpha;
  }
}

double PoleProduct(int n, double omega) {
  double s = 1.0;
  for (int k = 0; k < n / 2; ++k) s *= 1.0 + std::sin(omega) * std::sin(PoleAngle(k, n));
  // Mirrored poles share one factor, so half the angles are enough. The middle pole of an odd
  // order has no partner and contributes the square root of 1 + sin ω, which is sin(ω/2) +
  // cos(ω/2).
  if (n % 2) s *= std::sin(omega / 2.0) + std::cos(omega / 2.0);
  return s;
}

double BandScale(int n, double g) {
  double re = 1.0, im = 0.0;
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double u = g + std::sin(phi), v = std::cos(phi);
    // Multiplies re + i·im by u − i·v with three multiplications instead of four. Both new parts
    // come from a, b and c, which are computed before re or im is overwritten. After the last
    // angle the imaginary part has cancelled, so the real part alone gives the scale.
    const double a = (re + im) * (u - v), b = re * u, c = -im * v;
    re = b - c;
    im = a - b - c;
  }
  return 1.0 / re;
}

double* BandDenominator(int n, double f1f, double f2f, double imagSign) {
  if (n < 1) return nullptr;
  Plain<double> b(Allocate<double>(2LL * n)), c(Allocate<double>(2LL * n));
  if (!b || !c) return nullptr;
  BandPoles(n, f1f, f2f, imagSign, b.get(), c.get());
  Plain<double> r(TrinomialMultiply(n, b.get(), c.get()));
  // The n quadratic factors give 2n coefficients, plus one entry for the leading 1. The
  // temporaries are freed on every path; out passes to the caller.
  double* out = r ? Allocate<double>(2LL * n + 1) : nullptr;
  if (out) OneThenRealParts(r.get(), 2 * static_cast<size_t>(n), out);
  return out;
}

std::vector<double> BandDenominatorVec(int n, double f1f, double f2f, double imagSign) {
  if (n < 1) return {};
  ComplexList b(static_cast<size_t>(n)), c(static_cast<size_t>(n));
  BandPoles(n, f1f, f2f, imagSign, Pairs(b), Pairs(c));
  const ComplexList r = TrinomialMultiplyVec(b, c);
  std::vector<double> out(r.size() + 1);
  OneThenRealParts(Pairs(r), r.size(), out.data());
  return out;
}

// a = d (n + 1 values), b = c·s.
void Assign(const double* d, const int* c, double s, int n, std::vector<double>& a, std::vector<double>& b) {
  a.assign(d, d + n + 1);
  b.resize(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) b[static_cast<size_t>(i)] = c[i] * s;
}

// The cutoff as a fraction of the Nyquist rate for a design of order n, or 0
// when no design exists: another pass type, an order below 1 or above
// kMaxOrder, or a cutoff that is not strictly between 0 and half the sample
// rate (NaN included).
double DesignFraction(int n, double sampleRate, double cutoff, int passType) {
  if (passType != kButterworthLowPass && passType != kButterworthHighPass) return 0;
  if (n < 1 || n > kMaxOrder) return 0;
  // A cutoff of 50 at a sample rate of 200 gives 0.5. A valid fraction is strictly positive, which
  // leaves 0 free to mean that no design exists; NaN fails both comparisons and ends there too.
  const double fcf = 2.0 * cutoff / sampleRate;
  return fcf > 0 && fcf < 1 ? fcf : 0;
}

}  // namespace

double* BinomialMultiply(int n, const double* p) {
  double* r = Allocate<double>(2LL * n);
  if (r) Binomial(static_cast<size_t>(n), p, r);
  return r;
}

ComplexList BinomialMultiplyVec(const ComplexList& p) {
  ComplexList r(p.size());
  Binomial(p.size(), Pairs(p), Pairs(r));
  return r;
}

double* TrinomialMultiply(int n, const double* b, const double* c) {
  double* r = Allocate<double>(4LL * n);
  if (r) Trinomial(static_cast<size_t>(n), b, c, r);
  return r;
}

ComplexList TrinomialMultiplyVec(const ComplexList& b, const ComplexList& c) {
  // The length is taken from b alone, so c must hold at least as many values.
  ComplexList r(2 * b.size());
  Trinomial(b.size(), Pairs(b), Pairs(c), Pairs(r));
  return r;
}

double* ButterworthDenominatorLowPass(int n, double fcf) {
  if (n < 1) return nullptr;
  Plain<double> p(Allocate<double>(2LL * n));
  if (!p) return nullptr;
  LowPassPoles(n, fcf, p.get());
  Plain<double> r(BinomialMultiply(n, p.get()));
  double* out = r ? Allocate<double>(n + 1LL) : nullptr;
  if (out) OneThenRealParts(r.get(), static_cast<size_t>(n), out);
  return out;
}

// The poles depend on the cutoff and not on the pass type; high-pass differs in its numerator and
// scale.
double* ButterworthDenominatorHighPass(int n, double fcf) { return ButterworthDenominatorLowPass(n, fcf); }

double* ButterworthDenominatorBandPass(int n, double f1f, double f2f) { return BandDenominator(n, f1f, f2f, 1.0); }

double* ButterworthDenominatorBandStop(int n, double f1f, double f2f) { return BandDenominator(n, f1f, f2f, -1.0); }

std::vector<double> ButterworthDenominatorLowPassVec(int n, double fcf) {
  if (n < 1) return {};
  ComplexList p(static_cast<size_t>(n));
  LowPassPoles(n, fcf, Pairs(p));
  const ComplexList r = BinomialMultiplyVec(p);
  std::vector<double> out(r.size() + 1);
  OneThenRealParts(Pairs(r), r.size(), out.data());
  return out;
}

std::vector<double> ButterworthDenominatorHighPassVec(int n, double fcf) {
  return ButterworthDenominatorLowPassVec(n, fcf);
}

std::vector<double> ButterworthDenominatorBandPassVec(int n, double f1f, double f2f) {
  return BandDenominatorVec(n, f1f, f2f, 1.0);
}

std::vector<double> ButterworthDenominatorBandStopVec(int n, double f1f, double f2f) {
  return BandDenominatorVec(n, f1f, f2f, -1.0);
}

int* ButterworthNumeratorLowPass(int n) {
  if (n < 1 || n > kMaxOrder) return nullptr;
  int* c = Allocate<int>(n + 1LL);
  if (c) BinomialCoefficients(n, c);
  return c;
}

int* ButterworthNumeratorHighPass(int n) {
  int* c = ButterworthNumeratorLowPass(n);
  if (c) NegateOdd(n, c);
  return c;
}

int* ButterworthNumeratorBandPass(int n) {
  if (n < 1 || n > kMaxOrder) return nullptr;
  Plain<int> h(ButterworthNumeratorHighPass(n));
  int* c = h ? Allocate<int>(2LL * n + 1) : nullptr;
  if (c) SpreadEven(n, h.get(), c);
  return c;
}

double* ButterworthNumeratorBandStop(int n, double f1f, double f2f) {
  if (n < 1) return nullptr;
  double* c = Allocate<double>(2LL * n + 1);
  if (c) BandStopNumerator(n, f1f, f2f, c);
  return c;
}

std::vector<int> ButterworthNumeratorLowPassVec(int n) {
  if (n < 1 || n > kMaxOrder) return {};
  std::vector<int> c(static_cast<size_t>(n) + 1);
  BinomialCoefficients(n, c.data());
  return c;
}

std::vector<int> ButterworthNumeratorHighPassVec(int n) {
  std::vector<int> c = ButterworthNumeratorLowPassVec(n);
  // An order out of range leaves c empty, and NegateOdd would index into it.
  if (!c.empty()) NegateOdd(n, c.data());
  return c;
}

std::vector<int> ButterworthNumeratorBandPassVec(int n) {
  if (n < 1 || n > kMaxOrder) return {};
  const std::vector<int> h = ButterworthNumeratorHighPassVec(n);
  std::vector<int> c(2 * static_cast<size_t>(n) + 1);
  SpreadEven(n, h.data(), c.data());
  return c;
}

std::deque<double> ButterworthNumeratorBandStopVec(int n, double f1f, double f2f) {
  if (n < 1) return {};
  // The numerator is built in a vector because the helper needs contiguous memory, which a deque
  // does not offer.
  std::vector<double> c(2 * static_cast<size_t>(n) + 1);
  BandStopNumerator(n, f1f, f2f, c.data());
  return std::deque<double>(c.begin(), c.end());
}

double ButterworthScaleLowPass(int n, double fcf) {
  const double omega = kPi * fcf;
  // Makes the gain 1 at zero frequency. For n = 2 and fcf = 0.5 it is 0.5 / 1.7071 = 0.2929; the
  // numerator {1, 2, 1} then sums to 1.1716, as does the denominator {1, 0, 0.1716}.
  return std::pow(std::sin(omega / 2.0), n) / PoleProduct(n, omega);
}

double ButterworthScaleHighPass(int n, double fcf) {
  const double omega = kPi * fcf;
  // The high-pass counterpart, with gain 1 at the Nyquist rate, hence the cosine.
  return std::pow(std::cos(omega / 2.0), n) / PoleProduct(n, omega);
}

double ButterworthScaleBandPass(int n, double f1f, double f2f) {
  return BandScale(n, 1.0 / std::tan(kPi * (f2f - f1f) / 2.0));
}

double ButterworthScaleBandStop(int n, double f1f, double f2f) {
  return BandScale(n, std::tan(kPi * (f2f - f1f) / 2.0));
}

int ButterworthFilterDesign(int n, double sampleRate, double cutoff, std::vector<double>& a, std::vector<double>& b,
                            int passType) {
  // Both outputs are cleared before the checks, so a refused design leaves them empty and not
  // holding an earlier filter.
  a.clear();
  b.clear();
  const double fcf = DesignFraction(n, sampleRate, cutoff, passType);
  if (fcf == 0) return -1;
  const bool low = passType == kButterworthLowPass;
  const Plain<double> d(ButterworthDenominatorLowPass(n, fcf));
  // The order has already been checked, so a null here can only mean a failed allocation.
  if (!d) {
    std::perror("Unable to calculate d coefficients");
    return -1;
  }
  const Plain<int> c(low ? ButterworthNumeratorLowPass(n) : ButterworthNumeratorHighPass(n));
  if (!c) {
    std::perror("Unable to calculate c coefficients");
    return -1;
  }
  Assign(d.get(), c.get(), low ? ButterworthScaleLowPass(n, fcf) : ButterworthScaleHighPass(n, fcf), n, a, b);
  return 0;
}

int ButterworthFilterDesignVec(int n, double sampleRate, double cutoff, std::vector<double>& a,
                               std::vector<double>& b, int passType) {
  a.clear();
  b.clear();
  const double fcf = DesignFraction(n, sampleRate, cutoff, passType);
  if (fcf == 0) return -1;
  const bool low = passType == kButterworthLowPass;
  try {
    const std::vector<double> d = ButterworthDenominatorLowPassVec(n, fcf);
    const std::vector<int> c = low ? ButterworthNumeratorLowPassVec(n) : ButterworthNumeratorHighPassVec(n);
    Assign(d.data(), c.data(), low ? ButterworthScaleLowPass(n, fcf) : ButterworthScaleHighPass(n, fcf), n, a, b);
  } catch (const std::bad_alloc&) {
    // Assign may have filled a before growing b fails, so both are cleared again to avoid handing
    // back half a design.
    a.clear();
    b.clear();
    return -1;
  }
  return 0;
}

}  // namespace cvn
