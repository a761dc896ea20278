// Tone corrections between lenses from the pixels they see in common: byte
// histograms compared through their quantile maps, one knee tone curve (or
// pure gamma) per lens, fitted so that matching quantiles meet. The
// estimators print their progress to standard output.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace cvn {

using Histogram = std::array<uint32_t, 256>;

void estimateToneGains(const std::vector<std::vector<uchar>>& first,
                       const std::vector<std::vector<uchar>>& second, std::vector<double>& gains);
void estimateToneGainsFromImages(const std::vector<cv::Mat>& first,
                                 const std::vector<cv::Mat>& second, std::vector<double>& gains);
void estimateGammasFromImages(const std::vector<cv::Mat>& first,
                              const std::vector<cv::Mat>& second, std::vector<double>& gammas);
void estimateGammaChain(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                        std::vector<double>& gammas);
double fitGammaToQuantileMap(const Histogram& hA, const Histogram& hB);
double gammaFitError(const std::array<float, 256>& map, const Histogram& hA, double gamma);
double toneCurveMatchError(const Histogram& hA, const Histogram& hB, double a, double b);
double gammaCurveMatchError(const Histogram& hA, const Histogram& hB, double a, double b);
// The upper segment B (x/100)^p + A of the knee curve that joins the line of
// slope c at (a, b) and passes through (255, 255).
void solveToneCurve(double a, double b, double c, double& p, double& B, double& A);
void solveToneCurveExponent(double a, double b, double c, double& p);
// The knee tone curve of gain g at level x.
double toneCurve(double g, double x);
std::vector<cv::Vec3b> makeToneCurveLut(double g);
void applyToneCurve(cv::Mat& image, double g);
void applyGamma(cv::Mat& image, double gamma);
void normalizeByGeometricMean(std::vector<double>& v);
void buildPairHistograms(const std::vector<cv::Mat>& first, const std::vector<cv::Mat>& second,
                         std::vector<Histogram>& hFirst, std::vector<Histogram>& hSecond);

}  // namespace cvn
