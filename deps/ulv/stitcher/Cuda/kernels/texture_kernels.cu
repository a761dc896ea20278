// 8-bit images into the float and four-channel layouts CUDA textures read
// well, one thread per source pixel.
#include <cuda_runtime.h>

#include "Cuda/kernels/texture_math.h"

namespace cvn::cudaTexture {

using cuda_cvn_template::PlaneView;

#define CVN_CONVERT(name, S, SC, D, DC)                                       \
  __global__ void name(PlaneView<S, SC> src, PlaneView<D, DC> dst) {          \
    const int x = blockIdx.x * blockDim.x + threadIdx.x;                      \
    const int y = blockIdx.y * blockDim.y + threadIdx.y;                      \
    if (x >= src.cols || y >= src.rows) return;                               \
    convertTexel<S, SC, D, DC>(src.at(y, x), const_cast<D*>(dst.at(y, x)));   \
  }
CVN_CONVERT(kernel_ucharTofloat, unsigned char, 1, float, 1)
CVN_CONVERT(kernel_uchar2Tofloat2, unsigned char, 2, float, 2)
CVN_CONVERT(kernel_uchar3ToUchar4, unsigned char, 3, unsigned char, 4)
CVN_CONVERT(kernel_uchar3Tofloat4, unsigned char, 3, float, 4)
CVN_CONVERT(kernel_uchar4Tofloat4, unsigned char, 4, float, 4)
CVN_CONVERT(kernel_float4Tofloat4, float, 4, float, 4)
#undef CVN_CONVERT

}  // namespace cvn::cudaTexture
