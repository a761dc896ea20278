#include <cstdio>

#include "Cuda/kernels/remap_kernels.h"
#include "Cuda/kernels/remap_math.h"
#include "Cuda/kernels/texture_read.h"

namespace cvn::cuda_cvn {
namespace {

template <typename D, int C>
__device__ D* pixelAt(const PlaneView<D, C>& view, int x, int y) {
  return const_cast<D*>(view.at(y, x));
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
#define CVN_MAP_NORM(name, T, C)                                                                    \
  __global__ void name(PlaneView<T, C> src, PlaneView<T, C> dst, PlaneView<float, 2> map) {         \
    CVN_THREAD_PIXEL(dst);                                                                          \
    mapImageNormPixel<T, T, C>(src, map, dst.cols, dst.rows, x, y, 1.0f, pixelAt(dst, x, y));       \
  }
CVN_MAP_NORM(kernel_mapImageNorm_uchar, unsigned char, 1)
CVN_MAP_NORM(kernel_mapImageNorm_uchar2, unsigned char, 2)
CVN_MAP_NORM(kernel_mapImageNorm_uchar3, unsigned char, 3)
CVN_MAP_NORM(kernel_mapImageNorm_ushort, unsigned short, 1)
CVN_MAP_NORM(kernel_mapImageNorm_ushort2, unsigned short, 2)
CVN_MAP_NORM(kernel_mapImageNorm_ushort3, unsigned short, 3)
#undef CVN_MAP_NORM

#define CVN_MAP_NORM_SCALED(name, C)                                                                       \
  __global__ void name(PlaneView<unsigned short, C> src, PlaneView<unsigned char, C> dst,                 \
                       PlaneView<float, 2> map, float scale) {                                            \
    CVN_THREAD_PIXEL(dst);                                                                                 \
    mapImageNormPixel<unsigned short, unsigned char, C>(src, map, dst.cols, dst.rows, x, y, scale,        \
                                                        pixelAt(dst, x, y));                               \
  }
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort_uchar, 1)
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort2_uchar2, 2)
CVN_MAP_NORM_SCALED(kernel_mapImageNorm_ushort3_uchar3, 3)
#undef CVN_MAP_NORM_SCALED

#define CVN_MAP_PIXEL(name, T, C)                                                               \
  __global__ void name(PlaneView<T, C> src, PlaneView<T, C> dst, PlaneView<float, 2> map) {    \
    CVN_THREAD_PIXEL(dst);                                                                      \
    mapImagePixel<T, C>(src, map, x, y, pixelAt(dst, x, y));                                    \
  }
CVN_MAP_PIXEL(kernel_mapImage_uchar, unsigned char, 1)
CVN_MAP_PIXEL(kernel_mapImage_uchar3, unsigned char, 3)
#undef CVN_MAP_PIXEL

#define CVN_MAP_TEXTURE(name, T, C)                                                                            \
  __global__ void name(cudaTextureObject_t srcTexture, PlaneView<T, C> dst, PlaneView<float, 2> map, int srcW, \
                       int srcH) {                                                                             \
    CVN_THREAD_PIXEL(dst);                                                                                     \
    const float* m = map.at(y, x);                                                                             \
    float u, v;                                                                                                \
    texelCentre(m[0], m[1], srcW, srcH, u, v);                                                                 \
    storeTexel<T, C>(srcTexture, u, v, pixelAt(dst, x, y));                                                    \
  }
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar, unsigned char, 1)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar2, unsigned char, 2)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar3, unsigned char, 3)
CVN_MAP_TEXTURE(kernel_mapImageTextureUchar4, unsigned char, 4)
CVN_MAP_TEXTURE(kernel_mapImageTextureUshort, unsigned short, 1)
#undef CVN_MAP_TEXTURE

#define CVN_MAP_TEX(name, T, C)                                                                                \
  __global__ void name(cudaTextureObject_t srcTexture, PlaneView<T, C> dst, cudaTextureObject_t mapTexture,    \
                       int srcW, int srcH, int mapW, int mapH) {                                               \
    CVN_THREAD_PIXEL(dst);                                                                                     \
    float mu, mv;                                                                                              \
    texelCentre(static_cast<float>(x) / dst.cols, static_cast<float>(y) / dst.rows, mapW, mapH, mu, mv);       \
    const float2 m = tex2D<float2>(mapTexture, mu, mv);                                                        \
    float u, v;                                                                                                \
    texelCentre(m.x, m.y, srcW, srcH, u, v);                                                                   \
    storeTexel<T, C>(srcTexture, u, v, pixelAt(dst, x, y));                                                    \
  }
CVN_MAP_TEX(kernel_mapImageTexUchar, unsigned char, 1)
CVN_MAP_TEX(kernel_mapImageTexUchar2, unsigned char, 2)
CVN_MAP_TEX(kernel_mapImageTexUshort, unsigned short, 1)
#undef CVN_MAP_TEX
#undef CVN_THREAD_PIXEL

void mapImageNorm(const cuda::DeviceMat& src, cuda::DeviceMat& dst, const cuda::DeviceMat& map, float scale,
                  cudaStream_t stream) {
  const dim3 block(16, 16);
  const dim3 grid((dst.cols() + 15) / 16, (dst.rows() + 15) / 16);
  const PlaneView<float, 2> m = map.view<float, 2>();
#define CVN_LAUNCH(kernel, C) \
  kernel<<<grid, block, 0, stream>>>(src.view<unsigned char, C>(), dst.view<unsigned char, C>(), m)
#define CVN_LAUNCH_SCALED(kernel, C) \
  kernel<<<grid, block, 0, stream>>>(src.view<unsigned short, C>(), dst.view<unsigned char, C>(), m, scale)
  switch (src.type()) {
    case CV_8UC1: CVN_LAUNCH(kernel_mapImageNorm_uchar, 1); break;
    case CV_8UC2: CVN_LAUNCH(kernel_mapImageNorm_uchar2, 2); break;
    case CV_8UC3: CVN_LAUNCH(kernel_mapImageNorm_uchar3, 3); break;
    case CV_16UC1: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort_uchar, 1); break;
    case CV_16UC2: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort2_uchar2, 2); break;
    case CV_16UC3: CVN_LAUNCH_SCALED(kernel_mapImageNorm_ushort3_uchar3, 3); break;
    default:
      std::printf("not supported mapImageNorm type\n");
      return;
  }
#undef CVN_LAUNCH_SCALED
#undef CVN_LAUNCH
  if (stream == nullptr) cudaDeviceSynchronize();
}

}  // namespace cvn::cuda_cvn
