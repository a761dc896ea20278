#include "Cuda/kernels/seamless_math.h"
#include "Cuda/kernels/transform_kernels.h"
#include "Cuda/kernels/transform_math.h"

namespace cvn::cudaTransform {
namespace {

template <typename T, int C>
__device__ T* pixelAt(const PlaneView<T, C>& view, int x, int y) {
  return const_cast<T*>(view.at(y, x));
}

}  // namespace

#define CVN_THREAD_PIXEL(cols, rows)                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (cols) || y >= (rows)) return

__global__ void kernel_convertFisheye2SphereMap_57KTo4K(PlaneView<float, 2> map, int width, int height) {
  CVN_THREAD_PIXEL(width, height);
  float* m = pixelAt(map, x, y);
  m[0] = sideBySideU(m[0], m[1], y, height);
}

#define CVN_GAUSSIAN(suffix, T, C)                                                                          \
  __global__ void cudaGaussianFilter_x_##suffix(PlaneView<T, C> src, PlaneView<T, C> dst, int width,        \
                                                int height, int radius, const float* weights) {             \
    CVN_THREAD_PIXEL(width, height);                                                                        \
    for (int c = 0; c < C; ++c) {                                                                           \
      pixelAt(dst, x, y)[c] = storeGaussian<T>(gaussianSum<T, C>(src, x, y, width, height, radius, weights, \
                                                                 c, true), true);                           \
    }                                                                                                       \
  }                                                                                                         \
  __global__ void cudaGaussianFilter_y_##suffix(PlaneView<T, C> src, PlaneView<T, C> dst, int width,        \
                                                int height, int radius, const float* weights) {             \
    CVN_THREAD_PIXEL(width, height);                                                                        \
    for (int c = 0; c < C; ++c) {                                                                           \
      pixelAt(dst, x, y)[c] = storeGaussian<T>(gaussianSum<T, C>(src, x, y, width, height, radius, weights, \
                                                                 c, false), false);                         \
    }                                                                                                       \
  }
CVN_GAUSSIAN(8UC1, unsigned char, 1)
CVN_GAUSSIAN(8UC2, unsigned char, 2)
CVN_GAUSSIAN(8UC3, unsigned char, 3)
CVN_GAUSSIAN(16UC1, unsigned short, 1)
CVN_GAUSSIAN(16UC2, unsigned short, 2)
CVN_GAUSSIAN(16UC3, unsigned short, 3)
CVN_GAUSSIAN(32FC1, float, 1)
CVN_GAUSSIAN(32FC2, float, 2)
CVN_GAUSSIAN(32FC3, float, 3)
#undef CVN_GAUSSIAN

__global__ void kernel_AdjustBrightness(unsigned char* image, size_t step, int width, int, int height, float gain,
                                        int offset) {
  CVN_THREAD_PIXEL(width, height);
  unsigned char* p = image + step * static_cast<size_t>(y) + x;
  *p = adjustedBrightness(*p, gain, offset);
}

__global__ void kernel_getSphereMap(PlaneView<float, 4> table) {
  CVN_THREAD_PIXEL(table.cols, table.rows);
  cuda_cvn_template::sphereCell(x, y, table.cols, table.rows, pixelAt(table, x, y));
}

__global__ void kernel_mapMerge(PlaneView<float, 2> coords, PlaneView<float, 2> table, PlaneView<float, 2> dst,
                                int width, int height, int tableW, int tableH) {
  CVN_THREAD_PIXEL(width, height);
  PlaneView<float, 2> t = table;
  t.cols = tableW;
  t.rows = tableH;
  const float* p = coords.at(y, x);
  cuda_cvn_seamless::mapMergePixel(t, p[0], p[1], pixelAt(dst, x, y));
}

__global__ void kernel_sphere2Cube(PlaneView<float, 2> map, int srcW, int srcH, int mapW, int mapH,
                                   PlaneView<float, 1> rotation, int mapType) {
  CVN_THREAD_PIXEL(mapW, mapH);
  float R[9];
  for (int i = 0; i < 9; ++i) R[i] = *rotation.at(i / 3, i % 3);
  sphere2CubeCell(x, y, mapW, srcW, srcH, R, mapType, pixelAt(map, x, y));
}

#define CVN_GET_IMAGE(name, T, C, wrap, normalised)                                              \
  __global__ void name(PlaneView<T, C> src, PlaneView<T, C> dst, PlaneView<float, 2> map) {     \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                        \
    getImagePixel<T, C>(src, map, dst.cols, dst.rows, x, y, wrap, normalised, pixelAt(dst, x, y)); \
  }
CVN_GET_IMAGE(kernel_getImage_uchar_00, unsigned char, 1, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar_01, unsigned char, 1, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar2_00, unsigned char, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar2_01, unsigned char, 2, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar3_00, unsigned char, 3, false, false)
CVN_GET_IMAGE(kernel_getImage_uchar3_01, unsigned char, 3, false, true)
CVN_GET_IMAGE(kernel_getImage_uchar3_10, unsigned char, 3, true, false)
CVN_GET_IMAGE(kernel_getImage_uchar3_11, unsigned char, 3, true, true)
CVN_GET_IMAGE(kernel_getImage_ushort_00, unsigned short, 1, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort_01, unsigned short, 1, false, true)
CVN_GET_IMAGE(kernel_getImage_ushort2_00, unsigned short, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort2_01, unsigned short, 2, false, true)
CVN_GET_IMAGE(kernel_getImage_ushort3_00, unsigned short, 3, false, false)
CVN_GET_IMAGE(kernel_getImage_ushort3_01, unsigned short, 3, false, true)
CVN_GET_IMAGE(kernel_getImage_float2_00, float, 2, false, false)
CVN_GET_IMAGE(kernel_getImage_float2_10, float, 2, true, false)
#undef CVN_GET_IMAGE
#undef CVN_THREAD_PIXEL

cudaError_t convertFisheye2SphereMap_57KTo4K(cuda::DeviceMat& map) {
  const dim3 block(16, 16);
  const dim3 grid((map.cols() + 15) / 16, (map.rows() + 15) / 16);
  kernel_convertFisheye2SphereMap_57KTo4K<<<grid, block>>>(map.view<float, 2>(), map.cols(), map.rows());
  return cudaDeviceSynchronize();
}

}  // namespace cvn::cudaTransform
