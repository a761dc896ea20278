// Colour adjustment of 16-bit dual-fisheye frames: per frame the brightness
// ratio of the two lenses is measured on similar patches of the overlap
// bands of the sphere image; the darker lens is raised towards the brighter
// one near the seam (fading towards the centre of its own hemisphere), every
// gain is refined towards the weighted mean of the lenses, and the map is
// smoothed. The gain map holds one CV_32FC3 block of sphere size per lens.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace cvn::stitcher {

class ColorAdjustmentRaw {
 public:
  explicit ColorAdjustmentRaw(float seamAngle) : seamAngle_(seamAngle) {}

  void init(const std::vector<cv::Mat>& lensMaps, const std::vector<cv::Mat>& narrow,
            const std::vector<cv::Mat>& wide);
  // Two CV_16UC3 lens images (the same frame may stand twice).
  void calcGainMap(const std::vector<cv::Mat>& images, cv::Mat& gainMap);
  static void calcValidMask(const cv::Mat& lensMap, cv::Mat& mask);
  static void calcSimilarityMask(const cv::Mat& a, const cv::Mat& b, cv::Mat& mask);
  void remapToSphere(const std::vector<cv::Mat>& images, std::vector<cv::Mat>& out) const;

  float seamAngle_;
  std::vector<cv::Mat> weights_;
  std::vector<cv::Mat> validMasks_;
  std::vector<cv::Mat> lensMaps_;
  std::vector<cv::Mat> wideTemplates_;
};

}  // namespace cvn::stitcher
