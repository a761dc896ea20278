/*
 * Decodes image type codes into byte sizes, builds normalised Gaussian weights and formats CUDA
 * failure text, all without calling the CUDA runtime.
 */
#include "util/util_cuda.h"

#include <cmath>
#include <cstdio>


namespace ulv {

int DepthOf(int type) { return type & 7; }
// The bits above the depth hold channels minus one: type 16 gives (16 >> 3) + 1 = 3 channels of
// depth 0, so 3 bytes.
int ChannelsOf(int type) { return ((type & 0xfff) >> 3) + 1; }

int ElementSize(int type) {
  static const int kDepthBytes[8] = {1, 1, 2, 2, 4, 4, 8, 2};
  return ChannelsOf(type) * kDepthBytes[DepthOf(type)];
}

std::vector<float> GaussianMaskWeights(int taps) {
  // The small masks are fixed binomial-like tables; larger ones follow the
  // sigma their size stands for.
  switch (taps) {
    case 3: return {0.25f, 0.5f, 0.25f};
    case 5: return {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    case 7: return {0.03125f, 0.109375f, 0.21875f, 0.28125f, 0.21875f, 0.109375f, 0.03125f};
    // For 9 taps sigma is 0.3 * (4 - 1) + 0.8 = 1.7.
    default: return GaussianWeights(taps, 0.3f * ((taps - 1) * 0.5f - 1.0f) + 0.8f);
  }
}

std::vector<float> GaussianWeights(int taps, float sigma) {
  // Zero or negative taps give an empty vector, and both loops below are then skipped.
  std::vector<float> w(taps > 0 ? taps : 0);
  const int r = taps / 2;
  float sum = 0.0f;
  for (int i = 0; i < taps; ++i) {
    const int d = i - r;
    w[i] = std::exp(-static_cast<float>(d * d) / (2.0f * sigma * sigma));
    sum += w[i];
  }
  for (float& v : w) v /= sum;
  return w;
}

std::string CudaFailureText(const char* errorText, const char* file, int line) {
  char text[512];
  // Text beyond 511 characters is cut, losing the line number first.
  std::snprintf(text, sizeof text, "%s in %s at line %d\n", errorText, file, line);
  return text;
}


}  // namespace ulv
