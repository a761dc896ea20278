// A texture read as normalised floats, one to four channels. Device code:
// for the kernels' .cu files only.
#pragma once

#include <cuda_runtime.h>

namespace cvn::cuda_cvn_template {

template <int C>
__device__ inline void readTexture(cudaTextureObject_t texture, float u, float v, float out[4]) {
  if constexpr (C == 1) {
    out[0] = tex2D<float>(texture, u, v);
  } else if constexpr (C == 2) {
    const float2 t = tex2D<float2>(texture, u, v);
    out[0] = t.x;
    out[1] = t.y;
  } else {
    const float4 t = tex2D<float4>(texture, u, v);
    out[0] = t.x;
    out[1] = t.y;
    out[2] = t.z;
    out[3] = t.w;
  }
}

}  // namespace cvn::cuda_cvn_template
