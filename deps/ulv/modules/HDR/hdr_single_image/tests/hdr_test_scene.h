// A test frame with what the HDR works on: a dark corner, a bright sky,
// saturated colours, a skin-toned patch, soft gradients and fine texture.
#pragma once

#include <opencv2/imgproc.hpp>

namespace hdr_test {

inline cv::Mat Scene(int width, int height, uint64_t seed = 1) {
  cv::Mat bgr(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float u = static_cast<float>(x) / std::max(1, width - 1);
      const float v = static_cast<float>(y) / std::max(1, height - 1);
      // Darker towards the bottom left, a bright sky across the top.
      const float light = 20.0f + 200.0f * u * (1.0f - 0.6f * v) + (v < 0.2f ? 30.0f : 0.0f);
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(light * 0.9f),
                                          cv::saturate_cast<uint8_t>(light * (0.8f + 0.2f * v)),
                                          cv::saturate_cast<uint8_t>(light * (1.0f - 0.3f * u)));
    }
  }
  const int s = std::max(1, std::min(width, height) / 8);
  cv::rectangle(bgr, cv::Rect(width / 10, height / 2, s, s), cv::Scalar(0, 0, 255), cv::FILLED);
  cv::rectangle(bgr, cv::Rect(width / 3, height / 3, s, s), cv::Scalar(255, 40, 0), cv::FILLED);
  cv::circle(bgr, cv::Point(width * 2 / 3, height * 2 / 3), s, cv::Scalar(101, 107, 152), cv::FILLED);
  cv::rectangle(bgr, cv::Rect(0, height * 3 / 4, width / 4, height / 4), cv::Scalar(6, 5, 4), cv::FILLED);
  cv::Mat noise(height, width, CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 12);
  bgr += noise;
  return bgr;
}

inline cv::Mat WithAlpha(const cv::Mat& bgr) {
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgra.rows; ++y)
    for (int x = 0; x < bgra.cols; ++x) bgra.at<cv::Vec4b>(y, x)[3] = static_cast<uint8_t>((x * 7 + y * 3) & 255);
  return bgra;
}

}  // namespace hdr_test
