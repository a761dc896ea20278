#include "smoothing/butterworth.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <new>

namespace cvn {
namespace {

constexpr double kPi = 3.14159265358979323846;

double PoleAngle(int k, int n) { return kPi * (2.0 * k + 1.0) / (2.0 * n); }

std::vector<double> OneThenRealParts(const ComplexList& r) {
  std::vector<double> d{1.0};
  for (const auto& c : r) d.push_back(c.real());
  return d;
}

ComplexList BandPoles(int n, double f1f, double f2f, double imagSign, ComplexList& c) {
  const double cp = std::cos(kPi * (f2f + f1f) / 2.0);
  const double theta = kPi * (f2f - f1f) / 2.0;
  const double st = std::sin(theta), ct = std::cos(theta);
  const double s2t = 2.0 * st * ct, c2t = 2.0 * ct * ct - 1.0;
  ComplexList b(n);
  c.assign(n, {});
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double ak = 1.0 + s2t * std::sin(phi);
    c[k] = {c2t / ak, imagSign * s2t * std::cos(phi) / ak};
    b[k] = {-2.0 * cp * (ct + st * std::sin(phi)) / ak, -imagSign * 2.0 * cp * st * std::cos(phi) / ak};
  }
  return b;
}

double BandScale(int n, double g) {
  double re = 1.0, im = 0.0;
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double u = g + std::sin(phi), v = std::cos(phi);
    const double a = (re + im) * (u - v), b = re * u, c = -im * v;
    re = b - c;
    im = a - b - c;
  }
  return 1.0 / re;
}

}  // namespace

ComplexList BinomialMultiply(const ComplexList& p) {
  const size_t n = p.size();
  // r[j] is the coefficient of x^(j+1).
  ComplexList r(n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i; j >= 1; --j) r[j] += p[i] * r[j - 1];
    r[0] += p[i];
  }
  return r;
}

ComplexList TrinomialMultiply(const ComplexList& b, const ComplexList& c) {
  const size_t n = b.size();
  ComplexList r(2 * n);
  if (n == 0) return r;
  // r[j] is the coefficient of x^(j+1).
  r[0] = b[0];
  r[1] = c[0];
  for (size_t i = 1; i < n; ++i) {
    r[2 * i + 1] += c[i] * r[2 * i - 1];
    for (size_t j = 2 * i; j >= 2; --j) r[j] += b[i] * r[j - 1] + c[i] * r[j - 2];
    r[1] += b[i] * r[0] + c[i];
    r[0] += b[i];
  }
  return r;
}

std::vector<double> ButterworthDenominatorLowPass(int n, double fcf) {
  const double theta = kPi * fcf, st = std::sin(theta), ct = std::cos(theta);
  ComplexList p(n);
  for (int k = 0; k < n; ++k) {
    const double phi = PoleAngle(k, n);
    const double ak = 1.0 + st * std::sin(phi);
    p[k] = {-ct / ak, -st * std::cos(phi) / ak};
  }
  return OneThenRealParts(BinomialMultiply(p));
}

std::vector<double> ButterworthDenominatorHighPass(int n, double fcf) { return ButterworthDenominatorLowPass(n, fcf); }

std::vector<double> ButterworthDenominatorBandPass(int n, double f1f, double f2f) {
  ComplexList c;
  const ComplexList b = BandPoles(n, f1f, f2f, 1.0, c);
  return OneThenRealParts(TrinomialMultiply(b, c));
}

std::vector<double> ButterworthDenominatorBandStop(int n, double f1f, double f2f) {
  ComplexList c;
  const ComplexList b = BandPoles(n, f1f, f2f, -1.0, c);
  return OneThenRealParts(TrinomialMultiply(b, c));
}

std::vector<int> ButterworthNumeratorLowPass(int n) {
  std::vector<int> c(n + 1, 0);
  c[0] = 1;
  for (int i = 1; i <= n; ++i) c[i] = static_cast<int>(static_cast<long long>(c[i - 1]) * (n - i + 1) / i);
  return c;
}

std::vector<int> ButterworthNumeratorHighPass(int n) {
  std::vector<int> c = ButterworthNumeratorLowPass(n);
  for (int i = 1; i <= n; i += 2) c[i] = -c[i];
  return c;
}

std::vector<int> ButterworthNumeratorBandPass(int n) {
  const std::vector<int> h = ButterworthNumeratorHighPass(n);
  std::vector<int> c(2 * n + 1, 0);
  for (int i = 0; i <= n; ++i) c[2 * i] = h[i];
  return c;
}

std::vector<double> ButterworthNumeratorBandStop(int n, double f1f, double f2f) {
  const double alpha = -2.0 * std::cos(kPi * (f2f + f1f) / 2.0) / std::cos(kPi * (f2f - f1f) / 2.0);
  std::vector<double> c(2 * n + 1, 0.0);
  c[0] = 1.0;
  if (2 * n >= 1) c[1] = alpha;
  if (2 * n >= 2) c[2] = 1.0;
  for (int i = 1; i < n; ++i) {
    c[2 * i + 2] += c[2 * i];
    for (int j = 2 * i; j >= 2; --j) c[j + 1] += alpha * c[j] + c[j - 1];
    c[2] += alpha * c[1] + 1.0;
    c[1] += alpha;
  }
  return c;
}

double ButterworthScaleLowPass(int n, double fcf) {
  const double omega = kPi * fcf;
  double s = 1.0;
  for (int k = 0; k < n / 2; ++k) s *= 1.0 + std::sin(omega) * std::sin(PoleAngle(k, n));
  if (n % 2) s *= std::sin(omega / 2.0) + std::cos(omega / 2.0);
  return std::pow(std::sin(omega / 2.0), n) / s;
}

double ButterworthScaleHighPass(int n, double fcf) {
  const double omega = kPi * fcf;
  double s = 1.0;
  for (int k = 0; k < n / 2; ++k) s *= 1.0 + std::sin(omega) * std::sin(PoleAngle(k, n));
  if (n % 2) s *= std::cos(omega / 2.0) + std::sin(omega / 2.0);
  return std::pow(std::cos(omega / 2.0), n) / s;
}

double ButterworthScaleBandPass(int n, double f1f, double f2f) {
  return BandScale(n, 1.0 / std::tan(kPi * (f2f - f1f) / 2.0));
}

double ButterworthScaleBandStop(int n, double f1f, double f2f) {
  return BandScale(n, std::tan(kPi * (f2f - f1f) / 2.0));
}

int ButterworthFilterDesign(int n, double sampleRate, double cutoff, std::vector<double>& a, std::vector<double>& b,
                            int passType) {
  a.clear();
  b.clear();
  if (passType != kButterworthLowPass && passType != kButterworthHighPass) return -1;
  const double fcf = 2.0 * cutoff / sampleRate;
  std::vector<double> d;
  try {
    d = ButterworthDenominatorLowPass(n, fcf);
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to calculate d coefficients: " << std::strerror(ENOMEM) << "\n";
    return -1;
  }
  std::vector<int> c;
  try {
    c = passType == kButterworthLowPass ? ButterworthNumeratorLowPass(n) : ButterworthNumeratorHighPass(n);
  } catch (const std::bad_alloc&) {
    std::cerr << "Unable to calculate c coefficients: " << std::strerror(ENOMEM) << "\n";
    return -1;
  }
  const double s = passType == kButterworthLowPass ? ButterworthScaleLowPass(n, fcf) : ButterworthScaleHighPass(n, fcf);
  for (int v : c) b.push_back(v * s);
  a = std::move(d);
  return 0;
}

}  // namespace cvn
