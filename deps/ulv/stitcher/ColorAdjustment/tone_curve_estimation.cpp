#include "ColorAdjustment/tone_curve_estimation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>

#include <opencv2/imgproc.hpp>

#include "llog/llog.h"

namespace cvn {
namespace {

Histogram cumulative(const Histogram& h) {
  Histogram c = h;
  for (size_t k = 1; k < c.size(); ++k) c[k] += c[k - 1];
  return c;
}

// Entry k: the smallest level of B whose cumulative count reaches A's at k.
std::array<int, 256> quantileMap(const Histogram& cA, const Histogram& cB) {
  std::array<int, 256> m{};
  int j = 0;
  for (int k = 0; k < 256; ++k) {
    while (j < 256 && cB[j] < cA[k]) ++j;
    m[k] = j < 256 ? j : 0;
  }
  return m;
}

template <typename Curve>
double pairResidual(const Histogram& hA, const Histogram& hB, const Curve& TA, const Curve& TB,
                    double scale) {
  const Histogram cA = cumulative(hA), cB = cumulative(hB);
  const std::array<int, 256> mAB = quantileMap(cA, cB), mBA = quantileMap(cB, cA);
  double err = 0.0, cnt = 0.0;
  for (int x = 0; x < 256; ++x) {
    err += scale * (hA[x] * std::fabs(TA[x] - TB[mAB[x]]) + hB[x] * std::fabs(TA[mBA[x]] - TB[x]));
    cnt += static_cast<uint32_t>(hA[x] + hB[x]);
  }
  return err / cnt * 0.00390625;
}

using Residual = std::function<double(const Histogram&, const Histogram&, double, double)>;

struct FitSettings {
  int iterations;
  double lambdaCap;
  double h;
  bool gammaUpdate;
};

void dampedGaussNewton(const std::vector<Histogram>& hA, const std::vector<Histogram>& hB,
                       const Residual& E, const FitSettings& s, std::vector<double>& g,
                       double& bestError) {
  const int n = static_cast<int>(hA.size());
  g.assign(n, 1.0);
  if (n == 0) return;
  std::vector<double> best = g;
  bestError = 1e10;
  cv::Mat J = cv::Mat::zeros(n, n, CV_64F), r(n, 1, CV_64F);
  const cv::Mat I = cv::Mat::eye(n, n, CV_64F);
  double lambda = 0.1;
  for (int it = 0; it < s.iterations; ++it) {
    lambda = std::min(s.lambdaCap, lambda * 1.1);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const int j = (i + 1) % n;
      const double ri = E(hA[i], hB[i], g[i], g[j]);
      r.at<double>(i) = ri;
      J.at<double>(i, i) = (E(hA[i], hB[i], g[i] + s.h, g[j]) - ri) / s.h;
      J.at<double>(i, j) = (E(hA[i], hB[i], g[i], g[j] + s.h) - ri) / s.h;
      sum += ri;
    }
    if (sum < bestError) {
      bestError = sum;
      best = g;
    }
    std::cout << "sumr: " << sum << std::endl;
    cv::Mat delta = -((J.t() * J + lambda * I).inv(cv::DECOMP_LU) * J.t() * r);
    for (int i = 0; i < n; ++i) {
      double d = delta.at<double>(i);
      if (s.gammaUpdate) {
        std::cout << "delta_gamma: " << d << std::endl;
        if (d > 1) {
          std::cout << "error1" << std::endl;
          d = 1;
        }
        if (d < -0.8 * g[i]) {
          std::cout << "error2" << std::endl;
          d = -0.8 * g[i];
        }
      }
      g[i] += d;
    }
    normalizeByGeometricMean(g);
  }
  g = best;
  normalizeByGeometricMean(g);
}

void printTimes(std::clock_t t0, std::clock_t t1, std::clock_t t2, std::clock_t t3,
                std::clock_t t4) {
  std::cout << "t1,t2,t3,t4: " << static_cast<int64_t>(t1 - t0) << " "
            << static_cast<int64_t>(t2 - t1) << " " << static_cast<int64_t>(t3 - t2) << " "
            << static_cast<int64_t>(t4 - t3) << std::endl;
}

std::vector<cv::Mat> shrunk(const std::vector<cv::Mat>& images, int interpolation) {
  std::vector<cv::Mat> out(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    cv::resize(images[i], out[i], cv::Size(100, 400), 0, 0, interpolation);
  }
  return out;
}

}  // namespace

