#include <cstdio>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/remap_kernels.h"
#include "Cuda/kernels/remap_math.h"
#include "Cuda/kernels/texture_read.h"

namespace cvn::cuda_cvn {
namespace {

using cuda_cvn_template::deviceView;
using cuda_cvn_template::planeOf;

template <typename D, int C, typename V>
__device__ D* pixelAt(cv::cuda::PtrStepSz<V> view, int x, int y) {
  return cuda_cvn_template::channelsAt<D>(view, x, y);
}

template <typename T, int C>
__device__ void storeTexel(cudaTextureObject_t texture, float u, float v, T* out) {
  float c[4];
  cuda_cvn_template::readTexture<C == 3 ? 4 : C>(texture, u, v, c);
  for (int k = 0; k < C; ++k) {
    if constexpr (sizeof(T) == 1) {
      out[k] = textureToUchar(c[k]);
    } else {
      out[k] = textureToUshort(c[k]);
    }
  }
}

}  // namespace

#define CVN_THREAD_PIXEL(view)                      \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (view).cols || y >= (view).rows) return

// Same-type kernels copy the source's values; the 16-to-8-bit ones scale them.
#define CVN_MAP_NORM(name, V, T, C)                                                                      \
  __global__ void name(cv::cuda::PtrStepSz<V> src, cv::cuda::PtrStepSz<V> dst,                          \
                       cv::cuda::PtrStepSz<float2> map) {                                                \
    CVN_THREAD_PIXEL(dst);                                                                               \
    mapImageNormPixel<T, T, C>(planeOf<T, C>(src), planeOf<float, 2>(map), dst.cols, dst.rows, x, y,    \
                               1.0f, pixelAt<T, C>(dst, x, y));                                          \
  }
CVN_MAP_NORM(kernel_mapImageNorm_uchar, uchar, unsigned char, 1)
CVN_MAP_NORM(kernel_mapImageNorm_uchar2, uchar2, unsigned char, 2)
CVN_MAP_NORM(kernel_mapImageNorm_uchar3, uchar3, unsigned char, 3)
CVN_MAP_NORM(kernel_mapImageNorm_ushort, ushort, unsigned short, 1)
CVN_MAP_NORM(kernel_mapImageNorm_ushort2, ushort2, unsigned short, 2)
CVN_MAP_NORM(kernel_mapImageNorm_ushort3, ushort3, unsigned short, 3)
#undef CVN_MAP_NORM

#define CVN_MAP_NORM_SCALED(name, SV, DV, C)                                                               \
  __global__ void name(cv::cuda::PtrStepSz<SV> src, cv::cuda::PtrStepSz<DV> dst,                           \
                       cv::cuda::PtrStepSz<float2> map, float scale) {                                     \
    CVN_THREAD_PIXEL(dst);                                                                                 \
    mapImageNormPixel<unsigned short, unsigned char, C>(planeOf<unsigned short, C>(src),                   \
                                                        planeOf<float, 2>(map), dst.cols, dst.rows, x, y,  \
                                                        scale, pixelAt<unsigned char, C>(dst, x, y));      \
  }
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort_uchar, ushort, uchar, 1)
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort2_uchar2, ushort2, uchar2, 2)
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort3_uchar3, ushort3, uchar3, 3)
#undef CVN_MAP_NORM_SCALED

#define CVN_MAP_PIXEL(name, V, T, C)                                                                      \
  __global__ void name(cv::cuda::PtrStepSz<V> src, cv::cuda::PtrStepSz<V> dst,                           \
                       cv::cuda::PtrStepSz<float2> map) {                                                 \
    CVN_THREAD_PIXEL(dst);                                                                                \
    mapImagePixel<T, C>(planeOf<T, C>(src), planeOf<float, 2>(map), x, y, pixelAt<T, C>(dst, x, y));     \
  }
CVN_MAP_PIXEL(kernel_mapImage_uchar, uchar, unsigned char, 1)
CVN_MAP_PIXEL(kernel_mapImage_uchar3, uchar3, unsigned char, 3)
#undef CVN_MAP_PIXEL

