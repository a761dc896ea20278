// The two Gaussian filters: fixed masks of odd sizes 3 to 15 (edges
// replicated, rounded to nearest), and the own filter whose weights come from
// the sigmas (sums truncated for integer types), both as a horizontal and a
// vertical pass.
#include <cuda_runtime_api.h>

#include <vector>

#include "cumat.h"
#include "cumat_launch.h"
#include "cumat_math.h"
#include "llog/llog.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

template <typename S, typename D>
__global__ void kernel_gaussian_x(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                  const float* weights, int taps, int width, int height, int channels, bool round) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  for (int c = 0; c < channels; ++c) {
    const float sum =
        cumat_math::gaussianTapSum<S>(src, srcPitch, x, y, width, height, channels, c, weights, taps, true);
    *cumat_math::valueAt<D>(dst, dstPitch, x, y, channels, c) = cumat_math::storeTapSum<D>(sum, round);
  }
}

template <typename S, typename D>
__global__ void kernel_gaussian_y(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                  const float* weights, int taps, int width, int height, int channels, bool round) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  for (int c = 0; c < channels; ++c) {
    const float sum =
        cumat_math::gaussianTapSum<S>(src, srcPitch, x, y, width, height, channels, c, weights, taps, false);
    *cumat_math::valueAt<D>(dst, dstPitch, x, y, channels, c) = cumat_math::storeTapSum<D>(sum, round);
  }
}

bool isImageType(int type) {
  return type == CV_8UC1 || type == CV_16UC1 || type == CV_32FC1 || type == CV_8UC3 || type == CV_16UC3 ||
         type == CV_32FC3;
}

// Both weight arrays on the device for one call.
struct DeviceWeights {
  float* x = nullptr;
  float* y = nullptr;
  DeviceWeights(const std::vector<float>& wx, const std::vector<float>& wy) {
    ULV_CUMAT_HANDLE(cudaMalloc(reinterpret_cast<void**>(&x), wx.size() * sizeof(float)));
    ULV_CUMAT_HANDLE(cudaMalloc(reinterpret_cast<void**>(&y), wy.size() * sizeof(float)));
    ULV_CUMAT_HANDLE(cudaMemcpy(x, wx.data(), wx.size() * sizeof(float), cudaMemcpyHostToDevice));
    ULV_CUMAT_HANDLE(cudaMemcpy(y, wy.data(), wy.size() * sizeof(float), cudaMemcpyHostToDevice));
    ULV_CUMAT_HANDLE(cudaGetLastError());
    ULV_CUMAT_HANDLE(cudaDeviceSynchronize());
  }
  ~DeviceWeights() {
    if (x) ULV_CUMAT_HANDLE(cudaFree(x));
    if (y) ULV_CUMAT_HANDLE(cudaFree(y));
  }
};

// Horizontal src -> mid (type M), vertical mid -> dst; `round` for the last store.
template <typename T, typename M>
void separable(const CUMatImpl& s, const CUMatImpl& mid, CUMatImpl& d, const DeviceWeights& w, int tapsX, int tapsY,
               bool round) {
  const dim3 grid = cumatGrid(s.cols_, s.rows_);
  const int channels = ChannelsOf(s.type_);
  kernel_gaussian_x<T, M><<<grid, cumatBlock()>>>(s.data_, s.pitch_, mid.data_, mid.pitch_, w.x, tapsX, s.cols_,
                                                  s.rows_, channels, false);
  kernel_gaussian_y<M, T><<<grid, cumatBlock()>>>(mid.data_, mid.pitch_, d.data_, d.pitch_, w.y, tapsY, s.cols_,
                                                  s.rows_, channels, round);
  ULV_CUMAT_HANDLE(cudaGetLastError());
  ULV_CUMAT_HANDLE(cudaDeviceSynchronize());
}

}  // namespace

void gaussian(const CUMat& src, CUMat& dst, int kernelSize) {
  if (src.empty() || dst.empty()) return;
  if (!src.impl()->sameShape(*dst.impl())) {
    LLOG(ERROR) << "size not matching. ";
    return;
  }
  if (!isImageType(src.type())) {
    LLOG(ERROR) << "unknown data type";
    return;
  }
  const int taps = GaussianMaskTaps(kernelSize);
  const std::vector<float> weights = GaussianMaskWeights(taps);
  // The horizontal sums stay in float; only the final value is rounded.
  CUMat mid(src.rows(), src.cols(), CV_MAKETYPE(CV_32F, ChannelsOf(src.type())));
  const DeviceWeights w(weights, weights);
  const CUMatImpl& s = *src.impl();
  switch (DepthOf(s.type_)) {
    case CV_8U: separable<uint8_t, float>(s, *mid.impl(), *dst.impl(), w, taps, taps, true); break;
    case CV_16U: separable<uint16_t, float>(s, *mid.impl(), *dst.impl(), w, taps, taps, true); break;
    default: separable<float, float>(s, *mid.impl(), *dst.impl(), w, taps, taps, true);
  }
}

void gaussian(const CUMat& src, CUMat& dst, CUMat& scratch, const cv::Size& kernelSize, float sigmaX,
              float sigmaY) {
  if (kernelSize.width % 2 == 0 || kernelSize.height % 2 == 0) LLOG(ERROR) << "kernel size must be odd.";
  if (src.empty() || dst.empty() || scratch.empty() || !src.impl()->sameShape(*dst.impl()) ||
      !src.impl()->sameShape(*scratch.impl())) {
    LLOG(ERROR) << "size/type not matching.";
    return;
  }
  if (kernelSize.width < 1 || kernelSize.height < 1) return;
  if (sigmaY == 0.0f) sigmaY = sigmaX;
  const DeviceWeights w(GaussianWeights(kernelSize.width, sigmaX), GaussianWeights(kernelSize.height, sigmaY));
  const CUMatImpl& s = *src.impl();
  CUMatImpl& mid = *scratch.impl();
  switch (s.type_) {
    case CV_8UC1:
    case CV_8UC3: separable<uint8_t, uint8_t>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height, false); break;
    case CV_16UC1:
    case CV_16UC3:
      separable<uint16_t, uint16_t>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height, false);
      break;
    case CV_32FC1:
    case CV_32FC3: separable<float, float>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height, false); break;
    default: break;
  }
}

}  // namespace ulv
