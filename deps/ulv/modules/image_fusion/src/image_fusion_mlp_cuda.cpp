/*
 * Produces the same kind of gain maps as the CPU version of this algorithm, with the image steps
 * on a CUDA device and the cosine solve on the host. Init validates the size, uploads the rotation
 * maps and allocates the device buffers, and sets ready_ only when all of that has worked.
 * GetRatioMap then warps, pads, solves, derives and smooths the gains, rotates them back and hands
 * them out as GPU matrices. The buffers belong to the object and are overwritten by each call, so
 * calls on one object must not overlap.
 */
#include "image_fusion/image_fusion_mlp_cuda.h"

#include <cuda_runtime_api.h>

#include "hpc/ulv_log.h"
#include "image_fusion/mlp_fusion_solve.h"
#include "mlp_fusion_cuda_kernels.h"
#include "util/handle_error.h"

namespace ulv {
namespace {

constexpr float kHalfPi = 1.5707964f;

// A view only borrows the pointer and row step; the matrix must outlive the kernel call that uses
// it.
template <typename T, int C>
mlp_cuda::View<T, C> viewOf(const CUMat& m) {
  mlp_cuda::View<T, C> v;
  v.data = m.data();
  v.step = m.step();
  v.cols = m.cols();
  v.rows = m.rows();
  return v;
}

template <typename T, int C>
mlp_cuda::View<T, C> viewOf(const cv::cuda::GpuMat& m) {
  mlp_cuda::View<T, C> v;
  v.data = m.data;
  v.step = m.step;
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

aError status(int32_t code, const char* message) { return aError(code, message); }

// Columns 0 and W - 1 of a CV_32FC3 result into the two columns of `edges`.
void copyEdges(const CUMat& ratio, CUMat& edges) {
  // Three floats make a 12-byte column, so with 1000 columns the last one starts at byte 11988 of
  // its row. The steps are passed separately because device rows may be padded.
  const size_t bytes = 3 * sizeof(float);
  ULV_CUMAT_HANDLE(cudaMemcpy2D(edges.data(), edges.step(), ratio.data(), ratio.step(), bytes, ratio.rows(),
                                cudaMemcpyDeviceToDevice));
  ULV_CUMAT_HANDLE(cudaMemcpy2D(edges.data() + bytes, edges.step(), ratio.data() + (ratio.cols() - 1) * bytes,
                                ratio.step(), bytes, ratio.rows(), cudaMemcpyDeviceToDevice));
}

}  // namespace

aError MLPFusionMLPCUDA::Init(int width, int height) {
  static const char* fn = "ulv::MLPFusionMLPCUDA::Init";
  // Cleared first, so that any early return below leaves the object refusing work with -11, even
  // if an earlier Init had succeeded.
  ready_ = false;
  width_ = width;
  height_ = height;
  padded_width_ = mlp_cuda::paddedWidth(width);
  const int W = width, H = height, Wp = padded_width_;
  // The cosine transforms take even lengths; an even margin keeps the
  // padded image's two copies of each wrapped column aligned.
  ULV_FAIL_IF(W <= 0 || H <= 0, -10, fn);
  ULV_FAIL_IF(H % 2 != 0, -10, fn);
  ULV_FAIL_IF(Wp % 2 != 0, -10, fn);
  ULV_FAIL_IF((Wp - W) % 2 != 0, -10, fn);

  cv::Mat fx, fy, ix, iy;
  GetRotateMap(0, kHalfPi, 0, cv::Size(W, H), fx, fy);
  GetRotateMap(0, -kHalfPi, 0, cv::Size(W, H), ix, iy);
  // The x maps count from an image with one wrapped column added on the left, as FillRatioOutput
  // of the MGP backend reads them. The device kernels get the plain images, so x = 1.0 has to
  // become 0.0. The y maps have no such offset.
  fx -= 1.0f;
  ix -= 1.0f;
  // The solve runs on the padded image, so the map is H by Wp, and it is kept while that size
  // stays the same.
  if (eigen_map_.rows != H || eigen_map_.cols != Wp) eigen_map_ = MlpEigenMap(H, Wp, lambda_, eps_);

  map_x_fwd_ = CUMat(fx);
  map_y_fwd_ = CUMat(fy);
  map_x_inv_ = CUMat(ix);
  map_y_inv_ = CUMat(iy);
  for (CUMat* m : {&warped1_, &warped2_, &fused_}) m->create(H, W, CV_8UC3);
  for (CUMat* m : {&padded1_, &padded2_, &fused_padded_}) m->create(H, Wp, CV_8UC3);
  rhs_.create(H, Wp, CV_32FC3);
  for (CUMat* m : {&ratio1_, &ratio2_, &blurred1_, &blurred2_, &result1_, &result2_}) m->create(H, W, CV_32FC3);
  edges_.create(H, 2, CV_32FC3);
  // Allocation is checked once for all buffers; a single null pointer ends Init with -70 and
  // ready_ still false.
  for (const CUMat* m : {&map_x_fwd_, &map_y_fwd_, &map_x_inv_, &map_y_inv_, &warped1_, &warped2_, &fused_,
                         &padded1_, &padded2_, &fused_padded_, &rhs_, &ratio1_, &ratio2_, &blurred1_, &blurred2_,
                         &result1_, &result2_, &edges_}) {
    if (m->data() == nullptr) return status(-70, "cuda memory not available");
  }
  ready_ = true;
  return aError::Ok();
}

aError MLPFusionMLPCUDA::GetRatioMap(cv::InputArray src1, cv::InputArray src2, cv::OutputArray ratio1,
                                     cv::OutputArray ratio2) {
  static const char* fn = "ulv::MLPFusionMLPCUDA::GetRatioMap";
  // getObj returns an untyped pointer, so the kind has to be checked before the casts below are
  // valid.
  if (src1.kind() != cv::_InputArray::CUDA_GPU_MAT || src2.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    return status(-10, "input not a GPU matrix");
  }
  // The results are assigned over the caller's GpuMat headers at the end. Memory the caller
  // allocated beforehand is therefore not filled; its header is replaced.
  if (ratio1.kind() != cv::_InputArray::CUDA_GPU_MAT || ratio2.kind() != cv::_InputArray::CUDA_GPU_MAT) {
    return status(-10, "output not a GPU matrix");
  }
  // The headers themselves: this platform's OpenCV hands no GPU matrix out of an array.
  const cv::cuda::GpuMat& A = *static_cast<const cv::cuda::GpuMat*>(src1.getObj());
  const cv::cuda::GpuMat& B = *static_cast<const cv::cuda::GpuMat*>(src2.getObj());
  if (A.empty() || B.empty()) return status(-10, "input image empty");
  if (A.cols != width_ || A.rows != height_) return status(-10, "input image size invalid");
  if (B.cols != width_ || B.rows != height_) return status(-10, "input image size invalid");
  if (A.channels() != 3 || B.channels() != 3) return status(-10, "input image channel invalid");
  ULV_FAIL_IF(!ready_, -11, fn);

  using mlp_cuda::Gains;
  using mlp_cuda::Image8;
  using mlp_cuda::Plane;
  mlp_cuda::RemapExtend(viewOf<uint8_t, 3>(A), viewOf<uint8_t, 3>(B), viewOf<float, 1>(map_x_fwd_),
                        viewOf<float, 1>(map_y_fwd_), viewOf<uint8_t, 3>(warped1_), viewOf<uint8_t, 3>(warped2_),
                        viewOf<uint8_t, 3>(padded1_), viewOf<uint8_t, 3>(padded2_));
  mlp_cuda::Laplacian(viewOf<uint8_t, 3>(padded1_), viewOf<uint8_t, 3>(padded2_), viewOf<float, 3>(rhs_), lambda_);
  cv::Mat fused;
  // The right-hand side goes to the host for the solve, and copyFrom brings the 8-bit result back
  // to the device. This round trip has to finish before FusionSide reads fused_padded_.
  MlpDctSolve(rhs_.download(), eigen_map_, fused);
  fused_padded_.copyFrom(fused);
  mlp_cuda::FusionSide(viewOf<uint8_t, 3>(fused_padded_), viewOf<uint8_t, 3>(fused_));
  mlp_cuda::CalRatio(viewOf<uint8_t, 3>(warped1_), viewOf<uint8_t, 3>(warped2_), viewOf<uint8_t, 3>(fused_),
                     viewOf<float, 3>(ratio1_), viewOf<float, 3>(ratio2_));
  mlp_cuda::Blur(viewOf<float, 3>(ratio1_), viewOf<float, 3>(ratio2_), viewOf<float, 3>(blurred1_),
                 viewOf<float, 3>(blurred2_), cv::Size(3, 11));
  mlp_cuda::ControlRatioMap(viewOf<float, 3>(blurred1_), viewOf<float, 3>(blurred2_), height_ / 4);
  // Truncated, not rounded: a width of 1925 gives 192.
  const int n = static_cast<int>(static_cast<float>(width_) * 0.1f);
  // The rotation writes to a separate buffer because it reads gains from other positions than the
  // one it writes.
  for (auto [turned, result] : {std::pair<CUMat*, CUMat*>{&blurred1_, &result1_}, {&blurred2_, &result2_}}) {
    mlp_cuda::RemapConstant(viewOf<float, 3>(*turned), viewOf<float, 1>(map_x_inv_), viewOf<float, 1>(map_y_inv_),
                            viewOf<float, 3>(*result));
    // The border columns are saved after the rotation and before ControlLeftAndRight, which works
    // on the result itself and still needs their original values. Both results use the one edges_
    // buffer, so each must be finished before the next starts.
    copyEdges(*result, edges_);
    mlp_cuda::ControlLeftAndRight(viewOf<float, 3>(*result), viewOf<float, 3>(edges_), n);
  }
  *static_cast<cv::cuda::GpuMat*>(ratio1.getObj()) = result1_.toGpuMat();
  *static_cast<cv::cuda::GpuMat*>(ratio2.getObj()) = result2_.toGpuMat();
  return aError::Ok();
}

}  // namespace ulv
