// 8-bit images into the float and four-channel layouts CUDA textures read
// well, one thread per source pixel.
#include <cuda_runtime.h>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/texture_math.h"

namespace cvn::cudaTexture {

// SV and DV are the views' element types (uchar3, float4, ...); S and D their
// channel types, SC and DC their channel counts.
#define CVN_CONVERT(name, SV, S, SC, DV, D, DC)                                          \
  __global__ void name(cv::cuda::PtrStepSz<SV> src, cv::cuda::PtrStepSz<DV> dst) {       \
    const int x = blockIdx.x * blockDim.x + threadIdx.x;                                 \
    const int y = blockIdx.y * blockDim.y + threadIdx.y;                                 \
    if (x >= src.cols || y >= src.rows) return;                                          \
    convertTexel<S, SC, D, DC>(reinterpret_cast<const S*>(&src(y, x)),                   \
                               reinterpret_cast<D*>(&dst(y, x)));                        \
  }
CVN_CONVERT(kernel_ucharTofloat, unsigned char, unsigned char, 1, float, float, 1)
CVN_CONVERT(kernel_uchar2Tofloat2, uchar2, unsigned char, 2, float2, float, 2)
CVN_CONVERT(kernel_uchar3ToUchar4, uchar3, unsigned char, 3, uchar4, unsigned char, 4)
CVN_CONVERT(kernel_uchar3Tofloat4, uchar3, unsigned char, 3, float4, float, 4)
CVN_CONVERT(kernel_uchar4Tofloat4, uchar4, unsigned char, 4, float4, float, 4)
CVN_CONVERT(kernel_float4Tofloat4, float4, float, 4, float4, float, 4)
#undef CVN_CONVERT

}  // namespace cvn::cudaTexture
