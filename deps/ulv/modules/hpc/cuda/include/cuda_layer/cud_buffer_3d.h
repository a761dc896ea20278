// Pitched 3-D CUDA buffer (slices of 2-D images) in device or page-locked host memory.
#pragma once

#include <cuda_runtime_api.h>
#include <driver_functions.h>

#include <cstdint>

#include <opencv2/core.hpp>

#include "cuda_layer/cud_error.h"

namespace ulv {
namespace cud {

// Allocates a stack of equally sized image slices and copies one host matrix at a time into a
// chosen slice. Create records the dimensions and the row pitch, and Upload relies on them for its
// range checks and for locating the slice, so Create has to come first. Until then depth is 0 and
// each slice index is refused with -10.
class CudBuffer3D {
 public:
  CudBuffer3D() = default;
  ~CudBuffer3D() {
    if (data == nullptr) return;
    if (isHost) {
      cudaFreeHost(data);
    } else {
      cudaFree(data);
    }
  }
  CudBuffer3D(const CudBuffer3D&) = delete;
  CudBuffer3D& operator=(const CudBuffer3D&) = delete;

  aError Create(int w, int h, int d, int elem_size, bool in_host, unsigned int flags) {
    ULV_FAIL_IF(w < 0 || h < 0 || d < 0 || elem_size < 0, -10, "ulv::cud::CudBuffer3D::Create");
    width = w;
    height = h;
    depth = d;
    isHost = in_host;
    if (in_host) {
      // The pinned block's size is a signed 32-bit count of bytes.
      const uint64_t bytes = static_cast<uint64_t>(elem_size) * w * h * d;
      // With 4-byte elements, 1920 x 1080 x 300 gives 2488320000 bytes, above 2147483647, so the
      // request fails before anything is allocated.
      ULV_FAIL_IF(bytes > INT32_MAX, -10, "ulv::cud::CudBuffer3D::Create");
      void* memory = nullptr;
      ULV_CUDA_CHECK(cudaHostAlloc(&memory, bytes, flags), "cudaMallocHost");
      pitch = static_cast<uint64_t>(elem_size) * w;
      data = memory;
      return aError::Ok();
    }
    cudaPitchedPtr pitched{};
    ULV_CUDA_CHECK(cudaMalloc3D(&pitched, make_cudaExtent(static_cast<size_t>(elem_size) * w, h, d)),
                   "cudaMalloc3D");
    // The runtime may pad rows, so the pitch can exceed the bytes in use; rowBytes keeps the
    // unpadded width that Upload checks against, such as 2560 for 640 elements of 4 bytes.
    pitch = pitched.pitch;
    rowBytes = static_cast<int>(pitched.xsize);
    if (static_cast<int>(pitched.ysize) != h) {
      LLOG(ERROR) << "ulv: height:" << h << " != " << pitched.ysize;
    }
    data = pitched.ptr;
    return aError::Ok();
  }

  aError Upload(const cv::Mat& src, int slice, bool sync, cudaStream_t stream) {
    if (isHost) return aError(-70, "cuda host memeor needn't upload");
    const char* fn = "ulv::cud::CudBuffer3D::Upload";
    ULV_FAIL_IF(slice < 0 || slice >= depth, -10, fn);
    // Only the first `height` rows are copied (the luma of an I420 image); each
    // must fit in a row of the allocation.
    ULV_FAIL_IF(src.data == nullptr || src.rows < height ||
                    static_cast<uint64_t>(src.cols) * src.elemSize() > static_cast<uint64_t>(rowBytes),
                -10, fn);
    const size_t bytes = static_cast<size_t>(src.cols) * src.elemSize();
    cudaMemcpy3DParms p{};
    p.srcPtr = make_cudaPitchedPtr(src.data, src.step, bytes, height);
    p.srcPos = make_cudaPos(0, 0, 0);
    // CUDA steps pitch * height bytes from one slice to the next, so the height given here must be
    // that of the allocation. With pitch 1024 and height 480, slice 2 starts at byte 983040.
    p.dstPtr = make_cudaPitchedPtr(data, pitch, bytes, height);
    p.dstPos = make_cudaPos(0, 0, static_cast<size_t>(slice));
    // No CUDA array takes part in this copy, so the extent's width counts bytes. A narrower source
    // leaves the rest of each row untouched.
    p.extent = make_cudaExtent(bytes, height, 1);
    p.kind = cudaMemcpyHostToDevice;
    if (sync) {
      ULV_CUDA_CHECK(cudaMemcpy3D(&p), "cudaMemcpy3D");
    } else {
      ULV_CUDA_CHECK(cudaMemcpy3DAsync(&p, stream), "cudaMemcpy3DAsync");
    }
    return aError::Ok();
  }

  void* data = nullptr;
  int width = 0;
  int height = 0;
  int rowBytes = 0;
  int depth = 0;
  uint64_t pitch = 0;
  bool isHost = false;
};

}  // namespace cud
}  // namespace ulv
