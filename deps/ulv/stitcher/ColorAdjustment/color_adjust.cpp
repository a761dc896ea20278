/*
 * Computes gain maps that match the colour of two lenses on a spherical picture. The setters come
 * first, then calculate, which derives an angle per pixel and from it the blend weights, the
 * vignetting gains and a sampling strip in the region both lenses share. measureLensGains reads a
 * frame along that strip and compares the lenses, and the gain map getters combine the weights
 * with the measured gains.
 */
#include "ColorAdjustment/color_adjust.h"

#include <cmath>

#include "ColorAdjustment/bilinear_sample.h"
#include "ColorAdjustment/remap_bilinear.h"

namespace cvn {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kTwoPi = 6.2831855f;

// Two power curves that meet at 0.5 and run from 0 to 1; 0.25 gives about 0.218. The input must
// lie within 0 to 1, as pow of a negative base with this exponent is not a number.
float sCurve(float e) {
  const double p = 1.2000000476837158;
  return static_cast<float>(e <= 0.5f ? 0.5 * std::pow(2.0 * e, p)
                                      : 1.0 - 0.5 * std::pow(2.0 * (1.0 - e), p));
}

// Stays 1 up to 0.8 and then rises quadratically without a jump: 1.0 gives 1 + 2 * 0.04 = 1.08.
float vignette(float a) { return a <= 0.8f ? 1.0f : 2.0f * (a - 0.8f) * (a - 0.8f) + 1.0f; }

}  // namespace

void blendWeightToGain(cv::Mat& weights, const cv::Vec3f& gain) {
  for (int r = 0; r < weights.rows; ++r) {
    cv::Vec3f* p = weights.ptr<cv::Vec3f>(r);
    for (int c = 0; c < weights.cols; ++c) {
      for (int k = 0; k < 3; ++k) p[c][k] = p[c][k] * gain[k] + (1.0f - p[c][k]);
    }
  }
}

void ColorAdjust::setOffset(std::string offset) {
  offsetText_ = std::move(offset);
  lensOffset_.Parse(offsetText_);
  lensOffset_.GetLensType(lensType_, 0);
}

// Shares the caller's pixels, unlike the alpha and lens maps, which are cloned. Its size sets the
// size of the maps made in calculate.
void ColorAdjust::setSphereMap(const cv::Mat& sphereMap) {
  sphereMap_ = sphereMap;
  width_ = sphereMap.cols;
  height_ = sphereMap.rows;
}

void ColorAdjust::setAlphaMaps(const std::vector<cv::Mat>& alphas) {
  for (const cv::Mat& a : alphas) alphaMaps_.push_back(a.clone());
}

void ColorAdjust::setLensMaps(const std::vector<cv::Mat>& maps) {
  for (const cv::Mat& m : maps) lensMaps_.push_back(m.clone());
}

// The order matters: weights and vignetting gains read the angle map, and the strip samples the
// vignetting gains.
void ColorAdjust::calculate() {
  adjustWeights_ = {cv::Mat(height_, width_, CV_32FC3, cv::Scalar::all(1.0)),
                    cv::Mat(height_, width_, CV_32FC3, cv::Scalar::all(1.0))};
  axisAngleMap_ = cv::Mat::zeros(height_, width_, CV_32F);
  for (int i = 0; i < height_; ++i) {
    const cv::Vec3f* ray = sphereMap_.ptr<cv::Vec3f>(i);
    float* d = axisAngleMap_.ptr<float>(i);
    for (int j = 0; j < width_; ++j) {
      // Angle from the negative first axis in units of 90 degrees: a unit ray with first component
      // -1 gives 0, 0 gives 1 and 1 gives 2.
      d[j] = static_cast<float>(2.0f * std::acos(-ray[j][0]) / kPi);
    }
  }
  calcWeights();
  // Without the vignetting gains of lens types 27 and 17 the strip reads
  // neutral gains.
  if (lensType_ == 27 || lensType_ == 17 || vignetteGains_.size() < 2) calcVignetteGains();
  calcStrip();
}

void ColorAdjust::calcWeights() {
  for (int i = 0; i < height_; ++i) {
    const float* d = axisAngleMap_.ptr<float>(i);
    cv::Vec3f* w0 = adjustWeights_[0].ptr<cv::Vec3f>(i);
    cv::Vec3f* w1 = adjustWeights_[1].ptr<cv::Vec3f>(i);
    for (int j = 0; j < width_; ++j) {
      // The first weight is full up to d = 1.1 and reaches 0 at 1.5; the second is 0 up to 0.5 and
      // full from 0.9. Between 0.9 and 1.1 both are full.
      const float e0 = std::min(1.0f, std::max(0.0f, (2.0f - d[j]) - 0.5f) * 2.5f);
      const float e1 = std::min(1.0f, std::max(0.0f, d[j] - 0.5f) * 2.5f);
      w0[j] = cv::Vec3f::all(sCurve(e0));
      w1[j] = cv::Vec3f::all(sCurve(e1));
    }
  }
}

