#include <cstdio>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/template_blend_kernels.h"

namespace cvn::cuda_cvn_template {

// The alphaBlendAll family, one kernel per output pixel type.
#define CVN_ALPHA_BLEND_ALL(name, T, C)                                                        \
  __global__ void name(BlendSet<T, C> b, unsigned char* dst, size_t dstStep) {                 \
    const int x = blockIdx.x * blockDim.x + threadIdx.x;                                       \
    const int y = blockIdx.y * blockDim.y + threadIdx.y;                                       \
    if (x >= b.dstCols || y >= b.dstRows) return;                                              \
    alphaBlendPixel(b, x, y, reinterpret_cast<T*>(dst + dstStep * y) + static_cast<size_t>(x) * C); \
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

template <typename T, int C>
void launchBlend(void (*kernel)(BlendSet<T, C>, unsigned char*, size_t), const std::vector<cuda::DeviceMat>& sources,
                 cuda::DeviceMat& dst, const cuda::DeviceMat& map,
                 const cuda::DeviceMat& alpha, const cuda::DeviceMat& mask, const cuda::DeviceMat& sphereTable,
                 const cv::Mat& rotation, const cuda::DeviceMat& gain, bool applyGain,
                 const cuda::DeviceMat& vr180Alpha, const cv::Scalar& maxVal, const cv::Scalar& blackVal, int W,
                 int H, int srcW, int srcH, cudaStream_t stream) {
  BlendSet<T, C> b;
  b.N = static_cast<int>(sources.size());
  b.dstCols = dst.cols();
  b.dstRows = dst.rows();
  b.map = map.view<float, 2>();
  b.alpha = alpha.view<float, 1>();
  b.mask = mask.view<unsigned char, 1>();
  b.sphereTable = sphereTable.view<float, 4>();
  b.rotate = rotation.rows == 3 && rotation.cols == 3 && rotation.type() == CV_32FC1;
  if (b.rotate) {
    for (int i = 0; i < 9; ++i) b.rotation[i] = rotation.at<float>(i / 3, i % 3);
  }
  b.gain = gain.view<float, C>();
  b.applyGain = applyGain;
  b.vr180Alpha = vr180Alpha.view<float, 1>();
  b.vr180 = !vr180Alpha.empty();
  for (int c = 0; c < C; ++c) {
    b.maxVal[c] = static_cast<float>(maxVal[c]);
    b.blackVal[c] = static_cast<float>(blackVal[c]);
  }
  b.W = W;
  b.H = H;
  b.srcW = srcW;
  b.srcH = srcH;
  std::vector<PlaneView<T, C>> views;
  for (const auto& s : sources) views.push_back(s.view<T, C>());
  PlaneView<T, C>* deviceViews = nullptr;
  if (!views.empty()) {
    const size_t bytes = views.size() * sizeof(PlaneView<T, C>);
    if (cudaMalloc(&deviceViews, bytes) != cudaSuccess) return;
    cudaMemcpyAsync(deviceViews, views.data(), bytes, cudaMemcpyHostToDevice, stream);
  }
  b.sources = deviceViews;
  const dim3 block(32, 16);
  kernel<<<gridFor(dst.cols(), dst.rows(), block), block, 0, stream>>>(b, dst.data(), dst.step());
  // cudaFree waits for the device: the views outlive the kernel.
  if (deviceViews) cudaFree(deviceViews);
}

}  // namespace

// The raw form of the blend (16-bit, three channels), registered with the
// unit's kernels; no host code launches it.
__global__ void kernel_alphaBlendAllRaw_ushort3(BlendSet<unsigned short, 3> b, unsigned char* dst, size_t dstStep) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= b.dstCols || y >= b.dstRows) return;
  alphaBlendPixel<unsigned short, 3, true>(b, x, y,
                                          reinterpret_cast<unsigned short*>(dst + dstStep * y) + static_cast<size_t>(x) * 3);
}

int alphaBlendAll(const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& dst, const cuda::DeviceMat& map,
                  const cuda::DeviceMat& alpha, const cuda::DeviceMat& mask, const cuda::DeviceMat& sphereTable,
                  const cv::Mat& rotation, const cuda::DeviceMat& gain, bool applyGain,
                  const cuda::DeviceMat& vr180Alpha, const cv::Scalar& maxVal, const cv::Scalar& blackVal, int W,
                  int H, int srcW, int srcH, cudaStream_t stream) {
#define CVN_BLEND_AS(kernel)                                                                                  \
  launchBlend(kernel, sources, dst, map, alpha, mask, sphereTable, rotation, gain, applyGain, vr180Alpha, maxVal, \
              blackVal, W, H, srcW, srcH, stream)
  switch (dst.type()) {
    case CV_8UC1: CVN_BLEND_AS(kernel_alphaBlendAll_uchar); break;
    case CV_8UC2: CVN_BLEND_AS(kernel_alphaBlendAll_uchar2); break;
    case CV_8UC3: CVN_BLEND_AS(kernel_alphaBlendAll_uchar3); break;
    case CV_16UC1: CVN_BLEND_AS(kernel_alphaBlendAll_ushort); break;
    case CV_16UC2: CVN_BLEND_AS(kernel_alphaBlendAll_ushort2); break;
    case CV_16UC3: CVN_BLEND_AS(kernel_alphaBlendAll_ushort3); break;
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
