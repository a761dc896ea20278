// Coarse-to-fine flow at half resolution: a 0.9-step pyramid seeded by a
// window search, refined per level by two raster sweeps of neighbour
// propagation and one gradient step per pixel; in video a change mask pulls
// unchanged pixels toward the previous flow.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace ulv::flow {

class PyramidFlow {
 public:
  explicit PyramidFlow(int searchHint = 5) : searchHint(searchHint) {}

  // mask empty: the incoming flow is ignored; otherwise it is the previous
  // frame's flow and mask marks the changed pixels (non-zero).
  void computeFlow(const cv::Mat& first, const cv::Mat& second, cv::Mat& flow,
                   const cv::Mat& mask) const;

  std::vector<cv::Mat> makeLevels(const cv::Mat& image) const;
  void solveLevel(const cv::Mat& A, const cv::Mat& B, cv::Mat& W, const cv::Mat& P) const;
  void seedFlow(const cv::Mat& A, const cv::Mat& B, cv::Mat& W) const;
  static float patchDifference(const cv::Mat& A, int x, int y, const cv::Mat& B, int bx, int by);
  static float sampleBilinear(const cv::Mat& image, float x, float y);
  static void mixWithPrior(cv::Mat& W, const cv::Mat& P, const cv::Mat& M);
  // Wb: the blurred flow, the reference of the smoothness term.
  static float matchCost(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax, const cv::Mat& Ay,
                         const cv::Mat& Bx, const cv::Mat& By, int x, int y, cv::Vec2f reference,
                         cv::Vec2f candidate);
  // One raster sweep each: top-left to bottom-right, and back.
  static void forwardPass(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax, const cv::Mat& Ay,
                          const cv::Mat& Bx, const cv::Mat& By, cv::Mat& W, const cv::Mat& P,
                          const cv::Mat& Wb);
  static void backwardPass(const cv::Mat& A, const cv::Mat& B, const cv::Mat& Ax,
                           const cv::Mat& Ay, const cv::Mat& Bx, const cv::Mat& By, cv::Mat& W,
                           const cv::Mat& P, const cv::Mat& Wb);

  int searchHint;
};

}  // namespace ulv::flow
