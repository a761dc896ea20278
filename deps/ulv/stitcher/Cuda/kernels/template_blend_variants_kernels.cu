// The further blend kernels of the template unit: the older multi-map blend,
// VR180 blends, colour look-up blends, logo blends (plain and through
// texture objects), cube-map blends and the top band's kernels.
#include <cuda_runtime.h>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/template_blend_variants_math.h"
#include "Cuda/kernels/texture_read.h"

namespace cvn::cuda_cvn_template {
namespace {

using cv::cuda::PtrStepSz;

// A rotation view of exactly 3 x 3 turns the cell directions; any other size
// means none.
__device__ bool readRotation(PtrStepSz<float> rotation, float R[9]) {
  if (rotation.cols != 3 || rotation.rows != 3) return false;
  for (int i = 0; i < 9; ++i) R[i] = rotation(i / 3, i % 3);
  return true;
}

template <typename T, int C, typename V>
__device__ VariantSet<T, C> variantSet(const PtrStepSz<V>* sources, PtrStepSz<float2> map, PtrStepSz<float> alpha,
                                       PtrStepSz<uchar> mask, PtrStepSz<float4> sphereTable,
                                       PtrStepSz<float> rotation, int W, int H, int srcW, int srcH, int N) {
  VariantSet<T, C> b;
  b.sources = planesOf<T, C>(sources);
  b.N = N;
  b.map = planeOf<float, 2>(map);
  b.alpha = planeOf<float, 1>(alpha);
  b.mask = planeOf<unsigned char, 1>(mask);
  b.sphereTable = planeOf<float, 4>(sphereTable);
  b.rotate = readRotation(rotation, b.rotation);
  b.W = W;
  b.H = H;
  b.srcW = srcW;
  b.srcH = srcH;
  return b;
}

// The blend of the texture forms at normalised panorama position (u, v);
// with no lens contributing, b is 0. Each lens's alpha and map are read at the
// centre of their cell, across (+0.5/W) as down the stack (+0.5/H): at a
// cell's edge a filtered read mixes it with its neighbour (wrapping, column 0
// with the last) and a point read picks either by rounding.
template <int C>
__device__ void textureBlend(const cudaTextureObject_t* sources, cudaTextureObject_t map, cudaTextureObject_t alpha,
                             cudaTextureObject_t mask, float u, float v, int W, int H, int srcW, int srcH, int N,
                             float b[C]) {
  const unsigned bits = tex2D<unsigned char>(mask, u, v);
  float S[4] = {0, 0, 0, 0}, w = 0.0f;
  for (int i = 0; i < N && i < 8; ++i) {
    if (!(bits & (1u << i))) continue;
    const float q = (v + 0.5f / static_cast<float>(H) + static_cast<float>(i)) / static_cast<float>(N);
    const float a = tex2D<float>(alpha, u + 0.5f / static_cast<float>(W), q);
    if (!(a > 0.0f)) continue;
    const float2 m = tex2D<float2>(map, u + 0.5f / static_cast<float>(W), q);
    float p[4];
    readTexture<C == 3 ? 4 : C>(sources[i], static_cast<float>(srcW) * m.x + 0.5f,
                                static_cast<float>(srcH) * m.y + 0.5f, p);
    for (int c = 0; c < C; ++c) S[c] += a * 255.0f * p[c];
    w += a;
  }
  const float weight = w > 0.0f ? w : 1.0f;
  for (int c = 0; c < C; ++c) b[c] = S[c] / weight;
}

template <typename T, int C>
__device__ void textureLogoStore(cudaTextureObject_t logo, cudaTextureObject_t logoAlpha, int logoW, int logoH,
                                 bool withLogo, float u, float v, const float b[C], T* out) {
  float lu, lv;
  if (withLogo && textureLogoPosition(logoW, logoH, u, v, lu, lv)) {
    float L[4];
    readTexture<C == 3 ? 4 : C>(logo, lu, lv, L);
    const float a = tex2D<float>(logoAlpha, lu, lv);
    for (int c = 0; c < C; ++c) out[c] = textureLogoOut<T>(b[c], L[c], a);
  } else {
    for (int c = 0; c < C; ++c) out[c] = roundedOut<T>(b[c]);
  }
}

}  // namespace

#define CVN_THREAD_PIXEL(cols, rows)                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (cols) || y >= (rows)) return

__global__ void kernel_alphaBlend(const PtrStepSz<uchar3>* sources, PtrStepSz<uchar3> dst,
                                  const PtrStepSz<float2>* maps, const PtrStepSz<float>* alphas,
                                  PtrStepSz<uchar> mask, PtrStepSz<float4> sphereTable, PtrStepSz<float> rotation,
                                  int W, int H, int dstW, int dstH, int N) {
  CVN_THREAD_PIXEL(dstW, dstH);
  OlderBlendSet b;
  b.sources = planesOf<unsigned char, 3>(sources);
  b.maps = planesOf<float, 2>(maps);
  b.alphas = planesOf<float, 1>(alphas);
  b.mask = planeOf<unsigned char, 1>(mask);
  b.sphereTable = planeOf<float, 4>(sphereTable);
  b.rotate = readRotation(rotation, b.rotation);
  b.W = W;
  b.H = H;
  b.dstW = dstW;
  b.dstH = dstH;
  b.N = N;
  olderBlendPixel(b, x, y, channelsAt<unsigned char>(dst, x, y));
}

// V is the view element of C 8-bit channels.
#define CVN_VR180(name, C, V)                                                                                       \
  __global__ void name(const PtrStepSz<V>* sources, PtrStepSz<V> dst, PtrStepSz<float2> map, PtrStepSz<float> alpha, \
                       PtrStepSz<uchar> mask, PtrStepSz<float4> sphereTable, PtrStepSz<float> rotation,             \
                       PtrStepSz<float> vr180Alpha, int W, int H, int srcW, int srcH, int, int, int N,              \
                       int background) {                                                                            \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                           \
    const auto b = variantSet<unsigned char, C>(sources, map, alpha, mask, sphereTable, rotation, W, H, srcW, srcH, N); \
    vr180BlendPixel(b, planeOf<float, 1>(vr180Alpha), background, x, y, dst.cols, dst.rows,                       \
                    channelsAt<unsigned char>(dst, x, y));                                                          \
  }
CVN_VR180(kernel_alphaBlendUcharAndVR180, 1, uchar)
CVN_VR180(kernel_alphaBlendUchar2AndVR180, 2, uchar2)
CVN_VR180(kernel_alphaBlendUchar3AndVR180, 3, uchar3)
CVN_VR180(kernel_alphaBlendUchar4AndVR180, 4, uchar4)
#undef CVN_VR180

// The colour look-up blends. A member's own tables follow lutB: `extra`
// declares them (each with its comma, in parentheses), `top` and `vr180`
// hand them to LutTables as planes, in parentheses ({} for a table it does
// not take).
#define CVN_TABLES(...) __VA_ARGS__
#define CVN_LUT(name, extra, top, vr180)                                                                   \
  __global__ void name(const PtrStepSz<uchar3>* sources, PtrStepSz<uchar3> dst, PtrStepSz<float2> map,              \
                       PtrStepSz<float> alpha, PtrStepSz<uchar> mask, PtrStepSz<float4> sphereTable,               \
                       PtrStepSz<float> rotation, PtrStepSz<float> lutWeight, PtrStepSz<uchar3> lutA,              \
                       PtrStepSz<uchar3> lutB, CVN_TABLES extra int W, int H, int srcW, int srcH, int N) {         \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                           \
    const auto b =                                                                                                  \
        variantSet<unsigned char, 3>(sources, map, alpha, mask, sphereTable, rotation, W, H, srcW, srcH, N);        \
    const LutTables t{planeOf<float, 1>(lutWeight), planeOf<unsigned char, 3>(lutA), planeOf<unsigned char, 3>(lutB), \
                      top, vr180};                                                                                  \
    lutBlendPixel(b, t, x, y, dst.cols, dst.rows, channelsAt<unsigned char>(dst, x, y));                           \
  }
CVN_LUT(kernel_alphaBlendWidthColorAdjustUchar3, (), {}, {})
CVN_LUT(kernel_alphaBlendWidthColorAdjustUchar3AndTop, (PtrStepSz<float3> topGain,), (planeOf<float, 3>(topGain)), {})
CVN_LUT(kernel_alphaBlendWidthColorAdjustUchar3AndVR180, (PtrStepSz<float> vr180Alpha,), {},
        (planeOf<float, 1>(vr180Alpha)))
CVN_LUT(kernel_alphaBlendWidthColorAdjustUchar3AndTopAndVR180,
        (PtrStepSz<float3> topGain, PtrStepSz<float> vr180Alpha,), (planeOf<float, 3>(topGain)),
        (planeOf<float, 1>(vr180Alpha)))
#undef CVN_LUT
#undef CVN_TABLES

// V is the view element of the output pixel, C channels of T. The 16-bit
// members ignore the logo: the plain blend with 16-bit output.
#define CVN_LOGO(name, T, C, V, logoUsed)                                                                          \
  __global__ void name(const PtrStepSz<V>* sources, PtrStepSz<V> dst, PtrStepSz<V> logo, PtrStepSz<uchar> logoAlpha, \
                       PtrStepSz<float2> map, PtrStepSz<float> alpha, PtrStepSz<uchar> mask,                       \
                       PtrStepSz<float4> sphereTable, PtrStepSz<float> rotation, int W, int H, int srcW, int srcH, \
                       int logoW, int logoH, int N) {                                                              \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                          \
    const auto b = variantSet<T, C>(sources, map, alpha, mask, sphereTable, rotation, W, H, srcW, srcH, N);        \
    logoBlendPixel(b, logoUsed ? planeOf<T, C>(logo) : PlaneView<T, C>(), planeOf<unsigned char, 1>(logoAlpha),    \
                   logoW, logoH, x, y, dst.cols, dst.rows, channelsAt<T>(dst, x, y));                              \
  }
CVN_LOGO(kernel_alphaBlendLogoUchar, unsigned char, 1, uchar, true)
CVN_LOGO(kernel_alphaBlendLogoUchar2, unsigned char, 2, uchar2, true)
CVN_LOGO(kernel_alphaBlendLogoUchar3, unsigned char, 3, uchar3, true)
CVN_LOGO(kernel_alphaBlendLogoUchar4, unsigned char, 4, uchar4, true)
CVN_LOGO(kernel_alphaBlendLogoUshort, unsigned short, 1, ushort, false)
#undef CVN_LOGO

#define CVN_CUBE_LOGO(name, T, C, V, logoUsed)                                                                     \
  __global__ void name(const PtrStepSz<V>* sources, PtrStepSz<V> dst, PtrStepSz<V> logo, PtrStepSz<uchar> logoAlpha, \
                       PtrStepSz<float2> map, PtrStepSz<float> alpha, PtrStepSz<uchar> mask,                       \
                       PtrStepSz<float> rotation, int W, int H, int srcW, int srcH, int logoW, int logoH, int N) { \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                          \
    const auto b =                                                                                                 \
        variantSet<T, C>(sources, map, alpha, mask, PtrStepSz<float4>(), rotation, W, H, srcW, srcH, N);           \
    cubeLogoBlendPixel(b, logoUsed ? planeOf<T, C>(logo) : PlaneView<T, C>(), planeOf<unsigned char, 1>(logoAlpha), \
                       logoW, logoH, x, y, dst.cols, dst.rows, channelsAt<T>(dst, x, y));                          \
  }
CVN_CUBE_LOGO(kernel_cubeAlphaBlendLogoUchar, unsigned char, 1, uchar, true)
CVN_CUBE_LOGO(kernel_cubeAlphaBlendLogoUchar2, unsigned char, 2, uchar2, true)
CVN_CUBE_LOGO(kernel_cubeAlphaBlendLogoUchar3, unsigned char, 3, uchar3, true)
CVN_CUBE_LOGO(kernel_cubeAlphaBlendLogoUchar4, unsigned char, 4, uchar4, true)
CVN_CUBE_LOGO(kernel_cubeAlphaBlendLogoUshort, unsigned short, 1, ushort, false)
#undef CVN_CUBE_LOGO

#define CVN_LOGO_TEXTURE(name, T, C, V, logoUsed)                                                                  \
  __global__ void name(const cudaTextureObject_t* sources, PtrStepSz<V> dst, cudaTextureObject_t logo,             \
                       cudaTextureObject_t logoAlpha, cudaTextureObject_t map, cudaTextureObject_t alpha,          \
                       cudaTextureObject_t mask, cudaTextureObject_t sphereTable, PtrStepSz<float> rotation,       \
                       int W, int H, int srcW, int srcH, int logoW, int logoH, int N) {                            \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                          \
    float u, v, R[9];                                                                                              \
    textureBlendPoint(x, y, dst.cols, dst.rows, H, u, v);                                                          \
    if (readRotation(rotation, R)) {                                                                               \
      const float4 t = tex2D<float4>(sphereTable, u + 0.5f / W, v + 0.5f / H);                                     \
      const float d[3] = {t.x, t.y, t.z};                                                                          \
      float r[3];                                                                                                  \
      rotateDirection(R, d, r);                                                                                    \
      const float n = directionLength(r);                                                                          \
      for (float& c : r) c /= n;                                                                                   \
      normalisedPosition(r, u, v);                                                                                 \
    }                                                                                                              \
    v *= textureRowScale(H);                                                                                       \
    float b[C];                                                                                                    \
    textureBlend<C>(sources, map, alpha, mask, u, v, W, H, srcW, srcH, N, b);                                      \
    textureLogoStore<T, C>(logo, logoAlpha, logoW, logoH, logoUsed, u, v, b, channelsAt<T>(dst, x, y));            \
  }
CVN_LOGO_TEXTURE(kernel_alphaBlendLogoTextureUchar, unsigned char, 1, uchar, true)
CVN_LOGO_TEXTURE(kernel_alphaBlendLogoTextureUchar2, unsigned char, 2, uchar2, true)
CVN_LOGO_TEXTURE(kernel_alphaBlendLogoTextureUchar3, unsigned char, 3, uchar3, true)
CVN_LOGO_TEXTURE(kernel_alphaBlendLogoTextureUchar4, unsigned char, 4, uchar4, true)
CVN_LOGO_TEXTURE(kernel_alphaBlendLogoTextureUshort, unsigned short, 1, ushort, false)
#undef CVN_LOGO_TEXTURE

#define CVN_CUBE_TEXTURE(name, C, V)                                                                               \
  __global__ void name(const cudaTextureObject_t* sources, PtrStepSz<V> dst, cudaTextureObject_t logo,             \
                       cudaTextureObject_t logoAlpha, cudaTextureObject_t map, cudaTextureObject_t alpha,          \
                       cudaTextureObject_t mask, PtrStepSz<float> rotation, int W, int H, int srcW, int srcH,      \
                       int logoW, int logoH, int N) {                                                              \
    CVN_THREAD_PIXEL(dst.cols, dst.rows);                                                                          \
    VariantSet<unsigned char, C> geometry;                                                                         \
    geometry.rotate = readRotation(rotation, geometry.rotation);                                                   \
    geometry.W = W;                                                                                                \
    geometry.H = H;                                                                                                \
    float u, v;                                                                                                    \
    cubePosition(geometry, x, y, dst.cols, u, v);                                                                  \
    u /= static_cast<float>(W);                                                                                    \
    v /= static_cast<float>(H);                                                                                    \
    float b[C];                                                                                                    \
    textureBlend<C>(sources, map, alpha, mask, u, v, W, H, srcW, srcH, N, b);                                      \
    textureLogoStore<unsigned char, C>(logo, logoAlpha, logoW, logoH, true, u, v, b,                               \
                                       channelsAt<unsigned char>(dst, x, y));                                      \
  }
CVN_CUBE_TEXTURE(kernel_cubeAlphaBlendLogoTextureUchar, 1, uchar)
CVN_CUBE_TEXTURE(kernel_cubeAlphaBlendLogoTextureUchar2, 2, uchar2)
CVN_CUBE_TEXTURE(kernel_cubeAlphaBlendLogoTextureUchar3, 3, uchar3)
CVN_CUBE_TEXTURE(kernel_cubeAlphaBlendLogoTextureUchar4, 4, uchar4)
#undef CVN_CUBE_TEXTURE

__global__ void kernel_textureImage(cudaTextureObject_t texture, PtrStepSz<float4> dst) {
  CVN_THREAD_PIXEL(dst.cols, dst.rows);
  const float4 t = tex2D<float4>(texture, x + 0.5f, y + 0.5f);
  float* d = channelsAt<float>(dst, x, y);
  d[0] = t.x;
  d[1] = t.y;
  d[2] = t.z;
  d[3] = t.w;
}

__global__ void kernel_topColorAdjustGetImage(const PtrStepSz<uchar3>* sources, PtrStepSz<uchar3> dst,
                                              PtrStepSz<float2> map, PtrStepSz<float> alpha, PtrStepSz<uchar> mask,
                                              PtrStepSz<uchar3> lutA, PtrStepSz<uchar3> lutB,
                                              PtrStepSz<float> lutWeight, float ratio, int W, int H, int srcW,
                                              int srcH, int N) {
  CVN_THREAD_PIXEL(W, static_cast<int>(static_cast<float>(H) * ratio));
  const auto b = variantSet<unsigned char, 3>(sources, map, alpha, mask, PtrStepSz<float4>(), PtrStepSz<float>(), W,
                                              H, srcW, srcH, N);
  const LutTables t{planeOf<float, 1>(lutWeight), planeOf<unsigned char, 3>(lutA), planeOf<unsigned char, 3>(lutB),
                    {}, {}};
  unsigned char out[3];
  if (topColorAdjustPixel(b, t, x, y, out)) {
    unsigned char* d = channelsAt<unsigned char>(dst, x, y);
    for (int c = 0; c < 3; ++c) d[c] = out[c];
  }
}

__global__ void kernel_blendTopFisheyeMap(PtrStepSz<float2> map, PtrStepSz<float2> otherMap, float ratio) {
  CVN_THREAD_PIXEL(map.cols, map.rows);
  float w;
  if (!topBlendWeight(y, map.rows, ratio, w)) return;
  float* m = channelsAt<float>(map, x, y);
  const float* o = channelsAt<float>(otherMap, x, y);
  for (int c = 0; c < 2; ++c) m[c] = w * m[c] + (1.0f - w) * o[c];
}
#undef CVN_THREAD_PIXEL

}  // namespace cvn::cuda_cvn_template