void solveToneCurveExponent(double a, double b, double c, double& p) {
  p = -1.0;
  double d = 0.97;
  int last = 0;  // 1 upwards, -1 downwards
  for (int evals = 0; evals < 200 && !(d < 1e-8); ++evals) {
    const float q = std::pow(static_cast<float>(255.0 / a), static_cast<float>(p));
    const double e = c * a * static_cast<double>(q - 1.0f) / p - (255.0 - b);
    if (e > 0) {
      if (last == 1) d /= 2;
      p -= d;
      last = -1;
    } else if (e < 0) {
      if (last == -1) d /= 2;
      p += d;
      last = 1;
    }
  }
}

void solveToneCurve(double a, double b, double c, double& p, double& B, double& A) {
  solveToneCurveExponent(a, b, c, p);
  B = std::pow(static_cast<float>(100.0 / a), static_cast<float>(p - 1.0)) * (c / p) * 100.0;
  A = 255.0 - std::pow(2.55f, static_cast<float>(p)) * B;
}

double toneCurve(double g, double x) {
  if (x <= 128.0) return g * x;
  double p = 0, B = 0, A = 0;
  solveToneCurve(128.0, 128.0 * g, g, p, B, A);
  return B * std::pow(static_cast<float>(x / 100.0), static_cast<float>(p)) + A;
}

namespace {

std::array<double, 256> toneTable(double g) {
  double p = 0, B = 0, A = 0;
  solveToneCurve(128.0, 128.0 * g, g, p, B, A);
  std::array<double, 256> t{};
  for (int x = 0; x < 256; ++x) {
    t[x] = x <= 128 ? g * x
                    : B * std::pow(static_cast<float>(x / 100.0), static_cast<float>(p)) + A;
  }
  return t;
}

}  // namespace

namespace {

// A truncated curve value as a byte: kept within 0..255, since its low 8 bits
// would turn the brightest levels of a gain above 255 / 128 dark. A value
// that is not a number leaves the level as it is.
uchar curveByte(double value, int x) {
  if (std::isnan(value)) return static_cast<uchar>(x);
  return static_cast<uchar>(std::min(255.0, std::max(0.0, std::trunc(value))));
}

}  // namespace

std::vector<cv::Vec3b> makeToneCurveLut(double g) {
  const std::array<double, 256> t = toneTable(g);
  std::vector<cv::Vec3b> lut(256, cv::Vec3b(0, 0, 0));
  for (int x = 0; x < 256; ++x) {
    const uchar v = curveByte(t[x], x);
    lut[x] = cv::Vec3b(v, v, v);
  }
  return lut;
}

namespace {

// The appliers rewrite the bytes of a continuous 8-bit image, and only with
// a positive, finite curve parameter whose table entries are integers.
bool appliable(const cv::Mat& image, double parameter, const char* what) {
  if (image.depth() == CV_8U && image.isContinuous() && std::isfinite(parameter) && parameter > 0.0) return true;
  LLOG(WARNING) << "ulv: invalid param: " << what << " " << parameter
                << " needs a positive finite value and a continuous 8-bit image; the image is left";
  return false;
}

bool integerTable(const std::array<double, 256>& t, std::array<int, 256>& table) {
  for (int x = 0; x < 256; ++x) {
    if (!(std::fabs(t[x]) < 2147483647.0)) return false;
    table[x] = static_cast<int>(t[x]);
  }
  return true;
}

// Entries beyond a byte are held at 0 or 255 rather than wrapped.
void applyTable(cv::Mat& image, const std::array<int, 256>& table) {
  uchar* p = image.data;
  const size_t n = image.total() * image.channels();
  for (size_t i = 0; i < n; ++i) p[i] = cv::saturate_cast<uchar>(table[p[i]]);
}

}  // namespace

