#include "vision_stab/path_fallback_weights.h"

namespace cvn::visionstab {

namespace {

// Frames on either side that a failure's ramp reaches.
constexpr int kRamp = 9;
// Failures closer than this keep every frame between them as measured.
constexpr int kKeepSpan = 20;

}  // namespace

std::vector<float> ComputeFallbackWeights(const std::vector<bool>& motionValid, int frameCount) {
  const int n = frameCount;
  std::vector<float> w(n > 0 ? n : 0, 0.0f);
  int a = 0;
  int s = 0;
  for (int c = 0; c + 1 < n && c < static_cast<int>(motionValid.size()); ++c) {
    if (motionValid[c]) continue;
    w[c] = 1;
    w[c + 1] = 1;
    for (int k = 2; k <= kRamp && c + k < n; ++k) w[c + k] = 1 - (k - 1) / 10.0f;
    if (c - a > kKeepSpan) {
      for (int e = 1; e <= kRamp && c - e >= 0; ++e) w[c - e] = 1 - e / 10.0f;
    } else {
      for (int m = s; m < c; ++m) w[m] = 1;
    }
    a = c + 1;
    s = c + 1;
  }
  return w;
}

}  // namespace cvn::visionstab
