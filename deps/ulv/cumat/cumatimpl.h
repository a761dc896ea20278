// What a CUDA image matrix handle holds: a pitched device allocation it owns,
// or memory that belongs to someone else (a wrapped GPU matrix, or the parent
// of a rectangular view, CUMatImpl_roi).
#pragma once

#include <cstddef>
#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

namespace ulv {

class CUMatImpl {
 public:
  CUMatImpl() = default;
  // Frees owned memory.
  virtual ~CUMatImpl();
  virtual unsigned char* ptr(int row) const { return data_ + pitch_ * static_cast<size_t>(row); }

  CUMatImpl(const CUMatImpl&) = delete;
  CUMatImpl& operator=(const CUMatImpl&) = delete;

  // An owned pitched allocation of rows x cols elements of `type`.
  void allocate(int rows, int cols, int type);
  // Into an object without memory: allocates and uploads; into one of the
  // host matrix's size and type: uploads; otherwise refuses.
  void copyFrom(const cv::Mat& host);
  void copyFrom(const cv::cuda::GpuMat& gpu);
  // The rows into a destination of the same row width in bytes.
  void copyTo(CUMatImpl& dst) const;
  void download(cv::Mat& host) const;
  // One channel of every pixel into one channel of the destination's pixels.
  void copyTo(CUMatImpl& dst, int srcChannel, int dstChannel) const;

  void add(const CUMatImpl& other);
  void subtract(const CUMatImpl& other);
  void mul(const CUMatImpl& other);
  void convertTo(CUMatImpl& dst) const;
  void cvtColorTo(CUMatImpl& dst, int code) const;

  int elementSize() const;
  size_t rowBytes() const { return rowBytes_; }
  bool sameShape(const CUMatImpl& other) const {
    return cols_ == other.cols_ && rows_ == other.rows_ && type_ == other.type_;
  }

  int32_t cols_ = 0;
  int32_t rows_ = 0;
  uint8_t external_ = 0;
  unsigned char* data_ = nullptr;
  int32_t type_ = 0;
  uint64_t rowBytes_ = 0;
  uint64_t pitch_ = 0;
};

// A rectangle of a parent's memory; the parent outlives it.
class CUMatImpl_roi : public CUMatImpl {
 public:
  CUMatImpl_roi() = default;
  ~CUMatImpl_roi() override;

  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint64_t offset_ = 0;
};

}  // namespace ulv
