// The seam alpha kernels of the template unit: a lens's blend weights drawn
// over the panorama from its direction table.
#include "Cuda/kernels/seam_alpha_math.h"

namespace cvn::cuda_cvn_template {
namespace {

__device__ float* alphaAt(const PlaneView<float, 1>& alpha, int x, int y) { return const_cast<float*>(alpha.at(y, x)); }

__device__ void rowOf(const PlaneView<float, 1>& m, int row, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = *m.at(row, i);
}

__device__ void rotationOf(const PlaneView<float, 1>& m, float R[9]) {
  for (int i = 0; i < 9; ++i) R[i] = *m.at(i / 3, i % 3);
}

}  // namespace

#define CVN_THREAD_CELL(view)                           \
  const int x = blockIdx.x * blockDim.x + threadIdx.x; \
  const int y = blockIdx.y * blockDim.y + threadIdx.y; \
  if (x >= (view).cols || y >= (view).rows) return

__global__ void kernel_getCylinderAlpha(PlaneView<float, 1> alpha, int, int n, PlaneView<float, 4> sphereTable,
                                        float centre, float margin) {
  CVN_THREAD_CELL(alpha);
  *alphaAt(alpha, x, y) = cylinderAlpha(x, y, alpha.cols, alpha.rows, n, sphereTable.at(y, x), centre, margin);
}

__global__ void kernel_getMidSphereAlpha(PlaneView<float, 1> alpha, int, PlaneView<float, 4> sphereTable,
                                         PlaneView<float, 1> A, PlaneView<float, 1> B, float lonOffset,
                                         float margin) {
  CVN_THREAD_CELL(alpha);
  float a[3], b[3];
  rowOf(A, 0, a);
  rowOf(B, 0, b);
  if (midSphereAlpha(sphereTable.at(y, x), a, b, lonOffset, margin)) *alphaAt(alpha, x, y) = 1.0f;
}

__global__ void kernel_getMidSphereAlpha1(PlaneView<float, 1> alpha, PlaneView<float, 4> sphereTable,
                                          PlaneView<float, 1> R1, PlaneView<float, 1> R2, float margin) {
  CVN_THREAD_CELL(alpha);
  float r1[9], r2[9];
  rotationOf(R1, r1);
  rotationOf(R2, r2);
  if (midSphereAlpha1(sphereTable.at(y, x), r1, r2, margin)) *alphaAt(alpha, x, y) = 1.0f;
}

__global__ void kernel_getLeftSphereAlpha0(PlaneView<float, 1> alpha, int, PlaneView<float, 4> sphereTable,
                                           PlaneView<float, 1> R, float, float margin, int n) {
  CVN_THREAD_CELL(alpha);
  float r[9];
  rotationOf(R, r);
  *alphaAt(alpha, x, y) = sideSphereAlpha(sphereTable.at(y, x), r, margin, n, 270.0f);
}

__global__ void kernel_getRightSphereAlpha0(PlaneView<float, 1> alpha, int, PlaneView<float, 4> sphereTable,
                                            PlaneView<float, 1> R, float, float margin, int n) {
  CVN_THREAD_CELL(alpha);
  float r[9];
  rotationOf(R, r);
  *alphaAt(alpha, x, y) = sideSphereAlpha(sphereTable.at(y, x), r, margin, n, 90.0f);
}

// One thread per row does the whole row (the other threads of the row stand by).
__global__ void kernel_getSphereAlpha1(PlaneView<float, 1> alpha, PlaneView<float, 4> sphereTable,
                                       PlaneView<float, 1> R, float lonStart, float lonEnd, float margin,
                                       int descending) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x != 0 || y < 1 || y > alpha.rows - 2) return;
  float r[9];
  rotationOf(R, r);
  sphereAlpha1Row([&](int c) { return sphereTable.at(y, c); }, alphaAt(alpha, 0, y), alpha.cols, r, lonStart, lonEnd,
                  margin, descending != 0);
}
#undef CVN_THREAD_CELL

}  // namespace cvn::cuda_cvn_template
