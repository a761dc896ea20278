#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/fisheye_map_kernels.h"
#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/seamless_math.h"
#include "Cuda/kernels/transform_kernels.h"
#include "Cuda/kernels/transform_math.h"

namespace cvn::cudaTransform {
namespace {

using cuda_cvn_template::channelsAt;
using cuda_cvn_template::planeOf;

}  // namespace

#define CVN_THREAD_PIXEL(cols, rows)                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (cols) || y >= (rows)) return

__global__ void kernel_convertFisheye2SphereMap_57KTo4K(cv::cuda::PtrStepSz<float2> map, int width, int height) {
  CVN_THREAD_PIXEL(width, height);
  float* m = channelsAt<float>(map, x, y);
  m[0] = sideBySideU(m[0], m[1], y, height);
}

#define CVN_GAUSSIAN(suffix, V, T, C)                                                                          \
  __global__ void cudaGaussianFilter_x_##suffix(cv::cuda::PtrStepSz<V> src, cv::cuda::PtrStepSz<V> dst,        \
                                                int width, int height, int radius, const float* weights) {     \
    CVN_THREAD_PIXEL(width, height);                                                                           \
    const PlaneView<T, C> in = planeOf<T, C>(src);                                                             \
    for (int c = 0; c < C; ++c) {                                                                              \
      channelsAt<T>(dst, x, y)[c] =                                                                            \
          storeGaussian<T>(gaussianSum<T, C>(in, x, y, width, height, radius, weights, c, true), true);        \
    }                                                                                                          \
  }                                                                                                            \
  __global__ void cudaGaussianFilter_y_##suffix(cv::cuda::PtrStepSz<V> src, cv::cuda::PtrStepSz<V> dst,        \
                                                int width, int height, int radius, const float* weights) {     \
    CVN_THREAD_PIXEL(width, height);                                                                           \
    const PlaneView<T, C> in = planeOf<T, C>(src);                                                             \
    for (int c = 0; c < C; ++c) {                                                                              \
      channelsAt<T>(dst, x, y)[c] =                                                                            \
          storeGaussian<T>(gaussianSum<T, C>(in, x, y, width, height, radius, weights, c, false), false);      \
    }                                                                                                          \
  }
CVN_GAUSSIAN(8UC1, uchar, unsigned char, 1)
CVN_GAUSSIAN(8UC2, uchar2, unsigned char, 2)
CVN_GAUSSIAN(8UC3, uchar3, unsigned char, 3)
CVN_GAUSSIAN(16UC1, ushort, unsigned short, 1)
CVN_GAUSSIAN(16UC2, ushort2, unsigned short, 2)
CVN_GAUSSIAN(16UC3, ushort3, unsigned short, 3)
CVN_GAUSSIAN(32FC1, float, float, 1)
CVN_GAUSSIAN(32FC2, float2, float, 2)
CVN_GAUSSIAN(32FC3, float3, float, 3)
#undef CVN_GAUSSIAN

__global__ void kernel_AdjustBrightness(cv::cuda::PtrStep<uchar> image, int width, int, int height, float gain,
                                        int offset) {
  CVN_THREAD_PIXEL(width, height);
  unsigned char* p = image.ptr(y) + x;
  *p = adjustedBrightness(*p, gain, offset);
}

__global__ void kernel_getSphereMap(cv::cuda::PtrStepSz<float4> table) {
  CVN_THREAD_PIXEL(table.cols, table.rows);
  cuda_cvn_template::sphereCell(x, y, table.cols, table.rows, channelsAt<float>(table, x, y));
}

__global__ void kernel_mapMerge(cv::cuda::PtrStepSz<float2> coords, cv::cuda::PtrStepSz<float2> table,
                                cv::cuda::PtrStepSz<float2> dst, int width, int height, int tableW, int tableH) {
  CVN_THREAD_PIXEL(width, height);
  PlaneView<float, 2> t = planeOf<float, 2>(table);
  t.cols = tableW;
  t.rows = tableH;
  const float2 p = coords(y, x);
  cuda_cvn_seamless::mapMergePixel(t, p.x, p.y, channelsAt<float>(dst, x, y));
}

__global__ void kernel_sphere2Cube(cv::cuda::PtrStepSz<float2> map, int srcW, int srcH, int mapW, int mapH,
                                   cv::cuda::PtrStep<float> rotation, MAPTYPE mapType) {
  CVN_THREAD_PIXEL(mapW, mapH);
  float R[9];
  for (int i = 0; i < 9; ++i) R[i] = rotation(i / 3, i % 3);
  sphere2CubeCell(x, y, mapW, srcW, srcH, R, mapType, channelsAt<float>(map, x, y));
}

#define CVN_GET_IMAGE(name, V, T, C, wrap, normalised)                                                        \
  __global__ void name(cv::cuda::PtrStepSz<V> src, cv::cuda::PtrStepSz<V> dst,                                \
                       cv::cuda::PtrStepSz<float2> map) {                                                     \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                     \
    getImagePixel<T, C>(planeOf<T, C>(src), planeOf<float, 2>(map), dst.cols, dst.rows, x, y, wrap,           \
                        normalised, channelsAt<T>(dst, x, y));                                                \
  }
CVN_GET_IMAGE(kernel_getImage_uchar_00, uchar, unsigned char, 1, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar_01, uchar, unsigned char, 1, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar2_00, uchar2, unsigned char, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar2_01, uchar2, unsigned char, 2, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar3_00, uchar3, unsigned char, 3, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar3_01, uchar3, unsigned char, 3, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar3_10, uchar3, unsigned char, 3, true, false)
CVN_GET_IMAGE(kernel_getImage_uchar3_11, uchar3, unsigned char, 3, true, true)
CVN_GET_IMAGE(kernel_getImage_ushort_00, ushort, unsigned short, 1, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort_01, ushort, unsigned short, 1, false, true)
CVN_GET_IMAGE(kernel_getImage_ushort2_00, ushort2, unsigned short, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort2_01, ushort2, unsigned short, 2, false, true)
CVN_GET_IMAGE(kernel_getImage_ushort3_00, ushort3, unsigned short, 3, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort3_01, ushort3, unsigned short, 3, false, true)
CVN_GET_IMAGE(kernel_getImage_float2_00, float2, float, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_float2_10, float2, float, 2, true, false)
#undef CVN_GET_IMAGE
#undef CVN_THREAD_PIXEL

cudaError_t convertFisheye2SphereMap_57KTo4K(cuda::DeviceMat& map) {
  const dim3 block(16, 16);
  const dim3 grid((map.cols() + 15) / 16, (map.rows() + 15) / 16);
  kernel_convertFisheye2SphereMap_57KTo4K<<<grid, block>>>(cuda_cvn_template::deviceView<float2>(map), map.cols(),
                                                           map.rows());
  return cudaDeviceSynchronize();
}

}  // namespace cvn::cudaTransform
