// The averaging kernel: one thread per luma pixel, the weighted average of
// the reference layer over the window's other layers, with the per-pixel
// arithmetic the CPU back-end uses.
#include <cuda_runtime.h>

#include "sequence_denoise/denoise_average.h"
#include "sequence_denoise/sequence_denoise_cuda_impl.h"

namespace ulv {

namespace {

__global__ void KernelDenoise(cudaTextureObject_t flows, const uint8_t* frames, size_t frame_pitch, uint8_t* output,
                              size_t output_pitch, const float* weights, int32_t ref_layer, int32_t width,
                              int32_t height, int32_t last_layer, int32_t flow_width, int32_t flow_height) {
  const int32_t x = static_cast<int32_t>(blockIdx.x * blockDim.x + threadIdx.x);
  const int32_t y = static_cast<int32_t>(blockIdx.y * blockDim.y + threadIdx.y);
  if (x >= width || y >= height) return;
  const seqdn::FlowTap column = seqdn::PixelCentredTap(x, width, flow_width);
  const seqdn::FlowTap row = seqdn::PixelCentredTap(y, height, flow_height);
  // Flow samples are read one by one (point filtering); the enlargement is
  // the shared bilinear mix, not the texture unit's.
  const auto flow_at = [&](int32_t layer, float* fx, float* fy) {
    const auto fetch = [&](int32_t c, int32_t r, float* a, float* b) {
      const float2 v = tex2DLayered<float2>(flows, static_cast<float>(c) + 0.5f, static_cast<float>(r) + 0.5f, layer);
      *a = v.x;
      *b = v.y;
    };
    seqdn::EnlargedFlow(column, row, flow_width, flow_height, fetch, fx, fy);
  };
  output[static_cast<size_t>(y) * output_pitch + x] =
      seqdn::AveragePixel(frames, frame_pitch, width, height, x, y, ref_layer, last_layer, weights, flow_at);
}

}  // namespace

const void* KernelDenoiseFunction() { return reinterpret_cast<const void*>(&KernelDenoise); }

cudaError_t LaunchKernelDenoise(dim3 grid, dim3 block, cudaStream_t stream, uint64_t texture, const uint8_t* frames,
                                size_t frame_pitch, uint8_t* output, size_t output_pitch, const float* weights,
                                int32_t ref_layer, int32_t width, int32_t height, int32_t last_layer,
                                int32_t flow_width, int32_t flow_height) {
  KernelDenoise<<<grid, block, 0, stream>>>(static_cast<cudaTextureObject_t>(texture), frames, frame_pitch, output,
                                            output_pitch, weights, ref_layer, width, height, last_layer, flow_width,
                                            flow_height);
  return cudaGetLastError();
}

}  // namespace ulv
