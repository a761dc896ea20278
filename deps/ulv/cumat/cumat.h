// A move-only image matrix in CUDA device memory with its own operations:
// pitched allocations, uploads and downloads, wraps of GPU matrices, views,
// copies, arithmetic, resize, Gaussian filters, depth and colour conversion.
// Every CUDA failure is logged through HandleError and the operation carries
// on; a failed check logs its reason and leaves the matrices unchanged.
#pragma once

#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "cumatimpl.h"

namespace ulv {

class CUMat {
 public:
  CUMat() = default;
  CUMat(int rows, int cols, int type);
  explicit CUMat(const cv::Mat& host);
  // Wraps the GPU matrix's memory without copying; it must outlive this matrix.
  explicit CUMat(const cv::cuda::GpuMat& gpu);
  // Takes the memory over when this GPU matrix was its sole owner, else wraps it.
  explicit CUMat(cv::cuda::GpuMat&& gpu);
  // The view of `rect` in `parent`, which must outlive it; a rectangle
  // reaching outside the parent is cut to it (logged), and one wholly
  // outside gives an empty view.
  CUMat(const CUMat& parent, const cv::Rect& rect);

  CUMat(CUMat&& other) noexcept = default;
  CUMat& operator=(CUMat&& other) noexcept = default;
  CUMat(const CUMat&) = delete;
  CUMat& operator=(const CUMat&) = delete;
  ~CUMat() = default;

  void create(int rows, int cols, int type);
  void create(const cv::Size& size, int type) { create(size.height, size.width, type); }
  void release() { impl_.reset(); }

  bool empty() const { return !impl_; }
  cv::Size size() const { return cv::Size(impl_->cols_, impl_->rows_); }
  int cols() const { return impl_->cols_; }
  int rows() const { return impl_->rows_; }
  size_t step() const { return impl_->pitch_; }
  int type() const { return impl_->type_; }
  bool isExternal() const { return impl_->external_ != 0; }
  bool isContinuous() const { return impl_->pitch_ == impl_->rowBytes_; }
  unsigned char* data() const { return impl_->data_; }

  void copyFrom(const cv::Mat& host);
  void copyFrom(const cv::cuda::GpuMat& gpu);
  void copyTo(cv::Mat& host) const;
  cv::Mat download() const;
  void copyTo(CUMat& dst) const;
  // The rows into dst's memory, unchecked: dst holds at least these rows and row bytes.
  void copyDataTo(CUMat& dst) const;
  CUMat clone() const;

  CUMat operator()(const cv::Rect& rect) const { return CUMat(*this, rect); }
  CUMat view() const;
  cv::cuda::GpuMat toGpuMat() const;

  void copyChannelTo(CUMat& dst, int srcChannel, int dstChannel) const;
  // dst takes this matrix's values in its own depth; sizes and channels alike.
  void convertTo(CUMat& dst) const;
  // Codes 0 and 3 reverse the channel order; 1 and 2 give grey (red or blue first).
  void cvtColorTo(CUMat& dst, int code) const;
  CUMat& add(const CUMat& other);
  CUMat& subtract(const CUMat& other);
  CUMat& mul(const CUMat& other);

  const CUMatImpl* impl() const { return impl_.get(); }
  CUMatImpl* impl() { return impl_.get(); }

 private:
  friend void swap(CUMat& a, CUMat& b);
  std::unique_ptr<CUMatImpl> impl_;
};

void swap(CUMat& a, CUMat& b);

// dst = a op b; all three of one size and type.
void add(const CUMat& a, const CUMat& b, CUMat& dst);
void subtract(const CUMat& a, const CUMat& b, CUMat& dst);
void multiply(const CUMat& a, const CUMat& b, CUMat& dst);

// Interpolation codes: 0 linear, 1 nearest, 2 Lanczos, 4 super-sampling.
void resize(const CUMat& src, CUMat& dst, int interpolation);
// The fixed Gaussian mask of an odd size 3 .. 15 (other sizes use 5), edges replicated.
void gaussian(const CUMat& src, CUMat& dst, int kernelSize);
// Weights from the sigmas (sigmaY 0: sigmaX), horizontally into `scratch`,
// then vertically into dst; sums truncated for integer types.
void gaussian(const CUMat& src, CUMat& dst, CUMat& scratch, const cv::Size& kernelSize, float sigmaX,
              float sigmaY);

}  // namespace ulv
