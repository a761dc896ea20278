// A single-channel view of a matrix's pixels in another element type, over
// the same memory: a download of a one-channel float texture of 2W x H fills
// a two-channel float map of W x H in place.
#pragma once

#include <opencv2/core.hpp>

#include "llog/llog.h"

namespace ulv {

// A header of the one-channel type of T over src's data and row step, or an
// empty matrix when src's rows cannot be cut into whole T elements.
template <typename T>
cv::Mat ReinterpretCVMat(const cv::Mat& src) {
  const int dstType = cv::DataType<T>::depth;
  if (src.type() == dstType) return src;
  if (src.empty()) return cv::Mat();
  const size_t dstElemSize = sizeof(T);
  const size_t srcElemSize = src.dims > 0 ? src.step[src.dims - 1] : 0;
  if (srcElemSize % dstElemSize != 0 && dstElemSize % srcElemSize != 0) {
    LLOG(VERBOSE) << "ulv: " << "ulv::ReinterpretCVMat" << ": "
                  << "0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)";
    return cv::Mat();
  }
  const size_t rowBytes = srcElemSize * static_cast<size_t>(src.cols);
  if (rowBytes % dstElemSize != 0) {
    LLOG(VERBOSE) << "ulv: " << "ulv::ReinterpretCVMat" << ": "
                  << "dst_cols * dst_elem_size != src_row_size";
    return cv::Mat();
  }
  cv::Mat view(src.rows, static_cast<int>(rowBytes / dstElemSize), dstType, src.data, src.step[0]);
  // The view shares src's buffer and keeps it alive.
  view.u = src.u;
  if (view.u) CV_XADD(&view.u->refcount, 1);
  return view;
}

}  // namespace ulv
