// OpenCV's pitched device views, which the kernels take as arguments, read
// as the C interleaved channels of T that the per-pixel arithmetic (shared
// with the host) works on.
#pragma once

#include <cstddef>

#include <opencv2/core/cuda_types.hpp>

#include "Cuda/Device/device_mat.h"
#include "Cuda/kernels/template_blend_math.h"

namespace cvn::cuda_cvn_template {

template <typename T, int C, typename V>
__device__ inline PlaneView<T, C> planeOf(const cv::cuda::PtrStepSz<V>& view) {
  static_assert(sizeof(V) == sizeof(T) * C, "view element is not C channels of T");
  PlaneView<T, C> plane;
  plane.data = reinterpret_cast<const unsigned char*>(view.data);
  plane.step = view.step;
  plane.cols = view.cols;
  plane.rows = view.rows;
  return plane;
}

// A device array of views read as the per-pixel arithmetic's planes: both
// hold the data pointer, the row step, columns and rows in that order.
template <typename T, int C, typename V>
__device__ inline const PlaneView<T, C>* planesOf(const cv::cuda::PtrStepSz<V>* views) {
  static_assert(sizeof(V) == sizeof(T) * C, "view element is not C channels of T");
  using Plane = PlaneView<T, C>;
  static_assert(sizeof(cv::cuda::PtrStepSz<V>) == sizeof(Plane) && offsetof(Plane, step) == sizeof(void*) &&
                    offsetof(Plane, cols) == sizeof(void*) + sizeof(size_t),
                "a device view and a plane differ in layout");
  return reinterpret_cast<const Plane*>(views);
}

// The writable element (x, y) of a view, as its first channel.
template <typename T, typename V>
__device__ inline T* channelsAt(cv::cuda::PtrStepSz<V> view, int x, int y) {
  return reinterpret_cast<T*>(view.ptr(y) + x);
}

// A matrix's device view of element type V, for a kernel launch.
template <typename V>
inline cv::cuda::PtrStepSz<V> deviceView(const cuda::DeviceMat& mat) {
  return cv::cuda::PtrStepSz<V>(mat.rows(), mat.cols(), reinterpret_cast<V*>(mat.data()), mat.step());
}

}  // namespace cvn::cuda_cvn_template