void applyToneCurve(cv::Mat& image, double g) {
  if (!appliable(image, g, "tone curve gain")) return;
  std::array<int, 256> table{};
  if (!integerTable(toneTable(g), table)) {
    LLOG(WARNING) << "ulv: invalid param: the tone curve of gain " << g << " has no byte table";
    return;
  }
  applyTable(image, table);
}

void applyGamma(cv::Mat& image, double gamma) {
  std::cout << "b: " << gamma << std::endl;
  if (!appliable(image, gamma, "gamma")) return;
  std::array<double, 256> t{};
  for (int x = 0; x < 256; ++x) {
    t[x] = std::pow(static_cast<float>(x / 255.0), static_cast<float>(gamma)) * 255.0f;
  }
  std::array<int, 256> table{};
  if (!integerTable(t, table)) {
    LLOG(WARNING) << "ulv: invalid param: gamma " << gamma << " has no byte table";
    return;
  }
  applyTable(image, table);
}

void normalizeByGeometricMean(std::vector<double>& v) {
  if (v.empty()) return;
  double P = 1.0;
  for (double x : v) P *= x;
  const float m = std::pow(static_cast<float>(P), static_cast<float>(1.0 / v.size()));
  for (double& x : v) x *= 1.0 / m;
}

void buildPairHistograms(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                         std::vector<Histogram>& hFirst, std::vector<Histogram>& hSecond) {
  hFirst.assign(first.size(), Histogram{});
  hSecond.assign(first.size(), Histogram{});
  for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
    const size_t n = first[i].total() * first[i].channels();
    for (size_t k = 0; k < n; ++k) {
      ++hFirst[i][first[i].data[k]];
      ++hSecond[i][second[i].data[k]];
    }
  }
}

double toneCurveMatchError(const Histogram& hA, const Histogram& hB, double a, double b) {
  return pairResidual(hA, hB, toneTable(a), toneTable(b), 1.0);
}

double gammaCurveMatchError(const Histogram& hA, const Histogram& hB, double a, double b) {
  std::array<double, 256> TA{}, TB{};
  for (int x = 0; x < 256; ++x) {
    const float base = static_cast<float>(x) / 255.0f;
    TA[x] = std::pow(base, static_cast<float>(a));
    TB[x] = std::pow(base, static_cast<float>(b));
  }
  return pairResidual(hA, hB, TA, TB, 255.0);
}

void estimateToneGains(const std::vector<std::vector<uchar>>& first,
                       const std::vector<std::vector<uchar>>& second, std::vector<double>& gains) {
  const std::clock_t t0 = std::clock();
  std::vector<Histogram> hA(first.size(), Histogram{}), hB(first.size(), Histogram{});
  for (size_t i = 0; i < first.size() && i < second.size(); ++i) {
    const size_t pixels = std::min(first[i].size(), second[i].size()) / 3;
    for (size_t k = 0; k < 3 * pixels; ++k) {
      ++hA[i][first[i][k]];
      ++hB[i][second[i][k]];
    }
  }
  const std::clock_t t1 = std::clock(), t2 = std::clock(), t3 = std::clock();
  double best = 0.0;
  dampedGaussNewton(hA, hB, toneCurveMatchError, {50, 1.0, 1e-6, false}, gains, best);
  const std::clock_t t4 = std::clock();
  printTimes(t0, t1, t2, t3, t4);
  std::cout << "error: " << best << std::endl;
}

