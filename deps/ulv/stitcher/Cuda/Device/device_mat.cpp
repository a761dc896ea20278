/*
 * Allocates pitched device memory through the CUDA runtime and moves pixels between it, host
 * matrices and other device matrices. upload and copyTo size their destination through create, so
 * a buffer of matching size and type is reused and other matrices sharing it see the new pixels.
 * Both copies and download queue on the caller's stream and then wait for it, whereas setZero only
 * queues its fill. Runtime failures come back as code -70 through cudaStatus, while bad sizes give
 * -10 and an empty source gives -11.
 */
#include "Cuda/Device/device_mat.h"

#include <string>

namespace cvn::cuda {

ulv::aError cudaStatus(cudaError_t error, const char* call) {
  if (error == cudaSuccess) return ulv::aError::Ok();
  ulv::aError e(-70, std::string(call) + " failed: " + cudaGetErrorString(error));
  e.module = "ulv";
  return e;
}

ulv::aError DeviceMat::create(int rows, int cols, int type) {
  // The test on memory_ matters for a wrapped matrix: it owns nothing, so a matching size still
  // gets a fresh allocation here and the foreign memory is left alone.
  if (rows == rows_ && cols == cols_ && type == type_ && memory_) return ulv::aError::Ok();
  if (rows <= 0 || cols <= 0) return ulv::aError(-10, "DeviceMat::create: empty size");
  void* memory = nullptr;
  size_t pitch = 0;
  const size_t rowBytes = static_cast<size_t>(cols) * CV_ELEM_SIZE(type);
  const cudaError_t error = cudaMallocPitch(&memory, &pitch, rowBytes, static_cast<size_t>(rows));
  if (error != cudaSuccess) return cudaStatus(error, "cudaMallocPitch");
  // The old buffer is let go only after the new one exists, so a failed allocation leaves the
  // matrix as it was. Views and copies still holding the old buffer keep it alive.
  memory_.reset(memory, [](void* p) { cudaFree(p); });
  data_ = static_cast<unsigned char*>(memory);
  step_ = pitch;
  rows_ = rows;
  cols_ = cols;
  type_ = type;
  return ulv::aError::Ok();
}

ulv::aError DeviceMat::upload(const cv::Mat& host, cudaStream_t stream) {
  if (host.empty()) return ulv::aError(-10, "DeviceMat::upload: empty matrix");
  ulv::aError status = create(host.rows, host.cols, host.type());
  if (!status.ok()) return status;
  status = cudaStatus(cudaMemcpy2DAsync(data_, step_, host.data, host.step[0], host.cols * host.elemSize(),
                                        static_cast<size_t>(host.rows), cudaMemcpyHostToDevice, stream),
                      "cudaMemcpy2DAsync");
  if (!status.ok()) return status;
  return cudaStatus(cudaStreamSynchronize(stream), "cudaStreamSynchronize");
}

ulv::aError DeviceMat::download(cv::Mat& host, cudaStream_t stream) const {
  if (empty()) return ulv::aError(-11, "DeviceMat::download: nothing on the device");
  host.create(rows_, cols_, type_);
  ulv::aError status = cudaStatus(cudaMemcpy2DAsync(host.data, host.step[0], data_, step_, host.cols * host.elemSize(),
                                                    static_cast<size_t>(rows_), cudaMemcpyDeviceToHost, stream),
                                  "cudaMemcpy2DAsync");
  if (!status.ok()) return status;
  return cudaStatus(cudaStreamSynchronize(stream), "cudaStreamSynchronize");
}

ulv::aError DeviceMat::setZero(cudaStream_t stream) {
  if (empty()) return ulv::aError(-11, "DeviceMat::setZero: nothing on the device");
  return cudaStatus(cudaMemset2DAsync(data_, step_, 0, static_cast<size_t>(cols_) * CV_ELEM_SIZE(type_),
                                      static_cast<size_t>(rows_), stream),
                    "cudaMemset2DAsync");
}

ulv::aError DeviceMat::copyTo(DeviceMat& dst, cudaStream_t stream) const {
  if (empty()) return ulv::aError(-11, "DeviceMat::copyTo: nothing on the device");
  ulv::aError status = dst.create(rows_, cols_, type_);
  if (!status.ok()) return status;
  status = cudaStatus(cudaMemcpy2DAsync(dst.data_, dst.step_, data_, step_, static_cast<size_t>(cols_) * CV_ELEM_SIZE(type_),
                                        static_cast<size_t>(rows_), cudaMemcpyDeviceToDevice, stream),
                      "cudaMemcpy2DAsync");
  if (!status.ok()) return status;
  return cudaStatus(cudaStreamSynchronize(stream), "cudaStreamSynchronize");
}

DeviceMat DeviceMat::operator()(const cv::Rect& region) const {
  DeviceMat view;
  const cv::Rect inside = region & cv::Rect(0, 0, cols_, rows_);
  // The intersection equals the region only when it lies wholly inside. With 100 columns, x 90 and
  // width 20 is cut to width 10, so the result is an empty matrix and not a clipped one.
  if (inside != region || inside.empty()) return view;
  view.memory_ = memory_;
  // For CV_32FC2 (8 bytes per element) a region at x 10, y 2 starts 2 * step_ + 80 bytes in. The
  // view keeps the parent's step, so its rows are not contiguous.
  view.data_ = data_ + step_ * static_cast<size_t>(region.y) + static_cast<size_t>(region.x) * CV_ELEM_SIZE(type_);
  view.step_ = step_;
  view.rows_ = region.height;
  view.cols_ = region.width;
  view.type_ = type_;
  return view;
}

DeviceMat DeviceMat::wrap(const cv::cuda::GpuMat& gpu) {
  DeviceMat m;
  m.data_ = gpu.data;
  m.step_ = gpu.step;
  m.rows_ = gpu.rows;
  m.cols_ = gpu.cols;
  m.type_ = gpu.type();
  return m;
}

cv::cuda::GpuMat DeviceMat::header() const {
  if (empty()) return cv::cuda::GpuMat();
  return cv::cuda::GpuMat(rows_, cols_, type_, data_, step_);
}

}  // namespace cvn::cuda
