// The raw white-balance kernels: one thread per sample, 16 x 16 blocks, the
// colour of each sample by the filter word's rule.
#include <cuda_runtime.h>

#include "isp/common/raw_type.h"
#include "isp/white_balance/raw_balance_kernels.h"

namespace ulv::isp::internal {

__global__ void kernel_WhiteBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst,
                                    uint32_t filters, float black, float white, float n0, float n1, float n2) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  const int c = ColorAt(filters, y, x);
  dst(y, x) = DeviceForwardBalanceSample(src(y, x), black, white, c == 0 ? n0 : (c == 1 ? n1 : n2));
}

__global__ void kernel_InvWhiteBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst,
                                       uint32_t filters, float black, float white, float n0, float n1, float n2) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  const int c = ColorAt(filters, y, x);
  dst(y, x) = DeviceInverseBalanceSample(src(y, x), black, white, c == 0 ? n0 : (c == 1 ? n1 : n2));
}

bool LaunchRawBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst, uint32_t filters,
                      float black, float white, const float (&neutral)[3], bool inverse, std::string* error) {
  const dim3 block(16, 16);
  const dim3 grid((src.cols + 15) / 16, (src.rows + 15) / 16);
  if (inverse)
    kernel_InvWhiteBalance<<<grid, block>>>(src, dst, filters, black, white, neutral[0], neutral[1], neutral[2]);
  else
    kernel_WhiteBalance<<<grid, block>>>(src, dst, filters, black, white, neutral[0], neutral[1], neutral[2]);
  cudaError_t status = cudaGetLastError();
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  if (status == cudaSuccess) return true;
  const char* text = cudaGetErrorString(status);
  *error = text != nullptr ? text : "null";
  return false;
}

}  // namespace ulv::isp::internal
