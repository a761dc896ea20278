/*
 * Supplies a brightness threshold from a sampled histogram and an edge-following smoothing of a
 * float map. The functions share no state; the filter fits a local linear model on reduced copies,
 * then applies it to the full-size guide.
 */
#include "haze_statistics.h"

#include <cstdint>

#include <opencv2/imgproc.hpp>

namespace ulv {
namespace underwater {

int TopPercentile(const cv::Mat& image8, int step, float fraction) {
  uint32_t bins[256] = {0};
  for (int y = 0; y < image8.rows; y += step) {
    const uint8_t* row = image8.ptr<uint8_t>(y);
    for (int x = 0; x < image8.cols; x += step) ++bins[row[x]];
  }
  float total = 0.0f;
  for (uint32_t b : bins) total += static_cast<float>(b);
  // With 100 samples and a fraction of 0.25 the target is 26. An empty image has the target 1,
  // which no bin reaches, so the answer is 0.
  const int need = static_cast<int>(total * fraction + 1.0f);
  if (need <= 0) return 256;
  float sum = 0.0f;
  int v = 255;
  for (; v > 0; --v) {
    sum += static_cast<float>(bins[v]);
    if (sum >= static_cast<float>(need)) return v;
  }
  return 0;
}

void GuidedFilter(const cv::Mat& guide, cv::Mat& p, int radius, double eps, int factor, double range) {
  const cv::Size full = p.size();
  const cv::Size reduced(std::max(1, full.width / factor), std::max(1, full.height / factor));
  cv::Mat i_small, p_small;
  cv::resize(guide, i_small, reduced, 0, 0, cv::INTER_NEAREST);
  cv::resize(p, p_small, reduced, 0, 0, cv::INTER_NEAREST);
  i_small.convertTo(i_small, CV_32F, 1.0 / range);
  // Integer arithmetic from left to right: radius 8 and factor 4 give 16 / 4 + 1 = 5.
  const int side = 2 * radius / factor + 1;
  const cv::Size window(side, side);
  auto mean = [&](const cv::Mat& m) {
    cv::Mat out;
    cv::boxFilter(m, out, CV_32F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT_101);
    return out;
  };
  const cv::Mat mean_i = mean(i_small), mean_p = mean(p_small);
  const cv::Mat corr_i = mean(i_small.mul(i_small)), corr_ip = mean(i_small.mul(p_small));
  const cv::Mat var_i = corr_i - mean_i.mul(mean_i);
  const cv::Mat cov_ip = corr_ip - mean_i.mul(mean_p);
  // Where the guide is flat, eps dominates: a nears 0 and b the local mean of p. Where its
  // variance is large, the result follows the guide's edges.
  cv::Mat a = cov_ip / (var_i + eps);
  cv::Mat b = mean_p - a.mul(mean_i);
  cv::Mat mean_a = mean(a), mean_b = mean(b);
  cv::resize(mean_a, mean_a, full, 0, 0, cv::INTER_LINEAR);
  cv::resize(mean_b, mean_b, full, 0, 0, cv::INTER_LINEAR);
  cv::Mat i_full;
  guide.convertTo(i_full, CV_32F, 1.0 / range);
  p = mean_a.mul(i_full) + mean_b;
}

}  // namespace underwater
}  // namespace ulv