void estimateToneGainsFromImages(const std::vector<cv::Mat>& first,
                                 const std::vector<cv::Mat>& second, std::vector<double>& gains) {
  const std::clock_t t0 = std::clock();
  const std::vector<cv::Mat> a = shrunk(first, cv::INTER_LINEAR), b = shrunk(second, cv::INTER_LINEAR);
  const std::clock_t t1 = std::clock(), t2 = std::clock();
  std::vector<Histogram> hA, hB;
  buildPairHistograms(a, b, hA, hB);
  const std::clock_t t3 = std::clock();
  double best = 0.0;
  dampedGaussNewton(hA, hB, toneCurveMatchError, {50, 1.0, 1e-6, false}, gains, best);
  const std::clock_t t4 = std::clock();
  printTimes(t0, t1, t2, t3, t4);
  std::cout << "error: " << best << std::endl;
}

void estimateGammasFromImages(const std::vector<cv::Mat>& first,
                              const std::vector<cv::Mat>& second, std::vector<double>& gammas) {
  const std::clock_t t0 = std::clock();
  const std::vector<cv::Mat> a = shrunk(first, cv::INTER_LINEAR), b = shrunk(second, cv::INTER_LINEAR);
  const std::clock_t t1 = std::clock(), t2 = std::clock();
  std::vector<Histogram> hA, hB;
  buildPairHistograms(a, b, hA, hB);
  const std::clock_t t3 = std::clock();
  double best = 0.0;
  dampedGaussNewton(hA, hB, gammaCurveMatchError, {100, 10.0, 0.001, true}, gammas, best);
  const std::clock_t t4 = std::clock();
  printTimes(t0, t1, t2, t3, t4);
}

void estimateGammaChain(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                        std::vector<double>& gammas) {
  const std::vector<cv::Mat> a = shrunk(first, cv::INTER_NEAREST), b = shrunk(second, cv::INTER_NEAREST);
  std::vector<Histogram> hA, hB;
  buildPairHistograms(a, b, hA, hB);
  const size_t n = hA.size();
  gammas.assign(n, 1.0);
  if (n >= 2) {
    for (size_t i = 0; i + 1 < n; ++i) gammas[i] = fitGammaToQuantileMap(hA[i], hB[i]);
  }
  for (size_t j = 0; j < n; ++j) {
    double product = 1.0;
    for (size_t k = j; k < n; ++k) product *= gammas[k];
    gammas[j] = product;
  }
  normalizeByGeometricMean(gammas);
}

double gammaFitError(const std::array<float, 256>& map, const Histogram& hA, double gamma) {
  double sum = 0.0;
  int32_t total = 0;
  for (int k = 0; k < 256; ++k) {
    const float base = static_cast<float>(k / 255.0);
    const float term =
        std::fabs(std::pow(base, static_cast<float>(gamma)) * 255.0f - map[k]) * static_cast<float>(hA[k]);
    sum += term;
    total += static_cast<int32_t>(hA[k]);
  }
  return sum / total;
}

double fitGammaToQuantileMap(const Histogram& hA, const Histogram& hB) {
  const std::array<int, 256> m = quantileMap(cumulative(hA), cumulative(hB));
  std::array<float, 256> map{};
  for (int k = 0; k < 256; ++k) map[k] = static_cast<float>(m[k]);
  double gamma = 1.0, d = 0.3;
  auto err = [&](double g) { return gammaFitError(map, hA, g); };
  double eC = err(gamma), eL = err(gamma - d), eH = err(gamma + d);
  bool lowAgain = false, highAgain = false;
  for (int it = 0; it < 50; ++it) {
    if (it > 0) {
      if (lowAgain) eL = err(gamma - d);
      if (highAgain) eH = err(gamma + d);
    }
    if (eL >= eC && eH >= eC) {
      d /= 2;
      lowAgain = highAgain = true;
    } else if (!std::isnan(eL) && eH >= eL) {
      gamma -= d;
      eH = eC;
      eC = eL;
      lowAgain = true;
      highAgain = false;
    } else {
      gamma += d;
      eL = eC;
      eC = eH;
      lowAgain = false;
      highAgain = true;
    }
    if (d <= 0.001) break;
  }
  return gamma;
}

}  // namespace cvn
