// Frames for the block search: smoothed-noise textures, exact translations of
// them by whole or half pixels, and an analysis set up as the block flow sets
// it up.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "block_search/analyse.h"
#include "block_search/super.h"

namespace ulv::block_flow::testing {

// Detail at every scale, like a photograph: octaves of noise with features of
// `grain`, 2 x `grain`, ... 16 x `grain` pixels (noise at 1 / scale of the
// size, smoothed and enlarged), added with equal weight and stretched to
// 16..240, so that every pyramid level still has texture to match.
inline cv::Mat Texture(cv::Size size, double grain, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat sum = cv::Mat::zeros(size, CV_32F);
  for (double g = grain; g <= 16 * grain; g *= 2) {
    const double shrink = std::max(1.0, g / 2);
    cv::Mat noise(cv::Size(static_cast<int>(size.width / shrink) + 4,
                           static_cast<int>(size.height / shrink) + 4),
                  CV_32F);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::GaussianBlur(noise, noise, cv::Size(), g / shrink);
    cv::resize(noise, noise, cv::Size(), shrink, shrink, cv::INTER_CUBIC);
    noise = noise(cv::Rect(0, 0, size.width, size.height)).clone();
    cv::Scalar mean, deviation;
    cv::meanStdDev(noise, mean, deviation);
    sum += (noise - mean[0]) / deviation[0];
  }
  cv::normalize(sum, sum, 16, 240, cv::NORM_MINMAX);
  cv::Mat texture;
  sum.convertTo(texture, CV_8U);
  return texture;
}

// A pair with b(p + d) = a(p) for d = (dx, dy) half pixels: both frames are
// 2x2 means of one texture at twice the resolution, b's taken d further left
// and up. Every pixel of b that has a source in a is exact.
inline void TranslatedPair(cv::Size size, int dxHalf, int dyHalf, cv::Mat& a, cv::Mat& b,
                           double grain = 2.5, uint64_t seed = 1) {
  const int margin = (std::max(std::abs(dxHalf), std::abs(dyHalf)) + 1) / 2 + 2;
  const cv::Mat fine = Texture(cv::Size(2 * (size.width + 2 * margin), 2 * (size.height + 2 * margin)),
                               2 * grain, seed);
  auto frameAt = [&](int x, int y) {
    cv::Mat frame;
    cv::resize(fine(cv::Rect(x, y, 2 * size.width, 2 * size.height)), frame, size, 0, 0,
               cv::INTER_AREA);
    return frame;
  };
  a = frameAt(2 * margin, 2 * margin);
  b = frameAt(2 * margin - dxHalf, 2 * margin - dyHalf);
}

// The analysis with the block flow's fixed parameters (hexagon search at the
// finest level, exhaustive above, global vector, penalties as for 8x8 blocks).
inline std::shared_ptr<Analyse> BlockFlowAnalysis(const std::shared_ptr<Super>& super, int block,
                                                  int overlap, int levels = 0,
                                                  int searchType = 4, int searchParameter = 2,
                                                  int pelSearchParameter = 0) {
  return std::make_shared<Analyse>(super, block, block, overlap, overlap, false, levels, false, 0,
                                   searchType, searchParameter, pelSearchParameter, 1000, 1200, 1,
                                   true, 50, 50, 0, 10000, 24);
}

inline std::shared_ptr<Super> LumaSuper(cv::Size size, int padding, int pel, int levels = 0) {
  return std::make_shared<Super>(size.width, size.height, false, padding, padding, levels, pel,
                                 2, 2);
}

// The share of the blocks away from the frame's edges (whose match lies in
// the frame with a block to spare) that carry exactly (vx, vy).
inline double InteriorShare(const cv::Mat& vectors, int block, int overlap, cv::Size frame,
                            int vx, int vy, int pel) {
  const int step = block - overlap;
  int inside = 0, exact = 0;
  for (int r = 0; r < vectors.rows; ++r)
    for (int c = 0; c < vectors.cols; ++c) {
      const int x = c * step + vx / pel, y = r * step + vy / pel;
      if (x < block || y < block || x + 2 * block > frame.width || y + 2 * block > frame.height ||
          c * step < block || r * step < block || c * step + 2 * block > frame.width ||
          r * step + 2 * block > frame.height)
        continue;
      ++inside;
      const cv::Vec3i& v = vectors.at<cv::Vec3i>(r, c);
      if (v[0] == vx && v[1] == vy) ++exact;
    }
  return inside == 0 ? 0.0 : static_cast<double>(exact) / inside;
}

}  // namespace ulv::block_flow::testing
