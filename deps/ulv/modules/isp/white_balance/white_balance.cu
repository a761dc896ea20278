// The raw white-balance kernels: one thread per sample, 16 x 16 blocks.
#include <cuda_runtime.h>

#include "isp/white_balance/raw_balance_kernels.h"

namespace ulv::isp::internal {

namespace {

__device__ int SamplePosition(int x, int y) { return ((y & 1) << 1) | (x & 1); }

__global__ void kernel_WhiteBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst,
                                    RawBalanceTerms terms) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  dst(y, x) = DeviceForwardBalanceSample(src(y, x), terms, SamplePosition(x, y));
}

__global__ void kernel_InvWhiteBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst,
                                       RawBalanceTerms terms) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  dst(y, x) = DeviceInverseBalanceSample(src(y, x), terms, SamplePosition(x, y));
}

}  // namespace

bool LaunchRawBalance(cv::cuda::PtrStepSz<uint16_t> src, cv::cuda::PtrStepSz<uint16_t> dst,
                      const RawBalanceTerms& terms, bool inverse, std::string* error) {
  const dim3 block(16, 16);
  const dim3 grid((src.cols + 15) / 16, (src.rows + 15) / 16);
  if (inverse) kernel_InvWhiteBalance<<<grid, block>>>(src, dst, terms);
  else kernel_WhiteBalance<<<grid, block>>>(src, dst, terms);
  cudaError_t status = cudaGetLastError();
  if (status == cudaSuccess) status = cudaDeviceSynchronize();
  if (status == cudaSuccess) return true;
  const char* text = cudaGetErrorString(status);
  *error = text != nullptr ? text : "null";
  return false;
}

}  // namespace ulv::isp::internal
