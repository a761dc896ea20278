// The seam alpha kernels of the template unit: a lens's blend weights drawn
// over the panorama from its direction table.
#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/seam_alpha_math.h"

namespace cvn::cuda_cvn_template {
namespace {

using FloatView = cv::cuda::PtrStepSz<float>;
using DirectionView = cv::cuda::PtrStepSz<float4>;

__device__ float* alphaAt(FloatView alpha, int x, int y) { return channelsAt<float>(alpha, x, y); }

__device__ const float* directionAt(const DirectionView& table, int x, int y) {
  return planeOf<float, 4>(table).at(y, x);
}

__device__ void rowOf(const FloatView& m, int row, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m(row, i);
}

__device__ void rotationOf(const FloatView& m, float R[9]) {
  for (int i = 0; i < 9; ++i) R[i] = m(i / 3, i % 3);
}

}  // namespace

#define CVN_THREAD_CELL(view)                           \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (view).cols || y >= (view).rows) return

__global__ void kernel_getCylinderAlpha(FloatView alpha, int, int n, DirectionView sphereTable,
                                        float centre, float margin) {
  CVN_THREAD_CELL(alpha);
  *alphaAt(alpha, x, y) =
      cylinderAlpha(x, y, alpha.cols, alpha.rows, n, directionAt(sphereTable, x, y), centre, margin);
}

__global__ void kernel_getMidSphereAlpha(FloatView alpha, int, DirectionView sphereTable,
                                         FloatView A, FloatView B, float lonOffset,
                                         float margin) {
  CVN_THREAD_CELL(alpha);
  float a[3], b[3];
  rowOf(A, 0, a);
  rowOf(B, 0, b);
  if (midSphereAlpha(directionAt(sphereTable, x, y), a, b, lonOffset, margin)) *alphaAt(alpha, x, y) = 1.0f;
}

__global__ void kernel_getMidSphereAlpha1(FloatView alpha, DirectionView sphereTable,
                                          FloatView R1, FloatView R2, float margin) {
  CVN_THREAD_CELL(alpha);
  float r1[9], r2[9];
  rotationOf(R1, r1);
  rotationOf(R2, r2);
  if (midSphereAlpha1(directionAt(sphereTable, x, y), r1, r2, margin)) *alphaAt(alpha, x, y) = 1.0f;
}

__global__ void kernel_getLeftSphereAlpha0(FloatView alpha, int, DirectionView sphereTable,
                                           FloatView R, float, float margin, int n) {
  CVN_THREAD_CELL(alpha);
  float r[9];
  rotationOf(R, r);
  *alphaAt(alpha, x, y) = sideSphereAlpha(directionAt(sphereTable, x, y), r, margin, n, 270.0f);
}

__global__ void kernel_getRightSphereAlpha0(FloatView alpha, int, DirectionView sphereTable,
                                            FloatView R, float, float margin, int n) {
  CVN_THREAD_CELL(alpha);
  float r[9];
  rotationOf(R, r);
  *alphaAt(alpha, x, y) = sideSphereAlpha(directionAt(sphereTable, x, y), r, margin, n, 90.0f);
}

// One thread per row does the whole row (the other threads of the row stand by).
__global__ void kernel_getSphereAlpha1(FloatView alpha, DirectionView sphereTable,
                                       FloatView R, float lonStart, float lonEnd, float margin,
                                       int descending) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x != 0 || y < 1 || y > alpha.rows - 2) return;
  float r[9];
  rotationOf(R, r);
  sphereAlpha1Row([&](int c) { return directionAt(sphereTable, c, y); }, alphaAt(alpha, 0, y), alpha.cols, r,
                  lonStart, lonEnd, margin, descending != 0);
}
#undef CVN_THREAD_CELL

}  // namespace cvn::cuda_cvn_template
