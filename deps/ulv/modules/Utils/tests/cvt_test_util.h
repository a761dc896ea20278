// Images and helpers shared by the colour-conversion tests.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <string>

#include "Utils/cvt_color.h"

namespace ulv_test {

enum class Pattern { kRandom, kGradient, kPrimaries };

// A `type` image of rows x cols filled by `pattern` (seeded by `seed`).
inline cv::Mat MakeImage(int rows, int cols, int type, Pattern pattern, uint64_t seed = 1) {
  cv::Mat m(rows, cols, type);
  cv::RNG rng(seed);
  const int cn = m.channels();
  static const uint8_t kPrimaries[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},
                                           {0, 0, 255},   {255, 255, 0}, {0, 255, 255},
                                           {255, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < rows; ++y) {
    uint8_t* p = m.ptr<uint8_t>(y);
    for (int x = 0; x < cols; ++x)
      for (int c = 0; c < cn; ++c) {
        uint8_t v = 0;
        switch (pattern) {
          case Pattern::kRandom: v = static_cast<uint8_t>(rng.uniform(0, 256)); break;
          case Pattern::kGradient: v = static_cast<uint8_t>((x * 7 + y * 13 + c * 85) & 255); break;
          case Pattern::kPrimaries: v = kPrimaries[(x / 2 + y / 2) % 8][c % 3]; break;
        }
        p[x * cn + c] = v;
      }
  }
  return m;
}

// Selects the per-pixel path for the lifetime of the object.
class ScalarPath {
 public:
  ScalarPath() { ulv::SetCvtColorSimdAllowed(false); }
  ~ScalarPath() { ulv::SetCvtColorSimdAllowed(true); }
};

// Largest absolute difference of two images of one size and type.
inline double MaxDiff(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

inline bool SameBytes(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace ulv_test
