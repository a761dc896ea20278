// Lens vignetting and colour gain maps of a two-lens rig, laid out like the
// sphere image: a vignetting gain per lens that brightens the image beyond
// 72 degrees from the lens axis, S-shaped correction weights toward the
// seam, and a seam strip that measures both lenses' colour along the seam.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "lens_offset/lens_offset.h"

namespace cvn {

class ColorAdjust {
 public:
  ColorAdjust() = default;

  void setSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  void setOffset(std::string offset);
  void setSphereMap(const cv::Mat& sphereMap);
  void setAlphaMaps(const std::vector<cv::Mat>& alphas);
  void setLensMaps(const std::vector<cv::Mat>& maps);
  void calculate();
  cv::Mat getVignetteGainMap(cv::Mat& out) const;
  void measureLensGains(const cv::Mat& frame);
  void getGainMaps(std::vector<cv::Mat>& out) const;
  void getStackedGainMap(cv::OutputArray out) const;

  const cv::Mat& axisAngleMap() const { return axisAngleMap_; }
  const std::vector<cv::Mat>& adjustWeights() const { return adjustWeights_; }
  const std::vector<cv::Mat>& stripMaps() const { return stripMaps_; }
  int stripWidth() const { return stripWidth_; }
  int stripHeight() const { return stripHeight_; }
  cv::Vec3f lensGain(int lens) const { return lensGains_[lens & 1]; }

 private:
  void calcWeights();
  void calcVignetteGains();
  void calcStrip();

  std::vector<cv::Mat> adjustWeights_;
  std::vector<cv::Mat> vignetteGains_;
  std::vector<cv::Mat> alphaMaps_;
  std::vector<cv::Mat> lensMaps_;
  std::vector<cv::Mat> stripMaps_;
  std::vector<cv::Mat> stripGains_;
  std::string offsetText_;
  LensOffset lensOffset_;
  int lensType_ = -1;
  cv::Mat sphereMap_;
  cv::Mat axisAngleMap_;
  int width_ = 0, height_ = 0;
  int stripWidth_ = 0, stripHeight_ = 0;
  cv::Vec3f lensGains_[2] = {cv::Vec3f(0, 0, 0), cv::Vec3f(0, 0, 0)};
};

// v g[c] + (1 - v) for every element v of channel c, in place.
void blendWeightToGain(cv::Mat& weights, const cv::Vec3f& gain);

}  // namespace cvn
