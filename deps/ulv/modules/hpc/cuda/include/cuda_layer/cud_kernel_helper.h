// Launch geometry of one CUDA kernel for an image size.
#pragma once

#include <cuda_runtime_api.h>

#include <cstdint>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

struct LaunchGeometry {
  dim3 grid;
  dim3 block;
};

// Blocks of one warp across and as many rows as the kernel's limit allows (at
// least one, for kernels limited below a warp); the grid covers width x height.
inline LaunchGeometry ComputeGeometry(uint32_t max_threads, uint32_t warp, uint32_t width,
                                      uint32_t height) {
  const uint32_t rows = (warp == 0 || max_threads < warp) ? 1u : max_threads / warp;
  const uint32_t across = warp == 0 ? 1u : warp;
  LaunchGeometry g;
  g.block = dim3(across, rows, 1);
  g.grid = dim3(static_cast<uint32_t>((static_cast<uint64_t>(width) + across - 1) / across),
                static_cast<uint32_t>((static_cast<uint64_t>(height) + rows - 1) / rows), 1);
  return g;
}

class CudKernelHelper {
 public:
  // Sizes the launch for a width x height image; the same size as the last
  // computed one answers at once. Failures are logged at verbose level. The
  // size is kept only once it is computed, so that a call after a failed
  // query asks the device again instead of answering success with an empty
  // grid.
  aError Init(const void* kernel, int imageWidth, int imageHeight) {
    if (imageWidth == width && imageHeight == height && warpSize != 0) return aError::Ok();
    aError status = ReadLimits(kernel, ::llog::kSeverityVERBOSE);
    if (!status.ok()) return status;
    SetSize(imageWidth, imageHeight);
    return aError::Ok();
  }

  // Reads only the kernel's thread limit and the device's warp size; SetSize
  // then gives the launch for an image size.
  aError Init(const void* kernel) { return ReadLimits(kernel, ::llog::kSeverityERROR); }

  // Remembers the size and sizes the launch from the limits a successful Init
  // read, without any CUDA call.
  void SetSize(int imageWidth, int imageHeight) {
    width = imageWidth;
    height = imageHeight;
    const LaunchGeometry g = ComputeGeometry(static_cast<uint32_t>(maxThreads), static_cast<uint32_t>(warpSize),
                                             static_cast<uint32_t>(width < 0 ? 0 : width),
                                             static_cast<uint32_t>(height < 0 ? 0 : height));
    gridSize = g.grid;
    blockSize = g.block;
  }

  dim3 gridSize{0, 0, 0};
  dim3 blockSize{0, 0, 0};
  int width = 0;
  int height = 0;
  int warpSize = 0;
  int maxThreads = 0;

 private:
  aError ReadLimits(const void* kernel, int severity) {
    cudaFuncAttributes attributes{};
    ULV_CUDA_CHECK_AT(cudaFuncGetAttributes(&attributes, kernel), "cudaFuncGetAttributes", severity);
    int device = 0;
    ULV_CUDA_CHECK_AT(cudaGetDevice(&device), "cudaGetDevice", severity);
    int warp = 0;
    ULV_CUDA_CHECK_AT(cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, device), "cudaDeviceGetAttribute",
                      severity);
    warpSize = warp;
    maxThreads = attributes.maxThreadsPerBlock;
    return aError::Ok();
  }
};

}  // namespace cud
}  // namespace ulv
