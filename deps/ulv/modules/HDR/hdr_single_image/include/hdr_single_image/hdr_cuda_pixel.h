// The per-pixel arithmetic of the CUDA HDR kernels, compiled for host and
// device, so that the CPU tests check what the kernels compute. Texture reads
// stay in the kernels; these functions take the values read.
#pragma once

#include <cmath>
#include <cstdint>

#include "hpc/host_device.h"

namespace ulv {
namespace hdr_cuda {

// The source columns (or rows) [first, last) under output position d of an
// area reduction from `source` to `target` positions.
struct AreaWindow {
  int32_t first;
  int32_t last;
};

ULV_HOST_DEVICE inline AreaWindow AreaWindowOf(int32_t d, int32_t source, int32_t target) {
  const float scale = static_cast<float>(source) / static_cast<float>(target);
  return {static_cast<int32_t>(ceilf(static_cast<float>(d) * scale)),
          static_cast<int32_t>(ceilf(static_cast<float>(d + 1) * scale))};
}

// One channel of the reduction: the mean of `count` samples (0..255 each),
// rounded half up. Callers with an empty window (an enlarging reduction)
// sample the source at the output pixel's own centre instead, count 1.
ULV_HOST_DEVICE inline uint8_t AreaMean(float sum, int32_t count) {
  const float mean = sum / static_cast<float>(count > 0 ? count : 1) + 0.5f;
  return static_cast<uint8_t>(fmaxf(0.0f, fminf(mean, 255.0f)));
}

ULV_HOST_DEVICE inline uint8_t GreyOfBgr(float b, float g, float r) {
  return static_cast<uint8_t>(fmaxf(0.0f, fminf(0.114f * b + 0.587f * g + 0.299f * r + 0.5f, 255.0f)));
}

// The skin likelihood: bright enough (norm 40 to 60) and close to the
// skin-tone direction (cosine 0.99 to 0.993).
ULV_HOST_DEVICE inline float SkinOfBgr(float b, float g, float r) {
  const float n = static_cast<float>(static_cast<double>(sqrtf(b * b + g * g + r * r)) + 0.001);
  const float brightness = fminf(fmaxf((n - 40.0f) / (60.0f - 40.0f), 0.0f), 1.0f);
  const float cosine = (0.47819653f * b + 0.50702041f * g + 0.71711814f * r) / n;
  const float span = 0.993f - 0.99f;
  const float colour = fminf(fmaxf((cosine - 0.99f) / span, 0.0f), 1.0f);
  return brightness * colour;
}

// The gain of a pixel: enhanced grey e (0..255 scale) over grey g (0..1).
ULV_HOST_DEVICE inline float HdrGain(float g, float e) { return (e + 1.0f) / (255.0f * g + 1.0f); }

// One channel p (0..255, with its fraction for texture reads) scaled by the
// gain, then blended with the source by `strength`.
ULV_HOST_DEVICE inline uint8_t HdrChannel(float p, float gain, float strength) {
  const float q = fminf(fmaxf(truncf(p * gain), 0.0f), 255.0f);
  return static_cast<uint8_t>(fminf(fmaxf(q * strength + (1.0f - strength) * p, 0.0f), 255.0f));
}

// Whether the 4 bytes of pixel (x, y) at byte column x * step lie inside a
// surface of `width` pixels of 4 bytes and `height` rows: a shared
// destination may be smaller than the frame, and a write outside it traps.
ULV_HOST_DEVICE inline bool InsideSurface(int32_t x, int32_t y, int32_t step, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || y >= height || step < 1) return false;
  return static_cast<int64_t>(x) * step + 4 <= static_cast<int64_t>(width) * 4;
}

}  // namespace hdr_cuda
}  // namespace ulv
