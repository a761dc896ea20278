// The four CUDA kernels of the HDR back-end: their entry points (for the
// launch shapes) and their launches on a stream; each answers the runtime's
// last error after the launch.
#pragma once

#include <cstdint>

#include <cuda_runtime.h>

namespace ulv {
namespace hdr_cuda {

const void* KernelHdrFunction();
const void* KernelHdrToSurfaceFunction();

cudaError_t LaunchKernelHdr(dim3 grid, dim3 block, cudaStream_t stream, const uint8_t* src, uint64_t grey,
                            uint64_t map, uint8_t* dst, float level, int32_t pitch, int32_t width, int32_t height);
// Pixels outside the destination surface (surface_width x surface_height
// pixels of 4 bytes) are not written.
cudaError_t LaunchKernelHdrToSurface(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t grey,
                                     uint64_t map, uint64_t dst, float level, int32_t step, int32_t width,
                                     int32_t height, int32_t surface_width, int32_t surface_height);
cudaError_t LaunchKernelScaleArea(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t dst,
                                  int32_t src_width, int32_t src_height, int32_t dst_width, int32_t dst_height,
                                  int32_t bgra);
cudaError_t LaunchKernelBgrToGrayWithSkin(dim3 grid, dim3 block, cudaStream_t stream, uint64_t src, uint64_t skin,
                                          uint64_t grey, int32_t width, int32_t height, int32_t bgra,
                                          int32_t with_skin);

}  // namespace hdr_cuda
}  // namespace ulv
