// A matrix in CUDA device memory, shared like an OpenCV matrix: copies and
// region views refer to the same pitched allocation, freed with the last of
// them. The CUDA blenders keep their device images in it (this platform's
// OpenCV allocates no GPU matrix).
#pragma once

#include <cuda_runtime_api.h>

#include <cstddef>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

#include "Cuda/kernels/template_blend_math.h"
#include "hpc/ulv_common.h"

namespace cvn::cuda {

class DeviceMat {
 public:
  DeviceMat() = default;

  // A new allocation, unless this matrix already has the size and type.
  ulv::aError create(int rows, int cols, int type);
  // Allocates as needed and copies the host matrix in (on `stream`, waiting).
  ulv::aError upload(const cv::Mat& host, cudaStream_t stream = nullptr);
  ulv::aError download(cv::Mat& host, cudaStream_t stream = nullptr) const;
  ulv::aError setZero(cudaStream_t stream = nullptr);
  // A copy of this matrix's pixels into dst, allocated as needed (waiting).
  ulv::aError copyTo(DeviceMat& dst, cudaStream_t stream = nullptr) const;
  DeviceMat operator()(const cv::Rect& region) const;
  // The memory of a GPU matrix header, not owned: it must outlive the result.
  static DeviceMat wrap(const cv::cuda::GpuMat& gpu);
  // A GPU matrix header over this matrix's memory.
  cv::cuda::GpuMat header() const;

  bool empty() const { return data_ == nullptr || rows_ <= 0 || cols_ <= 0; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int type() const { return type_; }
  size_t step() const { return step_; }
  unsigned char* data() const { return data_; }

  template <typename T, int C>
  cuda_cvn_template::PlaneView<T, C> view() const {
    cuda_cvn_template::PlaneView<T, C> v;
    v.data = data_;
    v.step = step_;
    v.cols = cols_;
    v.rows = rows_;
    return v;
  }

 private:
  std::shared_ptr<void> memory_;
  unsigned char* data_ = nullptr;
  size_t step_ = 0;
  int rows_ = 0, cols_ = 0, type_ = 0;
};

// The status of a CUDA runtime call as a record ("ulv", code -70).
ulv::aError cudaStatus(cudaError_t error, const char* call);

}  // namespace cvn::cuda
