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
  aError Init(const void* kernel, int width, int height) {
    if (width == width_ && height == height_ && warp_size_ != 0) return aError::Ok();
    aError status = Init(kernel);
    if (!status.ok()) return status;
    SetSize(width, height);
    return aError::Ok();
  }

  aError Init(const void* kernel) {
    cudaFuncAttributes attributes{};
    ULV_CUDA_CHECK(cudaFuncGetAttributes(&attributes, kernel), "cudaFuncGetAttributes");
    int device = 0;
    ULV_CUDA_CHECK(cudaGetDevice(&device), "cudaGetDevice");
    int warp = 0;
    ULV_CUDA_CHECK(cudaDeviceGetAttribute(&warp, cudaDevAttrWarpSize, device), "cudaDeviceGetAttribute");
    max_threads_per_block_ = attributes.maxThreadsPerBlock;
    warp_size_ = warp;
    return aError::Ok();
  }

  void SetSize(int width, int height) {
    width_ = width;
    height_ = height;
    const LaunchGeometry g = ComputeGeometry(static_cast<uint32_t>(max_threads_per_block_),
                                             static_cast<uint32_t>(warp_size_),
                                             static_cast<uint32_t>(width < 0 ? 0 : width),
                                             static_cast<uint32_t>(height < 0 ? 0 : height));
    grid_size = g.grid;
    block_size = g.block;
  }

  dim3 grid_size{0, 0, 0};
  dim3 block_size{0, 0, 0};

 private:
  int width_ = 0;
  int height_ = 0;
  int warp_size_ = 0;
  int max_threads_per_block_ = 0;
};

}  // namespace cud
}  // namespace ulv
