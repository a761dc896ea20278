// Graph-cut seams between neighbouring lenses. In a frame turned by +90
// degrees about y (the overlap runs along the middle rows) each lens image
// is warped, the overlap of each neighbouring pair is cut, and each lens's
// cut region becomes, back in the sphere frame, a feathered alpha (a 100
// pixel ramp, never above the normalised alpha) written into the caller's
// alpha maps, which the views share.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace cvn {

class SeamFinder {
 public:
  SeamFinder();

  void setSphereMap(const cv::Mat& sphereMap);
  void setAlphaMaps(const std::vector<cv::Mat>& alphaViews);
  void setFisheyeMaps(const std::vector<cv::Mat>& mapViews);
  void findSeams(const std::vector<cv::Mat>& images);

  // Row-chunk helpers, each on `threads` threads.
  static void normalizeAlphas(std::vector<cv::Mat>& maps, int threads);
  void buildRotationMap(cv::Mat& map, const cv::Matx33f& R, int threads) const;
  static void thresholdAlpha(const cv::Mat& src, cv::Mat& dst, int threads);
  static void graphCutPair(const cv::Mat& a, const cv::Mat& b, cv::Mat& ma, cv::Mat& mb);
  // 1 where the mask is set, 0 elsewhere, over the size image's rows and columns.
  static void maskToWeights(cv::Mat sizeImage, cv::Mat& weights, const cv::Mat& mask);

  const std::vector<cv::Mat>& masks() const { return masks_; }

 private:
  cv::Mat rotateMap_, unrotateMap_;
  cv::Mat sphereMap_;
  cv::Mat kernel_;
  std::vector<cv::Mat> baseAlphas_;
  std::vector<cv::Mat> alphas_;
  std::vector<cv::Mat> masks_;
  std::vector<cv::Mat> fisheyeMaps_;
};

}  // namespace cvn
