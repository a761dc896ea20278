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
#include "util/cumat_impl_filter.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

// One pass of a separable Gaussian at pixel (x, y), every channel with its own sum.
template <typename S, typename D>
__device__ void gaussianPassAt(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                               const float* weights, int taps, int width, int height, int channels, bool round,
                               bool horizontal) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  for (int c = 0; c < channels; ++c) {
    const float sum =
        cumat_math::gaussianTapSum<S>(src, srcPitch, x, y, width, height, channels, c, weights, taps, horizontal);
    *cumat_math::valueAt<D>(dst, dstPitch, x, y, channels, c) = cumat_math::storeTapSum<D>(sum, round);
  }
}

// The fixed-mask filter's passes: float sums in between, the last rounded.
template <typename S, typename D>
__global__ void kernel_gaussMask_x(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                   const float* weights, int taps, int width, int height, int channels) {
  gaussianPassAt<S, D>(src, srcPitch, dst, dstPitch, weights, taps, width, height, channels, false, true);
}

template <typename S, typename D>
__global__ void kernel_gaussMask_y(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                   const float* weights, int taps, int width, int height, int channels) {
  gaussianPassAt<S, D>(src, srcPitch, dst, dstPitch, weights, taps, width, height, channels, true, false);
}

}  // namespace

// The own filter's passes over one channel and over three interleaved ones;
// integer sums truncated toward zero.
template <typename T>
__global__ void kernel_gaussian_x(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                  const float* weights, int taps, int width, int height) {
  gaussianPassAt<T, T>(src, srcPitch, dst, dstPitch, weights, taps, width, height, 1, false, true);
}

template <typename T>
__global__ void kernel_gaussian_y(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                  const float* weights, int taps, int width, int height) {
  gaussianPassAt<T, T>(src, srcPitch, dst, dstPitch, weights, taps, width, height, 1, false, false);
}

template <typename T>
__global__ void kernel_gaussian_x_C3(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                     const float* weights, int taps, int width, int height) {
  gaussianPassAt<T, T>(src, srcPitch, dst, dstPitch, weights, taps, width, height, 3, false, true);
}

template <typename T>
__global__ void kernel_gaussian_y_C3(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                     const float* weights, int taps, int width, int height) {
  gaussianPassAt<T, T>(src, srcPitch, dst, dstPitch, weights, taps, width, height, 3, false, false);
}

namespace {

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

// Fixed mask: horizontal src -> float mid, vertical mid -> dst, rounded.
template <typename T>
void separableMask(const CUMatImpl& s, const CUMatImpl& mid, CUMatImpl& d, const DeviceWeights& w, int taps) {
  const dim3 grid = cumatGrid(s.cols_, s.rows_);
  const int channels = ChannelsOf(s.type_);
  kernel_gaussMask_x<T, float><<<grid, cumatBlock()>>>(s.data_, s.pitch_, mid.data_, mid.pitch_, w.x, taps, s.cols_,
                                                       s.rows_, channels);
  kernel_gaussMask_y<float, T><<<grid, cumatBlock()>>>(mid.data_, mid.pitch_, d.data_, d.pitch_, w.y, taps, s.cols_,
                                                       s.rows_, channels);
  ULV_CUMAT_HANDLE(cudaGetLastError());
  ULV_CUMAT_HANDLE(cudaDeviceSynchronize());
}

// Own filter: horizontal src -> scratch, vertical scratch -> dst, both of the source's type.
template <typename T>
void separable(const CUMatImpl& s, const CUMatImpl& mid, CUMatImpl& d, const DeviceWeights& w, int tapsX,
               int tapsY) {
  const dim3 grid = cumatGrid(s.cols_, s.rows_);
  if (ChannelsOf(s.type_) == 3) {
    kernel_gaussian_x_C3<T><<<grid, cumatBlock()>>>(s.data_, s.pitch_, mid.data_, mid.pitch_, w.x, tapsX, s.cols_,
                                                    s.rows_);
    kernel_gaussian_y_C3<T><<<grid, cumatBlock()>>>(mid.data_, mid.pitch_, d.data_, d.pitch_, w.y, tapsY, s.cols_,
                                                    s.rows_);
  } else {
    kernel_gaussian_x<T><<<grid, cumatBlock()>>>(s.data_, s.pitch_, mid.data_, mid.pitch_, w.x, tapsX, s.cols_,
                                                 s.rows_);
    kernel_gaussian_y<T><<<grid, cumatBlock()>>>(mid.data_, mid.pitch_, d.data_, d.pitch_, w.y, tapsY, s.cols_,
                                                 s.rows_);
  }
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
  const int taps = CUMatImplFilter::maskTaps(CUMatImplFilter::maskSize(kernelSize));
  const std::vector<float> weights = GaussianMaskWeights(taps);
  // The horizontal sums stay in float; only the final value is rounded.
  CUMat mid(src.rows(), src.cols(), CV_MAKETYPE(CV_32F, ChannelsOf(src.type())));
  const DeviceWeights w(weights, weights);
  const CUMatImpl& s = *src.impl();
  switch (DepthOf(s.type_)) {
    case CV_8U: separableMask<uint8_t>(s, *mid.impl(), *dst.impl(), w, taps); break;
    case CV_16U: separableMask<uint16_t>(s, *mid.impl(), *dst.impl(), w, taps); break;
    default: separableMask<float>(s, *mid.impl(), *dst.impl(), w, taps);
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
    case CV_8UC3: separable<uint8_t>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height); break;
    case CV_16UC1:
    case CV_16UC3:
      separable<uint16_t>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height);
      break;
    case CV_32FC1:
    case CV_32FC3: separable<float>(s, mid, *dst.impl(), w, kernelSize.width, kernelSize.height); break;
    default: break;
  }
}

}  // namespace ulv
