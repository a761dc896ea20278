// Views the rows of a 2-D matrix as elements of another type without a
// copy: each row's bytes re-cut into elements of sizeof(T), the source's row
// step kept. The view shares the source's pixels and their reference count,
// as a header of the source would: writes through it change the source, and
// it stays valid after the source is released. A source already of the type
// comes back as itself.
#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/traits.hpp>

#include "llog/llog.h"

namespace ulv {

template <typename T>
cv::Mat ReinterpretCVMat(const cv::Mat& src) {
  const int dst_type = cv::traits::Type<T>::value;
  if (src.type() == dst_type) return src;
  if (src.empty()) return cv::Mat();
  const size_t src_elem_size = src.elemSize();
  const size_t dst_elem_size = sizeof(T);
  if (0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)) {
    LLOG(ERROR) << "ulv: ulv::ReinterpretCVMat: "
                << "0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)";
    return cv::Mat();
  }
  const size_t src_row_size = src_elem_size * static_cast<size_t>(src.cols);
  const size_t dst_cols = src_row_size / dst_elem_size;
  if (dst_cols * dst_elem_size != src_row_size) {
    LLOG(ERROR) << "ulv: ulv::ReinterpretCVMat: dst_cols * dst_elem_size != src_row_size";
    return cv::Mat();
  }
  cv::Mat view(src.rows, static_cast<int>(dst_cols), dst_type, const_cast<uchar*>(src.data), src.step[0]);
  // A header over foreign data owns nothing: it takes the source's reference
  // (none for a source over foreign data itself).
  view.u = src.u;
  view.addref();
  return view;
}

}  // namespace ulv
