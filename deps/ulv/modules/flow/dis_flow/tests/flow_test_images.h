// Synthetic textured pairs with a known shift for the flow tests.
#pragma once

#include <opencv2/imgproc.hpp>

namespace ulv::flow::testing {

// A smooth random texture of the given size (fixed seed).
inline cv::Mat texture(cv::Size size, unsigned seed = 7) {
  cv::RNG rng(seed);
  cv::Mat noise(size.height + 64, size.width + 64, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat fine, coarse;
  cv::GaussianBlur(noise, fine, cv::Size(0, 0), 1.5);
  cv::GaussianBlur(noise, coarse, cv::Size(0, 0), 6.0);
  cv::Mat mix = fine * 0.6 + coarse * 2.5;
  cv::normalize(mix, mix, 10, 245, cv::NORM_MINMAX);
  cv::Mat out;
  mix.convertTo(out, CV_8U);
  return out;
}

// first = the texture's centre, second = the same shifted by (dx, dy): the flow
// from first to second is (dx, dy) everywhere.
inline void shiftedPair(cv::Size size, float dx, float dy, cv::Mat& first, cv::Mat& second) {
  cv::Mat big = texture(size);
  cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy);
  cv::Mat moved;
  cv::warpAffine(big, moved, m, big.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
  const cv::Rect roi(32, 32, size.width, size.height);
  first = big(roi).clone();
  second = moved(roi).clone();
}

// Mean endpoint error against a constant flow, away from a border of `margin`.
inline double endpointError(const cv::Mat& flow, float dx, float dy, int margin = 16) {
  double sum = 0;
  int n = 0;
  for (int r = margin; r < flow.rows - margin; ++r)
    for (int c = margin; c < flow.cols - margin; ++c) {
      const cv::Vec2f f = flow.at<cv::Vec2f>(r, c);
      sum += std::hypot(f[0] - dx, f[1] - dy);
      ++n;
    }
  return sum / n;
}

}  // namespace ulv::flow::testing
