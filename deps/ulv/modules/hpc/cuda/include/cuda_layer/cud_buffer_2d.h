// Pitched 2-D CUDA buffer in device or page-locked host memory, or a view of
// memory it does not own.
#pragma once

#include <cuda_runtime_api.h>

#include <cstdint>
#include <limits>

#include <opencv2/core.hpp>

#include "cuda_layer/cud_error.h"
#include "hpc/cud_buffer_2d_dev.h"

namespace ulv {
namespace cud {

class CudBuffer2D {
 public:
  CudBuffer2D() = default;
  ~CudBuffer2D() { Release(); }
  CudBuffer2D(const CudBuffer2D&) = delete;
  CudBuffer2D& operator=(const CudBuffer2D&) = delete;

  aError Create(int w, int h, int elem_size, bool in_host, unsigned int flags) {
    ULV_FAIL_IF(w < 0 || h < 0 || elem_size < 0, -10, "ulv::cud::CudBuffer2D::Create");
    const int64_t row = static_cast<int64_t>(w) * elem_size;
    ULV_FAIL_IF(row > std::numeric_limits<int>::max(), -10, "ulv::cud::CudBuffer2D::Create");
    width = w;
    height = h;
    row_bytes = static_cast<int>(row);
    Release();
    host = in_host;
    void* memory = nullptr;
    if (in_host) {
      ULV_CUDA_CHECK(cudaHostAlloc(&memory, static_cast<size_t>(row_bytes) * h, flags), "cudaMallocHost");
      pitch = static_cast<uint64_t>(row_bytes);
    } else {
      size_t allocated_pitch = 0;
      ULV_CUDA_CHECK(cudaMallocPitch(&memory, &allocated_pitch, static_cast<size_t>(row_bytes), h),
                     "cudaMallocPitch");
      pitch = allocated_pitch;
    }
    data = memory;
    return aError::Ok();
  }

  // The kernels' view of the buffer for element type T.
  template <typename T>
  CudBuffer2DDev<T> Dev() const {
    CudBuffer2DDev<T> view;
    view.width = width;
    view.height = height;
    view.pitch = static_cast<int64_t>(pitch / sizeof(T));
    view.data = static_cast<T*>(data);
    return view;
  }

  // A view of memory the buffer does not own. Replacing memory the buffer owns
  // is a caller's mistake and is logged; the old memory is still freed.
  void Set(void* memory, int w, int h, int elem_size, uint64_t p, bool in_host) {
    if (data != nullptr && owns_memory) LLOG(ERROR) << "Error: this will lead to a memory leak";
    Release();
    width = w;
    height = h;
    row_bytes = w * elem_size;
    pitch = p;
    host = in_host;
    data = memory;
    owns_memory = false;
  }

  aError Upload(const cv::Mat& src, bool sync, cudaStream_t stream) {
    if (host) return aError(-70, "cuda host memeor needn't upload");
    ULV_FAIL_IF(data == nullptr, -11, "ulv::cud::CudBuffer2D::Upload");
    ULV_FAIL_IF(!Covers(src), -10, "ulv::cud::CudBuffer2D::Upload");
    if (sync) {
      ULV_CUDA_CHECK(cudaMemcpy2D(data, pitch, src.data, src.step, row_bytes, height, cudaMemcpyHostToDevice),
                     "cudaMemcpy2D");
    } else {
      ULV_CUDA_CHECK(cudaMemcpy2DAsync(data, pitch, src.data, src.step, row_bytes, height,
                                       cudaMemcpyHostToDevice, stream),
                     "cudaMemcpy2DAsync");
    }
    return aError::Ok();
  }

  aError Download(cv::Mat& dst, bool sync, cudaStream_t stream) {
    if (host) return aError(-70, "cuda host memeor needn't download");
    ULV_FAIL_IF(data == nullptr, -11, "ulv::cud::CudBuffer2D::Download");
    ULV_FAIL_IF(!Covers(dst), -10, "ulv::cud::CudBuffer2D::Download");
    if (sync) {
      ULV_CUDA_CHECK(cudaMemcpy2D(dst.data, dst.step, data, pitch, row_bytes, height, cudaMemcpyDeviceToHost),
                     "cudaMemcpy2D");
    } else {
      ULV_CUDA_CHECK(cudaMemcpy2DAsync(dst.data, dst.step, data, pitch, row_bytes, height,
                                       cudaMemcpyDeviceToHost, stream),
                     "cudaMemcpy2DAsync");
    }
    return aError::Ok();
  }

  // The matrix holds the buffer's rows and row bytes.
  bool Covers(const cv::Mat& m) const {
    return m.data != nullptr && m.dims <= 2 && m.rows >= height &&
           static_cast<uint64_t>(m.cols) * m.elemSize() >= static_cast<uint64_t>(row_bytes);
  }

  void* data = nullptr;
  int width = 0;
  int height = 0;
  int row_bytes = 0;
  uint64_t pitch = 0;
  bool host = false;
  bool owns_memory = true;

 private:
  // Frees the memory the buffer owns; afterwards it holds none.
  void Release() {
    if (data != nullptr && owns_memory) {
      if (host) {
        cudaFreeHost(data);
      } else {
        cudaFree(data);
      }
    }
    data = nullptr;
    owns_memory = true;
  }
};

}  // namespace cud
}  // namespace ulv
