// Colour adjustment between the two lenses of a dual-fisheye rig. The
// sphere frame is turned by +90 degrees about y so that the overlap band runs
// along the middle rows; each frame then gets per-lens gain ramps toward the
// two lenses' mean colour along the seam (mode 1) or one tone table per lens
// (mode 2). Mode 0 adjusts nothing: the gain image stays all ones.
//
// The same class carries a stand-alone adjust pass on a side-by-side
// dual-fisheye frame (lens 0 left, lens 1 right): it compares the two lenses
// on a narrow strip along the seam, evens out their Lab lightness and gives
// the right half the left half's blue/green and red/green ratios.
#pragma once

#include <string>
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

  // The adjust pass. initAdjust is false, and adjust then refuses every
  // frame, when the offset does not give two lenses with their circles and
  // image sizes or the frame size is not positive. adjust is false, the
  // frame untouched, for a frame that is not CV_8UC3 of the size given to
  // initAdjust.
  bool initAdjust(const std::string& offset, int width, int height);
  bool adjust(cv::Mat& frame) const;
  void parseLensOffset(const std::string& offset);
  void buildAdjustMaps();
  // Strip pixel -> pano pixel of the seam with index i (maps allocated by the
  // caller, stripHeight_ x stripWidth_ CV_32FC2).
  void buildLens0StripPanoMap(cv::Mat& map, int i) const;
  void buildLens1StripPanoMap(cv::Mat& map, int i) const;
  // Shading gain per pixel of the frame (CV_32FC1, allocated by the caller).
  void buildShadingMap(cv::Mat& map) const;
  // x := 0.5 - x over the pano size.
  void mirrorPanoMapX(cv::Mat& map) const;
  // The unit ray of every pano pixel (CV_32FC3, allocated by the caller).
  void buildDirectionMap(cv::Mat& map) const;
  // Gains growing from 1 at 0.7 of each circle's radius to the given gain
  // at the rim: left is the frame's left half, right its right half.
  void applyRadialGains(cv::Mat& left, cv::Mat& right, float leftGain, float rightGain) const;

  // The adjust pass's image operations. The means of the 8-bit pixel pairs
  // (over the whole images, or where the mask is set) whose largest channel
  // difference is below threshold; all zero when none is.
  static void meanOfMatchingPixels(const cv::Mat& a, const cv::Mat& b, double meansA[4], double meansB[4],
                                   int threshold);
  static void meanOfMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask, double meansA[4],
                                   double meansB[4], int threshold);
  // The agreeing pairs of 16-bit one- and three-channel images over the rows
  // from..to - 1 (wrapping), where the mask is set.
  static void collectMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask,
                                    std::vector<ushort>& outA, std::vector<ushort>& outB, int from, int to,
                                    int threshold);
  static void collectMatchingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask,
                                    std::vector<cv::Vec3w>& outA, std::vector<cv::Vec3w>& outB, int from,
                                    int to, int threshold);
  // Every byte times factor, rounded half to even and saturated; the last
  // argument is not used.
  static void scaleImage(cv::Mat& image, float factor, int unused);
  // Every element of a CV_32FC3 image clamped to [low, high]; NaN stays.
  static void clampImage(cv::Mat& image, float low, float high);
  // The gains (2 x 1 CV_64F, a's first) that even out two wholly overlapping
  // CV_8UC1 images.
  static cv::Mat compensateGains(cv::Mat& gains, const cv::Mat& a, const cv::Mat& b);

  int stripWidth() const { return stripWidth_; }
  int stripHeight() const { return stripHeight_; }
  const cv::Mat& lens0StripMap() const { return lens0StripMap_; }
  const cv::Mat& lens1StripMap() const { return lens1StripMap_; }
  const cv::Mat& shadingMap() const { return shadingMap_; }

 private:
  // The means over the rows from..to - 1 (wrapping) of the masked pixel pairs
  // whose largest channel difference is below threshold; zero when none is.
  static void meanOfMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from, int to,
                                   int threshold, cv::Scalar& s0, cv::Scalar& s1);
  // The same pairs of 8-bit three-channel pixels, appended to the lists.
  static void collectMatchingPixels(const cv::Mat& A, const cv::Mat& B, const cv::Mat& mask, int from, int to,
                                    int threshold, std::vector<cv::Vec3b>& L0, std::vector<cv::Vec3b>& L1);
  void buildRotationMap(cv::Mat& map, const cv::Matx33f& R) const;
  void rotatedFrames(const std::vector<cv::Mat>& frames, cv::Mat rotated[2]) const;
  void applyGainRamps(const std::vector<cv::Mat>& frames);
  void estimateToneLuts(const std::vector<cv::Mat>& frames);

  float rampRatio_ = 0.5f;
  int panoWidth_ = 1024;
  int panoHeight_ = 512;
  int fisheyeWidth_ = 0, fisheyeHeight_ = 0;
  int stripWidth_ = 30, stripHeight_ = 900;
  float stripStartAngle_ = -150.0f, stripEndAngle_ = 150.0f;
  std::vector<int> lensTypes_;
  int lensVersion_ = 0;
  std::vector<float> lensFovs_;
  std::vector<float> circleCentersX_, circleCentersY_, circleRadii_;
  std::vector<float> rotationsX_, rotationsY_, rotationsZ_;
  std::vector<int> imageWidths_, imageHeights_;
  int lensCount_ = 0;
  cv::Mat lens0StripMap_, lens1StripMap_;
  cv::Mat lens0PanoMap_, lens1PanoMap_;
  cv::Mat shadingMap_;
  bool adjustReady_ = false;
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

// dst = 255 where the CV_32F src is above 0, else 0 (a view of src's size is
// written in place; anything else becomes a new matrix).
void thresholdPositive(const cv::Mat& src, cv::Mat& dst);

}  // namespace cvn
