#include <cstdio>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/template_blend_kernels.h"

namespace cvn::cuda_cvn_template {

// The element types of one output pixel format: the image element V (C
// channels of T), the gain element G and the per-channel value M.
template <typename T, int C>
struct BlendTypes;
#define CVN_BLEND_TYPES(T, C, V, G, M) \
  template <>                          \
  struct BlendTypes<T, C> {            \
    using Image = V;                   \
    using Gain = G;                    \
    using Value = M;                   \
  };
CVN_BLEND_TYPES(unsigned char, 1, uchar, float, float)
CVN_BLEND_TYPES(unsigned char, 2, uchar2, float2, float2)
CVN_BLEND_TYPES(unsigned char, 3, uchar3, float3, float3)
CVN_BLEND_TYPES(unsigned short, 1, ushort, float, float)
CVN_BLEND_TYPES(unsigned short, 2, ushort2, float2, float2)
CVN_BLEND_TYPES(unsigned short, 3, ushort3, float3, float3)
#undef CVN_BLEND_TYPES

template <typename T, int C>
using ImageView = cv::cuda::PtrStepSz<typename BlendTypes<T, C>::Image>;
template <typename T, int C>
using GainView = cv::cuda::PtrStepSz<typename BlendTypes<T, C>::Gain>;
template <typename T, int C>
using BlendValue = typename BlendTypes<T, C>::Value;

// The blend inputs as the per-pixel arithmetic reads them. A rotation view of
// exactly 3 x 3 turns the cell directions; any other size means none.
template <typename T, int C>
__device__ BlendSet<T, C> blendSet(const ImageView<T, C>* sources, ImageView<T, C> dst,
                                   cv::cuda::PtrStepSz<float2> map, cv::cuda::PtrStepSz<float> alpha,
                                   cv::cuda::PtrStepSz<uchar> mask, cv::cuda::PtrStepSz<float4> sphereTable,
                                   cv::cuda::PtrStepSz<float> rotation, GainView<T, C> gain, bool applyGain,
                                   cv::cuda::PtrStepSz<float> vr180Alpha, bool vr180, const float* maxVal,
                                   const float* blackVal, int W, int H, int srcW, int srcH, int N) {
  BlendSet<T, C> b;
  b.sources = planesOf<T, C>(sources);
  b.N = N;
  b.dstCols = dst.cols;
  b.dstRows = dst.rows;
  b.map = planeOf<float, 2>(map);
  b.alpha = planeOf<float, 1>(alpha);
  b.mask = planeOf<unsigned char, 1>(mask);
  b.sphereTable = planeOf<float, 4>(sphereTable);
  b.rotate = rotation.cols == 3 && rotation.rows == 3;
  if (b.rotate) {
    for (int i = 0; i < 9; ++i) b.rotation[i] = rotation(i / 3, i % 3);
  }
  b.gain = planeOf<float, C>(gain);
  b.applyGain = applyGain;
  b.vr180Alpha = planeOf<float, 1>(vr180Alpha);
  b.vr180 = vr180;
  for (int c = 0; c < C; ++c) {
    b.maxVal[c] = maxVal[c];
    b.blackVal[c] = blackVal ? blackVal[c] : 0.0f;
  }
  b.W = W;
  b.H = H;
  b.srcW = srcW;
  b.srcH = srcH;
  return b;
}

// The alphaBlendAll family, one kernel per output pixel type.
#define CVN_ALPHA_BLEND_ALL(name, T, C)                                                                            \
  __global__ void name(const ImageView<T, C>* sources, ImageView<T, C> dst, cv::cuda::PtrStepSz<float2> map,       \
                       cv::cuda::PtrStepSz<float> alpha, cv::cuda::PtrStepSz<uchar> mask,                          \
                       cv::cuda::PtrStepSz<float4> sphereTable, cv::cuda::PtrStepSz<float> rotation,               \
                       GainView<T, C> gain, bool applyGain, cv::cuda::PtrStepSz<float> vr180Alpha, bool vr180,     \
                       BlendValue<T, C> maxVal, BlendValue<T, C> blackVal, int W, int H, int srcW, int srcH,       \
                       int N) {                                                                                    \
    const int x = blockIdx.x * blockDim.x + threadIdx.x;                                                           \
    const int y = blockIdx.y * blockDim.y + threadIdx.y;                                                           \
    if (x >= dst.cols || y >= dst.rows) return;                                                                    \
    const BlendSet<T, C> b = blendSet<T, C>(sources, dst, map, alpha, mask, sphereTable, rotation, gain, applyGain, \
                                            vr180Alpha, vr180, reinterpret_cast<const float*>(&maxVal),            \
                                            reinterpret_cast<const float*>(&blackVal), W, H, srcW, srcH, N);       \
    alphaBlendPixel(b, x, y, channelsAt<T>(dst, x, y));                                                            \
  }
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_uchar, unsigned char, 1)
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_uchar2, unsigned char, 2)
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_uchar3, unsigned char, 3)
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_ushort, unsigned short, 1)
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_ushort2, unsigned short, 2)
CVN_ALPHA_BLEND_ALL(kernel_alphaBlendAll_ushort3, unsigned short, 3)
#undef CVN_ALPHA_BLEND_ALL

