// The averaging kernel: one thread per luma pixel, the weighted average of
// the reference layer over the window's other layers.
#include <cuda_runtime.h>

#include "sequence_denoise/denoise_average.h"
#include "sequence_denoise/sequence_denoise_cuda_impl.h"

namespace ulv {

namespace {

// The flow of a layer at the pixel's centre, in normalised coordinates: the
// texture's linear filtering enlarges the flow from flow size to luma size
// and its clamping repeats the border values.
__global__ void KernelDenoise(cudaTextureObject_t flows, const uint8_t* frames, uint8_t* output, const float* weights,
                              int32_t ref_layer, int32_t pitch, int32_t width, int32_t height, int32_t last_layer,
                              size_t frame_pitch) {
  const int32_t x = static_cast<int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  const int32_t y = static_cast<int32_t>(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= width || y >= height) return;
  const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(width);
  const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
  const auto flow_at = [&](int32_t layer, float* fx, float* fy) {
    const float2 f = tex2DLayered<float2>(flows, u, v, layer);
    *fx = f.x;
    *fy = f.y;
  };
  output[static_cast<size_t>(y) * static_cast<size_t>(pitch) + x] =
      seqdn::AveragePixel(frames, frame_pitch, width, height, x, y, ref_layer, last_layer, weights, flow_at);
}

}  // namespace

const void* KernelDenoiseFunction() { return reinterpret_cast<const void*>(&KernelDenoise); }

cudaError_t LaunchKernelDenoise(dim3 grid, dim3 block, cudaStream_t stream, uint64_t texture, const uint8_t* frames,
                                uint8_t* output, const float* weights, int32_t ref_layer, int32_t pitch,
                                int32_t width, int32_t height, int32_t last_layer, size_t frame_pitch) {
  KernelDenoise<<<grid, block, 0, stream>>>(static_cast<cudaTextureObject_t>(texture), frames, output, weights,
                                            ref_layer, pitch, width, height, last_layer, frame_pitch);
  return cudaGetLastError();
}

}  // namespace ulv
