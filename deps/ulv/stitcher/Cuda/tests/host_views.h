// Kernel views of host matrices and per-pixel runs of a kernel's arithmetic
// over a whole host image, for the tests that check that arithmetic on the CPU.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_test {

template <typename T, int C>
cuda_cvn_template::PlaneView<T, C> hostView(const cv::Mat& m) {
  cuda_cvn_template::PlaneView<T, C> v;
  v.data = m.data;
  v.step = m.step[0];
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// out(x, y) = pixel(x, y, element pointer) for every pixel of `out`.
template <typename T, typename Pixel>
void forEachPixel(cv::Mat& out, Pixel&& pixel) {
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) pixel(x, y, out.ptr<T>(y) + static_cast<size_t>(x) * out.channels());
  }
}

// A smooth picture (noise blurred), so that sampling differences stay small.
inline cv::Mat smoothPicture(int rows, int cols, int type, unsigned seed, double sigma = 3.0) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  rng.fill(m, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(type) == CV_16U ? 65536 : 256);
  cv::Mat f;
  m.convertTo(f, CV_32F);
  cv::Mat blurred;
  cv::GaussianBlur(f, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT);
  cv::normalize(blurred, blurred, 0, CV_MAT_DEPTH(type) == CV_16U ? 65535 : 255, cv::NORM_MINMAX);
  blurred.convertTo(m, type);
  return m;
}

}  // namespace cvn::cuda_test