void ColorAdjust::calcVignetteGains() {
  vignetteGains_ = {cv::Mat(height_, width_, CV_32FC3, cv::Scalar::all(1.0)),
                    cv::Mat(height_, width_, CV_32FC3, cv::Scalar::all(1.0))};
  if (lensType_ != 27 && lensType_ != 17) return;
  for (int i = 0; i < height_; ++i) {
    const float* d = axisAngleMap_.ptr<float>(i);
    cv::Vec3f* g0 = vignetteGains_[0].ptr<cv::Vec3f>(i);
    cv::Vec3f* g1 = vignetteGains_[1].ptr<cv::Vec3f>(i);
    for (int j = 0; j < width_; ++j) {
      // The first lens looks along the opposite axis, so its angle is 2 - d.
      g0[j] = cv::Vec3f::all(vignette(2.0f - d[j]));
      g1[j] = cv::Vec3f::all(vignette(d[j]));
    }
  }
}

// The strip is a band around the middle rows: a map of 2880 by 1440 gives 80 rows and an offset of
// 680. A width below 36 gives no rows, and measureLensGains then returns at once.
void ColorAdjust::calcStrip() {
  stripWidth_ = width_;
  stripHeight_ = width_ / 36;
  stripMaps_ = {cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2),
                cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC2)};
  stripGains_ = {cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC3),
                 cv::Mat::zeros(stripHeight_, stripWidth_, CV_32FC3)};
  // The row angle below divides by height_ - 1, so a single row cannot be used.
  if (lensMaps_.size() < 2 || height_ < 2) return;
  const float off = static_cast<float>(height_ - stripHeight_) * 0.5f;
  for (int i = 0; i < stripHeight_; ++i) {
    const float theta = static_cast<float>((i + off) * kPi / (height_ - 1));
    const float st = std::sin(theta), ct = std::cos(theta);
    for (int j = 0; j < stripWidth_; ++j) {
      const float phi = kTwoPi - static_cast<float>(j) * kTwoPi / static_cast<float>(width_);
      // u runs from -0.5 to 0.5; the sampler that wraps x brings the negative half back into the
      // map.
      const float u = static_cast<float>(std::atan2(std::sin(phi) * st, -ct) * 0.5f / kPi);
      const float v = static_cast<float>(std::acos(std::cos(phi) * st) / kPi);
      for (int k = 0; k < 2; ++k) {
        stitcher::bilinearSample32FC2NormWrapX(lensMaps_[k], cv::Vec2f(u, v),
                                               stripMaps_[k].at<cv::Vec2f>(i, j), 2);
        stitcher::bilinearSample32FC3NormWrapX(vignetteGains_[k], cv::Vec2f(u, v),
                                               stripGains_[k].at<cv::Vec3f>(i, j), 3);
      }
    }
  }
}

cv::Mat ColorAdjust::getVignetteGainMap(cv::Mat& out) const {
  if (vignetteGains_.size() < 2) return out;
  cv::vconcat(vignetteGains_[0], vignetteGains_[1], out);
  return out;
}

void ColorAdjust::measureLensGains(const cv::Mat& frame) {
  if (stripMaps_.size() < 2 || stripHeight_ == 0) return;
  // Strip pixels without a source stay black.
  cv::Mat a = cv::Mat::zeros(stripHeight_, stripWidth_, CV_8UC3);
  cv::Mat b = cv::Mat::zeros(stripHeight_, stripWidth_, CV_8UC3);
  stitcher::remapBilinear8UC3(frame, a, stripMaps_[0], 1, 1);
  stitcher::remapBilinear8UC3(frame, b, stripMaps_[1], 1, 1);
  a.convertTo(a, CV_32FC3, 0.003921568859368563, 0);
  b.convertTo(b, CV_32FC3, 0.003921568859368563, 0);
  const cv::Scalar m0 = cv::mean(a), m1 = cv::mean(b);
  // The first lens is brought to the second: channel means of 0.4 and 0.5 give 1.25, while the
  // second keeps a gain of 1.
  for (int c = 0; c < 3; ++c) lensGains_[0][c] = static_cast<float>(m1[c] / m0[c]);
  lensGains_[1] = cv::Vec3f(1, 1, 1);
}

void ColorAdjust::getGainMaps(std::vector<cv::Mat>& out) const {
  if (out.size() != 2) out.resize(2);
  for (int k = 0; k < 2 && static_cast<size_t>(k) < adjustWeights_.size(); ++k) {
    // Works on a clone, so the stored weights survive and new lens gains can be applied later.
    out[k] = adjustWeights_[k].clone();
    blendWeightToGain(out[k], lensGains_[k]);
  }
}

void ColorAdjust::getStackedGainMap(cv::OutputArray out) const {
  std::vector<cv::Mat> maps;
  getGainMaps(maps);
  if (maps[0].empty() || maps[1].empty()) return;
  cv::Mat stacked;
  cv::vconcat(maps[0], maps[1], stacked);
  out.assign(stacked);
}

}  // namespace cvn
