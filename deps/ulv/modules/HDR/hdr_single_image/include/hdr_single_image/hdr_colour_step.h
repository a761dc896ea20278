// The full-size colour steps of the single-image HDR, one pixel at a time,
// as the CPU back-end runs them; the Vulkan enhance shaders repeat this
// arithmetic operation for operation, so that both give the same bytes.
//
// The processing-size grey and enhancement map reach the full size by a
// pixel-centred bilinear enlargement with weights in steps of 1/256: the
// grey in integers (rounded to the nearest level), the map in floats.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace ulv {
namespace hdr {

// One axis of the enlargement: output position d reads source positions
// `first` and `second` with `weight` / 256 on the second.
struct EnlargeTap {
  int32_t first;
  int32_t second;
  int32_t weight;
  int32_t unused;  // keeps the shader's array stride at 16 bytes
};

constexpr int32_t kTapOne = 256;

// Taps of every output position 0 .. target - 1 over a source of `source`
// positions (both at least 1).
std::vector<EnlargeTap> EnlargeTaps(int32_t source, int32_t target);

// Runs `row` for every output row (rows in parallel) with that row's
// enlarged grey (8-bit `gray`) and enlarged map (float `map`), one value per
// output column.
void ForEachEnlargedRow(const cv::Mat& gray, const cv::Mat& map, const std::vector<EnlargeTap>& columns,
                        const std::vector<EnlargeTap>& rows,
                        const std::function<void(int y, const int32_t* grey, const float* enhanced)>& row);

// The enlarged grey from the four neighbours (rows first, then second).
inline int32_t EnlargedGrey(int32_t a, int32_t b, int32_t c, int32_t d, const EnlargeTap& column,
                            const EnlargeTap& row) {
  const int32_t wx = column.weight;
  const int32_t wy = row.weight;
  const int32_t upper = a * (kTapOne - wx) + b * wx;
  const int32_t lower = c * (kTapOne - wx) + d * wx;
  return (upper * (kTapOne - wy) + lower * wy + 32768) >> 16;
}

// The enlarged map value from the four neighbours.
inline float EnlargedMap(float a, float b, float c, float d, const EnlargeTap& column, const EnlargeTap& row) {
  const float fx1 = static_cast<float>(column.weight) * (1.0f / 256.0f);
  const float fx0 = static_cast<float>(kTapOne - column.weight) * (1.0f / 256.0f);
  const float fy1 = static_cast<float>(row.weight) * (1.0f / 256.0f);
  const float fy0 = static_cast<float>(kTapOne - row.weight) * (1.0f / 256.0f);
  const float upper = a * fx0 + b * fx1;
  const float lower = c * fx0 + d * fx1;
  return upper * fy0 + lower * fy1;
}

// Version 1's reflectance of a channel: its value over the enlarged grey + 1.
inline float calReflect(int32_t source, int32_t grey) {
  return static_cast<float>(source) / static_cast<float>(grey + 1);
}

// Version 1: the channel scaled by (enhanced grey + 1) / (grey + 1) through
// its reflectance, truncated to 0..255, blended with the source by `strength`.
inline int32_t EnhanceChannelV1(int32_t source, int32_t grey, float enhanced, float strength) {
  const float reflectance = calReflect(source, grey);
  int32_t g = static_cast<int32_t>((enhanced + 1.0f) * reflectance);
  g = std::min(std::max(g, 0), 255);
  return static_cast<int32_t>(static_cast<float>(source) * (1.0f - strength) + static_cast<float>(g) * strength);
}

// Version 2 on the three channels b, g, r (in place): the gain
// (trunc(enhanced) + 1) / (grey + 1), pulled towards 1 for channels far from
// the pixel's mean brightness, faded to 1 towards white, the hue kept when a
// channel would pass 255. `closeness` is the 256 x 256 table of
// 1 - min(|i - j| / 127, 1), row i the channel, column j the mean.
inline void EnhancePixelV2(int32_t* bgr, int32_t grey, float enhanced, const float* closeness) {
  const int32_t h = static_cast<int32_t>(enhanced);
  float gain = static_cast<float>(h + 1) / static_cast<float>(grey + 1);
  if (gain > 1.0f) {
    const int32_t mean = (bgr[0] + bgr[1] + bgr[2]) / 3;
    float limited = gain;
    for (int k = 0; k < 3; ++k) {
      const float w = closeness[bgr[k] * 256 + mean];
      limited = std::min(limited, w * gain + 1.0f - w);
    }
    gain = limited;
  } else if (h > 230) {
    const float q = static_cast<float>(255 - h) / 25.0f;
    gain = q * q * gain + 1.0f - q * q;
  }
  float p[3];
  float largest = 0.0f;
  for (int k = 0; k < 3; ++k) {
    p[k] = static_cast<float>(bgr[k]) * gain;
    largest = std::max(largest, p[k]);
  }
  const float scale = largest > 255.0f ? 255.0f / largest : 1.0f;
  for (int k = 0; k < 3; ++k) {
    const int32_t v = static_cast<int32_t>(p[k] * scale + 0.5f);
    bgr[k] = std::min(std::max(v, 0), 255);
  }
}

}  // namespace hdr
}  // namespace ulv
