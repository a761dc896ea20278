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

  int searchHint;

 private:
  struct LevelImages {
    const cv::Mat &A, &B, &Ax, &Ay, &Bx, &By;
  };
  static float matchCost(const LevelImages& L, int x, int y, cv::Vec2f reference, cv::Vec2f f);
  static void sweep(const LevelImages& L, cv::Mat& W, const cv::Mat& P, const cv::Mat& Wb,
                    bool forward);
};

}  // namespace ulv::flow
