// The value view of a 2-D CUDA buffer that kernels take by value, for one
// element type: its pitch is counted in elements (the byte pitch divided by
// the element size). It names no CUDA type, so that the host checks the
// kernels' per-pixel arithmetic on the same views.
#pragma once

#include <cstdint>

#include "hpc/host_device.h"

namespace ulv::cud {

template <typename T>
struct CudBuffer2DDev {
  int32_t width = 0;
  int32_t height = 0;
  int64_t pitch = 0;
  T* data = nullptr;

  ULV_HOST_DEVICE T& at(int32_t x, int32_t y) const { return data[static_cast<int64_t>(y) * pitch + x]; }
};

// Elements of C interleaved channels of type V (one 8-bit luma sample, a Cb
// and Cr pair, an (x, y) float pair).
template <typename V, int C>
struct Texel {
  V c[C];
};

}  // namespace ulv::cud
