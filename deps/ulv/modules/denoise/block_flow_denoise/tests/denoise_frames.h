// Frames for the block denoiser: a smooth texture moving by whole pixels,
// with and without Gaussian noise, as I420 matrices, and their PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace block_denoise_test {

// A texture larger than the frame, detailed enough for the block search.
inline cv::Mat Texture(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat coarse, fine;
  cv::GaussianBlur(noise, coarse, cv::Size(), 6.0);
  cv::GaussianBlur(noise, fine, cv::Size(), 1.5);
  cv::Mat sum = coarse * 3.0 + fine;
  cv::normalize(sum, sum, 30, 220, cv::NORM_MINMAX);
  cv::Mat texture;
  sum.convertTo(texture, CV_8U);
  return texture;
}

// Frame k of the clean clip: the texture's window moved (dx, dy) per frame,
// in I420 with the chroma planes a smaller window of the same texture.
inline cv::Mat MovingFrame(const cv::Mat& texture, cv::Size size, int k, int dx, int dy) {
  cv::Mat i420(size.height * 3 / 2, size.width, CV_8UC1);
  const int margin = 64;
  texture(cv::Rect(margin + k * dx, margin + k * dy, size.width, size.height))
      .copyTo(i420(cv::Rect(0, 0, size.width, size.height)));
  cv::Mat chroma;
  cv::resize(texture(cv::Rect(margin + k * dx, margin + k * dy, size.width, size.height)), chroma,
             cv::Size(size.width / 2, size.height / 2), 0, 0, cv::INTER_AREA);
  cv::Mat u(size.height / 2, size.width / 2, CV_8UC1, i420.ptr(size.height));
  cv::Mat v(size.height / 2, size.width / 2, CV_8UC1, i420.ptr(size.height) + size.width / 2 * size.height / 2);
  chroma.copyTo(u);
  cv::Mat(255 - chroma).copyTo(v);
  return i420;
}

inline cv::Mat AddNoise(const cv::Mat& clean, double sigma, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat noise(clean.size(), CV_32F);
  rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
  cv::Mat sum;
  clean.convertTo(sum, CV_32F);
  sum += noise;
  cv::Mat noisy;
  sum.convertTo(noisy, CV_8U);
  return noisy;
}

inline double Psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

}  // namespace block_denoise_test
