// Depth conversion, the channel copy and the colour operations (channel
// order reversal, BT.709 grey).
#include "cumat.h"
#include "cumat_launch.h"
#include "cumat_math.h"
#include "llog/llog.h"
#include "util/handle_error.h"
#include "util/util_cuda.h"

namespace ulv {
namespace {

template <typename S, typename D>
__global__ void kernel_convert(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                               int values, int rows) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= values || y >= rows) return;
  *cumat_math::valueAt<D>(dst, dstPitch, x, y, 1, 0) =
      cumat_math::convertValue<S, D>(cumat_math::readValue<S>(src, srcPitch, x, y, 1, 0));
}

template <typename T>
__global__ void kernelCopyChannel(const unsigned char* src, uint64_t srcPitch, uint8_t srcChannels,
                                  unsigned char* dst, uint64_t dstPitch, uint8_t dstChannels, int width, int height,
                                  int srcChannel, int dstChannel) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  *cumat_math::valueAt<T>(dst, dstPitch, x, y, dstChannels, dstChannel) =
      cumat_math::readValue<T>(src, srcPitch, x, y, srcChannels, srcChannel);
}

template <typename T>
__global__ void kernel_swapChannels(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                                    int width, int height) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const T p[3] = {cumat_math::readValue<T>(src, srcPitch, x, y, 3, 0), cumat_math::readValue<T>(src, srcPitch, x, y, 3, 1),
                  cumat_math::readValue<T>(src, srcPitch, x, y, 3, 2)};
  for (int c = 0; c < 3; ++c) *cumat_math::valueAt<T>(dst, dstPitch, x, y, 3, c) = p[2 - c];
}

template <typename T>
__global__ void kernel_grey(const unsigned char* src, size_t srcPitch, unsigned char* dst, size_t dstPitch,
                            int width, int height, bool redFirst) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= width || y >= height) return;
  const T p[3] = {cumat_math::readValue<T>(src, srcPitch, x, y, 3, 0), cumat_math::readValue<T>(src, srcPitch, x, y, 3, 1),
                  cumat_math::readValue<T>(src, srcPitch, x, y, 3, 2)};
  *cumat_math::valueAt<T>(dst, dstPitch, x, y, 1, 0) = cumat_math::greyValue<T>(p, redFirst);
}

template <typename S, typename D>
void convertAs(const CUMatImpl& s, CUMatImpl& d) {
  const int values = s.cols_ * ChannelsOf(s.type_);
  kernel_convert<S, D><<<cumatGrid(values, s.rows_), cumatBlock()>>>(s.data_, s.pitch_, d.data_, d.pitch_, values,
                                                                     s.rows_);
  ULV_CUMAT_HANDLE(cudaGetLastError());
}

}  // namespace

void CUMatImpl::convertTo(CUMatImpl& dst) const {
  if (cols_ != dst.cols_ || rows_ != dst.rows_ || ChannelsOf(type_) != ChannelsOf(dst.type_)) {
    LLOG(ERROR) << "channels/size not matching";
    return;
  }
  const int channels = ChannelsOf(type_);
  const int to = DepthOf(dst.type_);
  const bool listed = channels == 1 || channels == 3 || channels == 4;
  const int from = DepthOf(type_);
  if (listed && from == to && (from == CV_8U || from == CV_16U || from == CV_32F)) return;
  if (listed && from == CV_8U && to == CV_16U) return convertAs<uint8_t, uint16_t>(*this, dst);
  if (from == CV_8U && to == CV_16S && channels == 1) return convertAs<uint8_t, int16_t>(*this, dst);
  if (listed && from == CV_8U && to == CV_32F) return convertAs<uint8_t, float>(*this, dst);
  if (listed && from == CV_16U && to == CV_8U) return convertAs<uint16_t, uint8_t>(*this, dst);
  if (listed && from == CV_16U && to == CV_32F) return convertAs<uint16_t, float>(*this, dst);
  if (listed && from == CV_32F && to == CV_8U) return convertAs<float, uint8_t>(*this, dst);
  if (listed && from == CV_32F && to == CV_16U) return convertAs<float, uint16_t>(*this, dst);
  LLOG(ERROR) << "unsupported depth" << from;
}

void CUMatImpl::copyTo(CUMatImpl& dst, int srcChannel, int dstChannel) const {
  const int srcChannels = ChannelsOf(type_), dstChannels = ChannelsOf(dst.type_);
  if (cols_ != dst.cols_ || rows_ != dst.rows_ || DepthOf(type_) != DepthOf(dst.type_)) {
    LLOG(ERROR) << "size or depth not matching. ";
    return;
  }
  if (srcChannel < 0 || srcChannel >= srcChannels || dstChannel < 0 || dstChannel >= dstChannels) {
    LLOG(ERROR) << "incorrect channel ID. ";
    return;
  }
  const dim3 grid = cumatGrid(dst.cols_, dst.rows_);
  const auto sc = static_cast<uint8_t>(srcChannels), dc = static_cast<uint8_t>(dstChannels);
  switch (elementSize() / srcChannels) {
    case 1:
      kernelCopyChannel<int8_t><<<grid, cumatBlock()>>>(data_, pitch_, sc, dst.data_, dst.pitch_, dc, cols_, rows_,
                                                        srcChannel, dstChannel);
      break;
    case 2:
      kernelCopyChannel<int16_t><<<grid, cumatBlock()>>>(data_, pitch_, sc, dst.data_, dst.pitch_, dc, cols_, rows_,
                                                         srcChannel, dstChannel);
      break;
    case 4:
      kernelCopyChannel<float><<<grid, cumatBlock()>>>(data_, pitch_, sc, dst.data_, dst.pitch_, dc, cols_, rows_,
                                                       srcChannel, dstChannel);
      break;
    default:
      kernelCopyChannel<double><<<grid, cumatBlock()>>>(data_, pitch_, sc, dst.data_, dst.pitch_, dc, cols_, rows_,
                                                        srcChannel, dstChannel);
  }
  ULV_CUMAT_HANDLE(cudaGetLastError());
}

void CUMatImpl::cvtColorTo(CUMatImpl& dst, int code) const {
  const dim3 grid = cumatGrid(cols_, rows_);
  const bool sameSize = cols_ == dst.cols_ && rows_ == dst.rows_;
  if (code == 0 || code == 3) {
    if (ChannelsOf(type_) != 3 || dst.type_ != type_ || !sameSize) {
      LLOG(ERROR) << "Channels/Size not matching ";
      return;
    }
    switch (type_) {
      case CV_8UC3: kernel_swapChannels<uint8_t><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_); break;
      case CV_16UC3: kernel_swapChannels<uint16_t><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_); break;
      case CV_32FC3: kernel_swapChannels<float><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_); break;
      default: return;
    }
  } else if (code == 1 || code == 2) {
    if (ChannelsOf(type_) != 3 || ChannelsOf(dst.type_) != 1 || DepthOf(dst.type_) != DepthOf(type_) || !sameSize) {
      LLOG(ERROR) << "Channels/Size not matching ";
      return;
    }
    const bool redFirst = code == 1;
    switch (type_) {
      case CV_8UC3: kernel_grey<uint8_t><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_, redFirst); break;
      case CV_16UC3: kernel_grey<uint16_t><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_, redFirst); break;
      case CV_32FC3: kernel_grey<float><<<grid, cumatBlock()>>>(data_, pitch_, dst.data_, dst.pitch_, cols_, rows_, redFirst); break;
      default: return;
    }
  } else {
    return;
  }
  ULV_CUMAT_HANDLE(cudaGetLastError());
}

}  // namespace ulv