namespace {

__global__ void kernel_getSphereMap(cv::cuda::PtrStepSz<float4> table) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= table.cols || y >= table.rows) return;
  sphereCell(x, y, table.cols, table.rows, channelsAt<float>(table, x, y));
}

__global__ void kernel_flipLeftMap(cv::cuda::PtrStepSz<float2> map) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= map.cols || y >= map.rows) return;
  float* m = channelsAt<float>(map, x, y);
  m[0] = flippedLeftX(m[0]);
}

dim3 gridFor(int cols, int rows, dim3 block) {
  return dim3((cols + block.x - 1) / block.x, (rows + block.y - 1) / block.y);
}

// A value of C channels narrowed from the first C elements of a scalar.
template <typename M>
M narrowed(const cv::Scalar& s) {
  M m;
  float* c = reinterpret_cast<float*>(&m);
  for (size_t i = 0; i < sizeof(M) / sizeof(float); ++i) c[i] = static_cast<float>(s[static_cast<int>(i)]);
  return m;
}

template <typename T, int C, typename Kernel>
void launchBlend(Kernel kernel, const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& dst,
                 const cuda::DeviceMat& map, const cuda::DeviceMat& alpha, const cuda::DeviceMat& mask,
                 const cuda::DeviceMat& sphereTable, const cuda::DeviceMat& rotation, const cuda::DeviceMat& gain,
                 bool applyGain, const cuda::DeviceMat& vr180Alpha, const cv::Scalar& maxVal,
                 const cv::Scalar& blackVal, int W, int H, int srcW, int srcH, cudaStream_t stream) {
  using Image = typename BlendTypes<T, C>::Image;
  std::vector<ImageView<T, C>> views;
  for (const auto& s : sources) views.push_back(deviceView<Image>(s));
  ImageView<T, C>* deviceViews = nullptr;
  if (!views.empty()) {
    const size_t bytes = views.size() * sizeof(ImageView<T, C>);
    if (cudaMalloc(&deviceViews, bytes) != cudaSuccess) return;
    cudaMemcpyAsync(deviceViews, views.data(), bytes, cudaMemcpyHostToDevice, stream);
  }
  const dim3 block(32, 16);
  kernel<<<gridFor(dst.cols(), dst.rows(), block), block, 0, stream>>>(
      deviceViews, deviceView<Image>(dst), deviceView<float2>(map), deviceView<float>(alpha),
      deviceView<uchar>(mask), deviceView<float4>(sphereTable), deviceView<float>(rotation),
      deviceView<typename BlendTypes<T, C>::Gain>(gain), applyGain, deviceView<float>(vr180Alpha),
      !vr180Alpha.empty(), narrowed<BlendValue<T, C>>(maxVal), narrowed<BlendValue<T, C>>(blackVal), W, H, srcW,
      srcH, static_cast<int>(views.size()));
  // cudaFree waits for the device: the views outlive the kernel.
  if (deviceViews) cudaFree(deviceViews);
}

}  // namespace

