/*
 * Splits an image into band-pass differences and adds them up again; the smoothing blurs each band
 * in between, the finest with the widest sigma.
 */
#include "sequence_denoise/laplacian_pyramid.h"

#include <opencv2/imgproc.hpp>

namespace ulv {

void BuildLaplacianPyramid(const cv::Mat& image, int levels, std::vector<cv::Mat>& pyramid) {
  pyramid.resize(static_cast<size_t>(levels));
  if (levels <= 0) return;
  cv::Mat f;
  if (image.depth() == CV_32F) {
    image.copyTo(f);
  } else {
    image.convertTo(f, CV_MAKETYPE(CV_32F, image.channels()), 1.0 / 255.0);
  }
  for (int i = 0; i + 1 < levels; ++i) {
    cv::Mat down, up;
    cv::pyrDown(f, down);
    cv::pyrUp(down, up, f.size());
    // The band holds what pyrDown and pyrUp lose, so the collapse can add it back. The explicit
    // size matters for odd lengths: 5 columns halve to 3, which would otherwise grow to 6.
    pyramid[i] = f - up;
    f = down;
  }
  pyramid[levels - 1] = f;
}

void CollapseLaplacianPyramid(const std::vector<cv::Mat>& pyramid, cv::Mat& output) {
  if (pyramid.empty()) return;
  cv::Mat f = pyramid.back().clone();
  for (int i = static_cast<int>(pyramid.size()) - 2; i >= 0; --i) {
    cv::Mat up;
    cv::pyrUp(f, up, pyramid[i].size());
    f = up + pyramid[i];
  }
  // Back to bytes; a preallocated output of that type (a view of a frame's
  // chroma plane) is written in place.
  f.convertTo(output, CV_MAKETYPE(CV_8U, f.channels()), 255.0);
}

void SmoothPlaneByPyramid(cv::Mat& plane, int levels, float sigma) {
  if (plane.empty() || levels <= 0) return;
  std::vector<cv::Mat> pyramid;
  BuildLaplacianPyramid(plane, levels, pyramid);
  for (int i = 0; i < levels; ++i) {
    // With sigma 6 and five levels the bands get 6, 3, 2, 1.5 and 1.2; the last is the coarsest
    // level.
    cv::GaussianBlur(pyramid[i], pyramid[i], cv::Size(3, 3), sigma / static_cast<float>(i + 1), 0,
                     cv::BORDER_REFLECT_101);
  }
  CollapseLaplacianPyramid(pyramid, plane);
}

}  // namespace ulv
