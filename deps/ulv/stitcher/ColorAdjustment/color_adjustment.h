// Colour adjustment between the two lenses of a dual-fisheye rig. The
// sphere frame is turned by +90 degrees about y so that the overlap band runs
// along the middle rows; each frame then gets per-lens gain ramps toward the
// two lenses' mean colour along the seam (mode 1) or one tone table per lens
// (mode 2). Mode 0 adjusts nothing: the gain image stays all ones.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "lens_offset/lens_offset.h"

namespace cvn {

class ColorAdjustment {
 public:
  ColorAdjustment() = default;

  void setLensOffset(const LensOffset& offset);
  void setSphereMap(const cv::Mat& sphereMap);
  void setAlphaMaps(const std::vector<cv::Mat>& alphas);
  void setLensMaps(const std::vector<cv::Mat>& maps);
  void setMode(int mode) { mode_ = mode; }
  void setEdgeCompensation(bool on);
  void setRampRatio(float ratio) { rampRatio_ = ratio; }
  void apply(const std::vector<cv::Mat>& frames);
  void getGainImage(cv::Mat& out) const { out = gainImage_; }
  void getGainMaps(std::vector<cv::Mat>& out) const { out = gainMaps_; }
  std::vector<cv::Vec3b> getLens0Lut() const { return lens0Lut_; }
  std::vector<cv::Vec3b> getLens1Lut() const { return lens1Lut_; }

 private:
  void buildRotationMap(cv::Mat& map, const cv::Matx33f& R) const;
  void rotatedFrames(const std::vector<cv::Mat>& frames, cv::Mat rotated[2]) const;
  void applyGainRamps(const std::vector<cv::Mat>& frames);
  void estimateToneLuts(const std::vector<cv::Mat>& frames);

  float rampRatio_ = 0.5f;
  int panoWidth_ = 1024;
  int panoHeight_ = 512;
  std::vector<float> circleCentersX_, circleCentersY_, circleRadii_;
  std::vector<int> imageWidths_, imageHeights_;
  bool edgeCompensation_ = false;
  cv::Mat edgeFactorMap_;
  std::vector<cv::Mat> rotatedAlphas_;
  std::vector<cv::Mat> alphaMaps_;
  std::vector<cv::Mat> coverageMasks_;
  std::vector<cv::Mat> rotatedLensMaps_;
  std::vector<cv::Mat> lensMaps_;
  std::vector<cv::Mat> gainMaps_;
  cv::Mat gainImage_;
  cv::Mat sphereMap_;
  cv::Mat forwardRotationMap_, backwardRotationMap_;
  cv::Mat overlapMask_;
  int mode_ = 1;
  std::vector<cv::Vec3b> lens0Lut_, lens1Lut_;
};

// The means over the rows from..to - 1 (wrapping) of the masked pixel pairs
// whose largest channel difference is below threshold; zero when none is.
void meanOfMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from,
                          int to, int threshold, cv::Scalar& s0, cv::Scalar& s1);
// The same pairs of 8-bit three-channel pixels, appended to the lists.
void collectMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from,
                           int to, int threshold, std::vector<cv::Vec3b>& L0,
                           std::vector<cv::Vec3b>& L1);
// dst = 255 where the CV_32F src is above 0, else 0 (a view of src's size is
// written in place; anything else becomes a new matrix).
void thresholdPositive(const cv::Mat& src, cv::Mat& dst);

}  // namespace cvn
