#include "mlp_fusion_cuda_kernels.h"

namespace ulv {

using namespace mlp_cuda;

#define ULV_THREAD_PIXEL(cols, rows)                    \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (cols) || y >= (rows)) return

__global__ void kernel_remap_extend(Image8 src1, Image8 src2, Plane mapX, Plane mapY, Image8 out1, Image8 out2,
                                    Image8 padded1, Image8 padded2) {
  ULV_THREAD_PIXEL(src1.cols, src1.rows);
  remapExtendPixel(src1, mapX, mapY, x, y, out1, padded1);
  remapExtendPixel(src2, mapX, mapY, x, y, out2, padded2);
}

__global__ void kernel_GetLaplacian(Image8 padded1, Image8 padded2, Gains rhs, float lambda) {
  ULV_THREAD_PIXEL(padded1.cols, padded1.rows);
  laplacianPixel(padded1, padded2, x, y, lambda, rhs.at(y, x));
}

__global__ void kernelFusionSide(Image8 fusedPadded, Image8 fused) {
  ULV_THREAD_PIXEL(fused.cols, fused.rows);
  fusionSidePixel(fusedPadded, fused.cols, x, y, fused.at(y, x));
}

__global__ void kernel_calRatio(Image8 warped1, Image8 warped2, Image8 fused, Gains ratio1, Gains ratio2) {
  ULV_THREAD_PIXEL(fused.cols, fused.rows);
  ratioPixel(warped1, warped2, fused, x, y, ratio1.at(y, x), ratio2.at(y, x));
}

__global__ void kernel_blur(Gains ratio1, Gains ratio2, Gains blurred1, Gains blurred2, cv::Size window) {
  ULV_THREAD_PIXEL(ratio1.cols, ratio1.rows);
  const int kx = window.width / 2, ky = window.height / 2;
  boxMeanPixel(ratio1, x, y, kx, ky, blurred1.at(y, x));
  boxMeanPixel(ratio2, x, y, kx, ky, blurred2.at(y, x));
}

__global__ void kernel_controlRatioMap(Gains ratio1, Gains ratio2, int rows) {
  ULV_THREAD_PIXEL(ratio1.cols, rows);
  fadeRatioPixel(ratio1, ratio2, x, y, rows);
}

__global__ void kernel_remapConstant(Gains src, Plane mapX, Plane mapY, Gains dst) {
  ULV_THREAD_PIXEL(dst.cols, dst.rows);
  remapConstantPixel(src, *mapX.at(y, x), *mapY.at(y, x), dst.at(y, x));
}

__global__ void kernel_controlLeftAndRight(Gains ratio, Gains edges, int columns) {
  ULV_THREAD_PIXEL(columns, ratio.rows);
  edgeMeanPixel(ratio, edges.at(y, 0), edges.at(y, 1), x, y, columns);
}
#undef ULV_THREAD_PIXEL

namespace mlp_cuda {
namespace {

dim3 gridOf(int cols, int rows, dim3 block) { return dim3((cols + block.x - 1) / block.x, (rows + block.y - 1) / block.y); }

}  // namespace

void RemapExtend(const Image8& src1, const Image8& src2, const Plane& mapX, const Plane& mapY, const Image8& out1,
                 const Image8& out2, const Image8& padded1, const Image8& padded2) {
  const dim3 block(16, 16);
  kernel_remap_extend<<<gridOf(src1.cols, src1.rows, block), block>>>(src1, src2, mapX, mapY, out1, out2, padded1,
                                                                      padded2);
}

void Laplacian(const Image8& padded1, const Image8& padded2, const Gains& rhs, float lambda) {
  const dim3 block(16, 16);
  kernel_GetLaplacian<<<gridOf(padded1.cols, padded1.rows, block), block>>>(padded1, padded2, rhs, lambda);
}

void FusionSide(const Image8& fusedPadded, const Image8& fused) {
  const dim3 block(32, 32);
  kernelFusionSide<<<gridOf(fused.cols, fused.rows, block), block>>>(fusedPadded, fused);
}

void CalRatio(const Image8& warped1, const Image8& warped2, const Image8& fused, const Gains& ratio1,
              const Gains& ratio2) {
  const dim3 block(32, 32);
  kernel_calRatio<<<gridOf(fused.cols, fused.rows, block), block>>>(warped1, warped2, fused, ratio1, ratio2);
}

void Blur(const Gains& ratio1, const Gains& ratio2, const Gains& blurred1, const Gains& blurred2,
          const cv::Size& window) {
  const dim3 block(32, 32);
  kernel_blur<<<gridOf(ratio1.cols, ratio1.rows, block), block>>>(ratio1, ratio2, blurred1, blurred2, window);
}

void ControlRatioMap(const Gains& ratio1, const Gains& ratio2, int rows) {
  const dim3 block(32, 32);
  kernel_controlRatioMap<<<gridOf(ratio1.cols, rows, block), block>>>(ratio1, ratio2, rows);
}

void RemapConstant(const Gains& src, const Plane& mapX, const Plane& mapY, const Gains& dst) {
  const dim3 block(16, 16);
  kernel_remapConstant<<<gridOf(dst.cols, dst.rows, block), block>>>(src, mapX, mapY, dst);
}

void ControlLeftAndRight(const Gains& ratio, const Gains& edges, int columns) {
  const dim3 block(32, 32);
  kernel_controlLeftAndRight<<<gridOf(columns, ratio.rows, block), block>>>(ratio, edges, columns);
}

}  // namespace mlp_cuda
}  // namespace ulv
