// The per-pixel arithmetic of the sequence denoiser's weighted average, shared
// by the CPU back-end and the CUDA kernel (compiled for host and device).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "hpc/host_device.h"

namespace ulv {
namespace seqdn {

// The weight of a neighbour whose luma differs from the reference by `d`: 1 up
// to the level, then 1.5 * level / |d| - 0.5, 0 from three times the level on.
// A level of 0 or below (or not a number) weighs every neighbour 0, so that
// the reference comes back unchanged instead of 0 / 0.
ULV_HOST_DEVICE inline float DenoiseWeight(float level, int32_t d) {
  if (!(level > 0.0f)) return 0.0f;
  const int32_t a = d < 0 ? -d : d;
  if (level > static_cast<float>(a)) return 1.0f;
  const float w = level * 3.0f / static_cast<float>(2 * a) - 0.5f;
  return w > 0.0f ? w : 0.0f;
}

// Running sum of one output pixel: the reference weighs 1.
struct WeightedLuma {
  float sum;
  float weight;
};

ULV_HOST_DEVICE inline WeightedLuma StartAverage(int32_t c) {
  return WeightedLuma{static_cast<float>(c), 1.0f};
}

// `table` has 512 entries; entry c - v + 256 weighs neighbour v against reference c.
ULV_HOST_DEVICE inline void AddNeighbour(WeightedLuma& acc, int32_t c, int32_t v, const float* table) {
  const float f = table[c - v + 256];
  acc.sum += static_cast<float>(v) * f;
  acc.weight += f;
}

// The quotient truncated toward zero.
ULV_HOST_DEVICE inline uint8_t FinishAverage(const WeightedLuma& acc) {
  return static_cast<uint8_t>(static_cast<int32_t>(acc.sum / acc.weight));
}

// The pixel nearest a warped position (ties to even), the edge pixel for a
// position outside the frame.
ULV_HOST_DEVICE inline int32_t NearestPixel(float position, int32_t size) {
  const float limited = fminf(fmaxf(position, -1.0f), static_cast<float>(size));
  const int32_t p = static_cast<int32_t>(rintf(limited));
  return p < 0 ? 0 : (p >= size ? size - 1 : p);
}

// The weighted average at (x, y) of the luma in layer `ref_layer` of `lumas`
// (layer l, row y at byte (l * height + y) * pitch) over layers 0 to
// `last_layer`; flow_at(layer, &fx, &fy) gives the flow from the reference to
// that layer at the pixel, in luma pixels.
template <typename FlowAt>
ULV_HOST_DEVICE inline uint8_t AveragePixel(const uint8_t* lumas, size_t pitch, int32_t width,
                                            int32_t height, int32_t x, int32_t y, int32_t ref_layer,
                                            int32_t last_layer, const float* table, FlowAt flow_at) {
  const int32_t c = lumas[(static_cast<size_t>(ref_layer) * height + y) * pitch + x];
  WeightedLuma acc = StartAverage(c);
  for (int32_t layer = 0; layer <= last_layer; ++layer) {
    if (layer == ref_layer) continue;
    float fx = 0.0f;
    float fy = 0.0f;
    flow_at(layer, &fx, &fy);
    const int32_t sx = NearestPixel(static_cast<float>(x) + fx, width);
    const int32_t sy = NearestPixel(static_cast<float>(y) + fy, height);
    AddNeighbour(acc, c, lumas[(static_cast<size_t>(layer) * height + sy) * pitch + sx], table);
  }
  return FinishAverage(acc);
}

}  // namespace seqdn
}  // namespace ulv