// The raw form of the blend (16-bit, three channels), registered with the
// unit's kernels; no host code launches it.
__global__ void kernel_alphaBlendAllRaw_ushort3(const ImageView<unsigned short, 3>* sources,
                                                ImageView<unsigned short, 3> dst, cv::cuda::PtrStepSz<float2> map,
                                                cv::cuda::PtrStepSz<float> alpha, cv::cuda::PtrStepSz<uchar> mask,
                                                cv::cuda::PtrStepSz<float4> sphereTable,
                                                cv::cuda::PtrStepSz<float> rotation,
                                                GainView<unsigned short, 3> gain, bool applyGain,
                                                cv::cuda::PtrStepSz<float> vr180Alpha, bool vr180, float maxVal,
                                                int W, int H, int srcW, int srcH, int N) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= dst.cols || y >= dst.rows) return;
  const float maxVals[3] = {maxVal, maxVal, maxVal};
  const BlendSet<unsigned short, 3> b = blendSet<unsigned short, 3>(
      sources, dst, map, alpha, mask, sphereTable, rotation, gain, applyGain, vr180Alpha, vr180, maxVals, nullptr, W,
      H, srcW, srcH, N);
  alphaBlendPixel<unsigned short, 3, true>(b, x, y, channelsAt<unsigned short>(dst, x, y));
}

int alphaBlendAll(const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& dst, const cuda::DeviceMat& map,
                  const cuda::DeviceMat& alpha, const cuda::DeviceMat& mask, const cuda::DeviceMat& sphereTable,
                  const cuda::DeviceMat& rotation, const cuda::DeviceMat& gain, bool applyGain,
                  const cuda::DeviceMat& vr180Alpha, const cv::Scalar& maxVal, const cv::Scalar& blackVal, int W,
                  int H, int srcW, int srcH, cudaStream_t stream) {
#define CVN_BLEND_AS(kernel, T, C)                                                                         \
  launchBlend<T, C>(kernel, sources, dst, map, alpha, mask, sphereTable, rotation, gain, applyGain, vr180Alpha, \
                    maxVal, blackVal, W, H, srcW, srcH, stream)
  switch (dst.type()) {
    case CV_8UC1: CVN_BLEND_AS(kernel_alphaBlendAll_uchar, unsigned char, 1); break;
    case CV_8UC2: CVN_BLEND_AS(kernel_alphaBlendAll_uchar2, unsigned char, 2); break;
    case CV_8UC3: CVN_BLEND_AS(kernel_alphaBlendAll_uchar3, unsigned char, 3); break;
    case CV_16UC1: CVN_BLEND_AS(kernel_alphaBlendAll_ushort, unsigned short, 1); break;
    case CV_16UC2: CVN_BLEND_AS(kernel_alphaBlendAll_ushort2, unsigned short, 2); break;
    case CV_16UC3: CVN_BLEND_AS(kernel_alphaBlendAll_ushort3, unsigned short, 3); break;
    default: std::printf("not support alphaBlendAll type\n");
  }
#undef CVN_BLEND_AS
  return 0;
}

void getSphereMap(cuda::DeviceMat& table, cudaStream_t stream) {
  const dim3 block(16, 16);
  kernel_getSphereMap<<<gridFor(table.cols(), table.rows(), block), block, 0, stream>>>(deviceView<float4>(table));
}

void flipLeftMap(cuda::DeviceMat& map) {
  const dim3 block(16, 16);
  kernel_flipLeftMap<<<gridFor(map.cols(), map.rows(), block), block>>>(deviceView<float2>(map));
}

}  // namespace cvn::cuda_cvn_template