#define CVN_MAP_TEXTURE(name, V, T, C)                                                                         \
  __global__ void name(cudaTextureObject_t srcTexture, cv::cuda::PtrStepSz<V> dst,                             \
                       cv::cuda::PtrStepSz<float2> map, int srcW, int srcH) {                                  \
    CVN_THREAD_PIXEL(dst);                                                                                     \
    const float2 m = map(y, x);                                                                                \
    float u, v;                                                                                                \
    texelCentre(m.x, m.y, srcW, srcH, u, v);                                                                   \
    storeTexel<T, C>(srcTexture, u, v, pixelAt<T, C>(dst, x, y));                                              \
  }
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar, uchar, unsigned char, 1)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar2, uchar2, unsigned char, 2)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar3, uchar3, unsigned char, 3)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar4, uchar4, unsigned char, 4)
CVN_MAP_TEXTURE(kernel_mapImageTextureUshort, ushort, unsigned short, 1)
#undef CVN_MAP_TEXTURE

#define CVN_MAP_TEX(name, V, T, C)                                                                             \
  __global__ void name(cudaTextureObject_t srcTexture, cv::cuda::PtrStepSz<V> dst, cudaTextureObject_t mapTexture, \
                       int srcW, int srcH, int mapW, int mapH) {                                               \
    CVN_THREAD_PIXEL(dst);                                                                                     \
    float mu, mv;                                                                                              \
    texelCentre(static_cast<float>(x) / dst.cols, static_cast<float>(y) / dst.rows, mapW, mapH, mu, mv);       \
    const float2 m = tex2D<float2>(mapTexture, mu, mv);                                                        \
    float u, v;                                                                                                \
    texelCentre(m.x, m.y, srcW, srcH, u, v);                                                                   \
    storeTexel<T, C>(srcTexture, u, v, pixelAt<T, C>(dst, x, y));                                              \
  }
CVN_MAP_TEX(kernel_mapImageTexUchar, uchar, unsigned char, 1)
CVN_MAP_TEX(kernel_mapImageTexUchar2, uchar2, unsigned char, 2)
CVN_MAP_TEX(kernel_mapImageTexUshort, ushort, unsigned short, 1)
#undef CVN_MAP_TEX
#undef CVN_THREAD_PIXEL

void mapImageNorm(const cuda::DeviceMat& src, cuda::DeviceMat& dst, const cuda::DeviceMat& map, float scale,
                  cudaStream_t stream) {
  const dim3 block(16, 16);
  const dim3 grid((dst.cols() + 15) / 16, (dst.rows() + 15) / 16);
  const cv::cuda::PtrStepSz<float2> m = deviceView<float2>(map);
#define CVN_LAUNCH(kernel, V) kernel<<<grid, block, 0, stream>>>(deviceView<V>(src), deviceView<V>(dst), m)
#define CVN_LAUNCH_SCALED(kernel, SV, DV) \
  kernel<<<grid, block, 0, stream>>>(deviceView<SV>(src), deviceView<DV>(dst), m, scale)
  switch (src.type()) {
    case CV_8UC1: CVN_LAUNCH(kernel_mapImageNorm_uchar, uchar); break;
    case CV_8UC2: CVN_LAUNCH(kernel_mapImageNorm_uchar2, uchar2); break;
    case CV_8UC3: CVN_LAUNCH(kernel_mapImageNorm_uchar3, uchar3); break;
    case CV_16UC1: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort_uchar, ushort, uchar); break;
    case CV_16UC2: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort2_uchar2, ushort2, uchar2); break;
    case CV_16UC3: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort3_uchar3, ushort3, uchar3); break;
    default:
      std::printf("not supported mapImageNorm type\n");
      return;
  }
#undef CVN_LAUNCH_SCALED
#undef CVN_LAUNCH
  if (stream == nullptr) cudaDeviceSynchronize();
}

}  // namespace cvn::cuda_cvn
