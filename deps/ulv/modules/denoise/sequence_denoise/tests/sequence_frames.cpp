/*
 * Builds synthetic scenes with known motion and noise, and measures how far two images differ.
 * MakeSequence cuts each frame from one oversized Texture, so the clean and noisy lists match
 * index by index. AsI420 and LumaOf are inverses as far as the luma goes.
 */
#include "sequence_frames.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace seqdn_test {

cv::Mat Texture(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_32FC1);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
  cv::Mat fine, coarse;
  cv::GaussianBlur(noise, fine, cv::Size(0, 0), 1.5);
  cv::GaussianBlur(noise, coarse, cv::Size(0, 0), 6.0);
  cv::Mat t = 0.5 * fine + 0.5 * coarse;
  cv::normalize(t, t, 40.0, 215.0, cv::NORM_MINMAX);
  cv::Mat out;
  t.convertTo(out, CV_8UC1);
  for (int i = 0; i < 6; ++i) {
    const cv::Point a(rng.uniform(0, size.width), rng.uniform(0, size.height));
    // The upper bound is exclusive, so max keeps the range non-empty: a width of 16 gives
    // uniform(4, 5), which is 4.
    const cv::Point b = a + cv::Point(rng.uniform(4, std::max(5, size.width / 4)), rng.uniform(4, std::max(5, size.height / 4)));
    cv::rectangle(out, a, b, cv::Scalar(rng.uniform(0, 2) ? 30 : 225), cv::FILLED);
  }
  return out;
}

Sequence MakeSequence(cv::Size size, int count, cv::Point2f step, double sigma, uint64_t seed) {
  // Room for the whole travel, so that no frame samples outside the scene: step (1.5, -0.5) and 5
  // frames give 2 * 5 + 8 = 18.
  const int margin = static_cast<int>(std::ceil(std::abs(step.x) + std::abs(step.y))) * count + 8;
  const cv::Mat scene = Texture(size + cv::Size(2 * margin, 2 * margin), seed);
  cv::RNG rng(seed + 1);
  Sequence s;
  s.step = step;
  for (int k = 0; k < count; ++k) {
    // Frame k shows the scene moved by k * step.
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, margin - k * step.x, 0, 1, margin - k * step.y);
    cv::Mat clean;
    cv::warpAffine(scene, clean, shift, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
    cv::Mat noise(size, CV_32FC1);
    // One generator runs through all frames, so each gets its own noise.
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat noisy_f;
    clean.convertTo(noisy_f, CV_32FC1);
    noisy_f += noise;
    cv::Mat noisy;
    noisy_f.convertTo(noisy, CV_8UC1);
    s.clean.push_back(clean);
    s.noisy.push_back(noisy);
  }
  return s;
}

cv::Mat AsI420(const cv::Mat& luma) {
  // Rows for an odd height too, so that two thirds of them give the height back.
  cv::Mat i420((luma.rows * 3 + 1) / 2, luma.cols, CV_8UC1, cv::Scalar(128));
  luma.copyTo(i420.rowRange(0, luma.rows));
  return i420;
}

// Returns a view that shares the pixels of `i420`, not a copy.
cv::Mat LumaOf(const cv::Mat& i420) { return i420.rowRange(0, 2 * i420.rows / 3); }

double Psnr(const cv::Mat& a, const cv::Mat& b, int border) {
  // `border` must leave a non-empty rectangle within both images.
  const cv::Rect inner(border, border, a.cols - 2 * border, a.rows - 2 * border);
  return cv::PSNR(a(inner), b(inner));
}

int MaxDifference(const cv::Mat& a, const cv::Mat& b) {
  double max_value = 0;
  cv::Mat diff;
  cv::absdiff(a, b, diff);
  cv::minMaxLoc(diff, nullptr, &max_value);
  return static_cast<int>(max_value);
}

}  // namespace seqdn_test
