// Resize of the whole source onto the whole destination.
#include "cumat.h"
#include "cumat_launch.h"
#include "cumat_math.h"
#include "llog/llog.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

using cumat_math::ResizeMode;

template <typename T>
__global__ void kernel_resize(const unsigned char* src, size_t srcPitch, int sw, int sh, unsigned char* dst,
                              size_t dstPitch, int dw, int dh, int channels, ResizeMode mode) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= dw || y >= dh) return;
  for (int c = 0; c < channels; ++c) {
    const float v = cumat_math::resizeValue<T>(mode, src, srcPitch, sw, sh, dw, dh, channels, x, y, c);
    *cumat_math::valueAt<T>(dst, dstPitch, x, y, channels, c) = cumat_math::storeResized<T>(v);
  }
}

bool modeOf(int interpolation, ResizeMode& mode) {
  switch (interpolation) {
    case 0: mode = ResizeMode::kLinear; return true;
    case 1: mode = ResizeMode::kNearest; return true;
    case 2: mode = ResizeMode::kLanczos; return true;
    case 4: mode = ResizeMode::kSuper; return true;
    default: return false;
  }
}

}  // namespace

void resize(const CUMat& src, CUMat& dst, int interpolation) {
  if (src.empty() || dst.empty()) return;
  if (src.type() != dst.type()) {
    LLOG(ERROR) << "src and dst type not matching. ";
    return;
  }
  ResizeMode mode;
  if (!modeOf(interpolation, mode)) return;  // an unknown mode writes nothing
  const CUMatImpl& s = *src.impl();
  CUMatImpl& d = *dst.impl();
  const dim3 grid = cumatGrid(d.cols_, d.rows_);
  const int channels = ChannelsOf(s.type_);
  switch (s.type_) {
    case CV_8UC1:
    case CV_8UC3:
      kernel_resize<uint8_t><<<grid, cumatBlock()>>>(s.data_, s.pitch_, s.cols_, s.rows_, d.data_, d.pitch_, d.cols_,
                                                     d.rows_, channels, mode);
      break;
    case CV_16UC1:
    case CV_16UC3:
      kernel_resize<uint16_t><<<grid, cumatBlock()>>>(s.data_, s.pitch_, s.cols_, s.rows_, d.data_, d.pitch_,
                                                      d.cols_, d.rows_, channels, mode);
      break;
    case CV_32FC1:
    case CV_32FC3:
      kernel_resize<float><<<grid, cumatBlock()>>>(s.data_, s.pitch_, s.cols_, s.rows_, d.data_, d.pitch_, d.cols_,
                                                   d.rows_, channels, mode);
      break;
    default: return;
  }
  ULV_CUMAT_HANDLE(cudaGetLastError());
}

}  // namespace ulv
