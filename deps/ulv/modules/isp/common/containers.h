// Container kinds as the module's functions tell them apart.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/cuda.hpp>

namespace ulv::isp {

inline bool IsHostMat(const cv::_InputArray& a) { return a.kind() == cv::_InputArray::MAT; }
inline bool IsDeviceMat(const cv::_InputArray& a) {
  return a.kind() == cv::_InputArray::CUDA_GPU_MAT;
}
inline bool IsOpenCLMat(const cv::_InputArray& a) { return a.kind() == cv::_InputArray::UMAT; }

// The device matrix behind an array of that kind, also where OpenCV was built
// without CUDA (whose own accessors then refuse).
inline cv::cuda::GpuMat& DeviceMatOf(const cv::_InputArray& a) {
  return *static_cast<cv::cuda::GpuMat*>(a.getObj());
}

}  // namespace ulv::isp
