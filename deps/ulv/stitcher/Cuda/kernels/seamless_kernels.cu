#include "Cuda/kernels/seamless_kernels.h"
#include "Cuda/kernels/pitched_view.h"
#include "Cuda/kernels/seam_alpha_math.h"
#include "Cuda/kernels/seamless_line_maps_math.h"
#include "Cuda/kernels/seamless_math.h"

namespace cvn::cuda_cvn_seamless {
namespace {

using cuda_cvn_template::deviceView;
using cuda_cvn_template::planeOf;

// Views are passed by value; an output view's memory is written through it.
template <int C>
__device__ unsigned char* writable(const PlaneView<float, C>& view) {
  return const_cast<unsigned char*>(view.data);
}

__device__ float* outAt(const PlaneView<float, 2>& view, int x, int y) {
  return mapAt(writable(view), view.step, x, y);
}

}  // namespace

__global__ void kernel_mapMerge(cv::cuda::PtrStepSz<float2> coordsView, cv::cuda::PtrStepSz<float2> tableView,
                                cv::cuda::PtrStepSz<float2> dstView, int W, int H, int tW, int tH) {
  PlaneView<float, 2> coords = planeOf<float, 2>(coordsView);
  PlaneView<float, 2> table = planeOf<float, 2>(tableView);
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= W || y >= H) return;
  table.cols = tW;
  table.rows = tH;
  const float* p = coords.at(y, x);
  mapMergePixel(table, p[0], p[1], outAt(dst, x, y));
}

__global__ void kernel_filterLeftFisheye2LineMap(cv::cuda::PtrStepSz<float2> mapView, int cols, int rows, int start,
                                                 float threshold) {
  PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows) return;
  filterLeftRow(const_cast<unsigned char*>(map.data), map.step, y, cols, start, threshold);
}

// Walks from `start` down to column 0: the width is not needed.
__global__ void kernel_filterRightFisheye2LineMap(cv::cuda::PtrStepSz<float2> mapView, int, int rows, int start,
                                                  float threshold) {
  PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (y >= rows) return;
  filterRightRow(const_cast<unsigned char*>(map.data), map.step, y, start, threshold);
}

__global__ void kernel_gpu_getLineSphereMap(cv::cuda::PtrStepSz<float2> beltMapView,
                                            cv::cuda::PtrStepSz<float2> flowView, cv::cuda::PtrStepSz<float> alphaView,
                                            cv::cuda::PtrStepSz<float2> line2SphereView,
                                            cv::cuda::PtrStepSz<float2> dstView, int Wb, int Hb, int W, int H) {
  PlaneView<float, 2> beltMap = planeOf<float, 2>(beltMapView);
  PlaneView<float, 2> flow = planeOf<float, 2>(flowView);
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 2> line2Sphere = planeOf<float, 2>(line2SphereView);
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= W || y >= H) return;
  beltMap.cols = flow.cols = Wb;
  beltMap.rows = flow.rows = Hb;
  float s[2];
  if (lineSphereMapPixel(beltMap, flow, *alpha.at(y, x), line2Sphere.at(y, x), s)) {
    float* out = outAt(dst, x, y);
    out[0] = s[0];
    out[1] = s[1];
  }
}

__global__ void kernel_bgrToGrey(cv::cuda::PtrStepSz<uchar3> srcView, unsigned char* dst, size_t dstStep) {
  PlaneView<unsigned char, 3> src = planeOf<unsigned char, 3>(srcView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= src.cols || y >= src.rows) return;
  dst[dstStep * y + x] = greyOfBgr(src.at(y, x));
}

__global__ void kernel_zeroWhereMasked(unsigned char* image, size_t step, cv::cuda::PtrStepSz<uchar> maskView) {
  PlaneView<unsigned char, 1> mask = planeOf<unsigned char, 1>(maskView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= mask.cols || y >= mask.rows) return;
  if (*mask.at(y, x) != 0) image[step * y + x] = 0;
}

dim3 gridFor(int cols, int rows, dim3 block) {
  return dim3((cols + block.x - 1) / block.x, (rows + block.y - 1) / block.y);
}

__device__ void sphere2LineMapAt(int side, unsigned char* dst, size_t dstStep, int sphereW, int sphereH, int beltW,
                                 int beltH, float offset, float step, float scale, const PlaneView<float, 1>& R) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= beltW || y >= beltH) return;
  sphere2LinePixel(side, x, y, sphereW, sphereH, beltW, offset, step, scale, R, mapAt(dst, dstStep, x, y));
}

__device__ void line2SphereMapAt(int side, unsigned char* dst, size_t dstStep, unsigned char* alpha,
                                 size_t alphaStep, const PlaneView<float, 4>& directions, int beltW, int W, int H,
                                 float offset, float step, float scale, const PlaneView<float, 1>& R) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= W || y >= H) return;
  float* a = reinterpret_cast<float*>(alpha + alphaStep * static_cast<size_t>(y)) + x;
  if (!(*a > 0.0f && *a < 1.0f)) return;
  if (!line2SpherePixel(side, directions.at(y, x), beltW, offset, step, scale, R, mapAt(dst, dstStep, x, y))) {
    *a = 0.0f;
  }
}

// The module's map generators and the wrap-aware bend, registered with the
// others; no host wrapper of the blenders launches them.
__global__ void kernel_getLineSphereMap(cv::cuda::PtrStepSz<float2> tableView, cv::cuda::PtrStepSz<float> flowXView,
                                        cv::cuda::PtrStepSz<float> flowYView, cv::cuda::PtrStepSz<float> alphaView,
                                        cv::cuda::PtrStepSz<float2> coordsView, cv::cuda::PtrStepSz<float2> dstView,
                                        int tableW, int tableH, int W, int H) {
  PlaneView<float, 2> table = planeOf<float, 2>(tableView);
  PlaneView<float, 1> flowX = planeOf<float, 1>(flowXView);
  PlaneView<float, 1> flowY = planeOf<float, 1>(flowYView);
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 2> coords = planeOf<float, 2>(coordsView);
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= W || y >= H) return;
  table.cols = flowX.cols = flowY.cols = tableW;
  table.rows = flowX.rows = flowY.rows = tableH;
  float s[2];
  if (lineSphereMapWrapPixel(table, flowX, flowY, *alpha.at(y, x), coords.at(y, x), s)) {
    float* out = outAt(dst, x, y);
    out[0] = s[0];
    out[1] = s[1];
  }
}

__global__ void kernel_getSphere2LineMap(cv::cuda::PtrStepSz<float2> dstView, int sphereW, int sphereH, int beltW,
                                         int beltH, float offset, float, float step, float scale,
                                         cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  sphere2LineMapAt(kMidBelt, writable(dst), dst.step, sphereW, sphereH, beltW, beltH, offset, step, scale, R);
}

__global__ void kernel_getLeftSphere2LineMap(cv::cuda::PtrStepSz<float2> dstView, int sphereW, int sphereH, int beltW,
                                             int beltH, float offset, float, int, int, float step, float scale, float,
                                             float, cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  sphere2LineMapAt(kLeftBelt, writable(dst), dst.step, sphereW, sphereH, beltW, beltH, offset, step, scale, R);
}

__global__ void kernel_getRightSphere2LineMap(cv::cuda::PtrStepSz<float2> dstView, int sphereW, int sphereH, int beltW,
                                              int beltH, float offset, float, int, int, float step, float scale, float,
                                              float, cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  sphere2LineMapAt(kRightBelt, writable(dst), dst.step, sphereW, sphereH, beltW, beltH, offset, step, scale, R);
}

__global__ void kernel_getLine2SphereMap(cv::cuda::PtrStepSz<float2> dstView, cv::cuda::PtrStepSz<float> alphaView,
                                         cv::cuda::PtrStepSz<float4> directionsView, int beltW, int, int W, int H,
                                         float, float offset, float, float step, float scale,
                                         cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  line2SphereMapAt(kMidBelt, writable(dst), dst.step, writable(alpha), alpha.step, directions, beltW, W, H, offset,
                   step, scale, R);
}

__global__ void kernel_getLeftLine2SphereMap(cv::cuda::PtrStepSz<float2> dstView, cv::cuda::PtrStepSz<float> alphaView,
                                             cv::cuda::PtrStepSz<float4> directionsView, int beltW, int, int W, int H,
                                             float offset, float, int, int, float step, float scale,
                                             cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  line2SphereMapAt(kLeftBelt, writable(dst), dst.step, writable(alpha), alpha.step, directions, beltW, W, H, offset,
                   step, scale, R);
}

__global__ void kernel_getRightLine2SphereMap(cv::cuda::PtrStepSz<float2> dstView, cv::cuda::PtrStepSz<float> alphaView,
                                              cv::cuda::PtrStepSz<float4> directionsView, int beltW, int, int W, int H,
                                              float offset, float, int, int, float step, float scale,
                                              cv::cuda::PtrStepSz<float> RView) {
  PlaneView<float, 2> dst = planeOf<float, 2>(dstView);
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  line2SphereMapAt(kRightBelt, writable(dst), dst.step, writable(alpha), alpha.step, directions, beltW, W, H, offset,
                   step, scale, R);
}

// The sphere alphas of the seam geometry, on the template unit's per-cell
// arithmetic; registered with the others, no host wrapper launches them.
namespace {

__device__ void rowOf(const PlaneView<float, 1>& m, int row, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = *m.at(row, i);
}

__device__ void rotationOf(const PlaneView<float, 1>& m, float R[9]) {
  for (int i = 0; i < 9; ++i) R[i] = *m.at(i / 3, i % 3);
}

__device__ void sideSphereAlphaAt(PlaneView<float, 1>& alpha, const PlaneView<float, 4>& directions,
                                  const PlaneView<float, 1>& R, float margin, int n, float centre) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= alpha.cols || y >= alpha.rows) return;
  float r[9];
  rotationOf(R, r);
  *reinterpret_cast<float*>(writable(alpha) + alpha.step * static_cast<size_t>(y) + sizeof(float) * x) =
      cuda_cvn_template::sideSphereAlpha(directions.at(y, x), r, margin, n, centre);
}

}  // namespace

__global__ void kernel_getMidSphereAlpha(cv::cuda::PtrStepSz<float> alphaView, int,
                                         cv::cuda::PtrStepSz<float4> directionsView,
                                         cv::cuda::PtrStepSz<float> leftAxisView,
                                         cv::cuda::PtrStepSz<float> rightAxisView, float azimuthOffset,
                                         float halfWidth) {
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> leftAxis = planeOf<float, 1>(leftAxisView);
  PlaneView<float, 1> rightAxis = planeOf<float, 1>(rightAxisView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= alpha.cols || y >= alpha.rows) return;
  float a[3], b[3];
  rowOf(leftAxis, 0, a);
  rowOf(rightAxis, 0, b);
  if (cuda_cvn_template::midSphereAlpha(directions.at(y, x), a, b, azimuthOffset, halfWidth)) {
    *reinterpret_cast<float*>(writable(alpha) + alpha.step * static_cast<size_t>(y) + sizeof(float) * x) = 1.0f;
  }
}

__global__ void kernel_getLeftSphereAlpha0(cv::cuda::PtrStepSz<float> alphaView, int,
                                           cv::cuda::PtrStepSz<float4> directionsView, cv::cuda::PtrStepSz<float> RView,
                                           float, float halfWidth, int count) {
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  sideSphereAlphaAt(alpha, directions, R, halfWidth, count, 270.0f);
}

__global__ void kernel_getRightSphereAlpha0(cv::cuda::PtrStepSz<float> alphaView, int,
                                            cv::cuda::PtrStepSz<float4> directionsView,
                                            cv::cuda::PtrStepSz<float> RView, float, float halfWidth, int count) {
  PlaneView<float, 1> alpha = planeOf<float, 1>(alphaView);
  PlaneView<float, 4> directions = planeOf<float, 4>(directionsView);
  PlaneView<float, 1> R = planeOf<float, 1>(RView);
  sideSphereAlphaAt(alpha, directions, R, halfWidth, count, 90.0f);
}

void mapMerge(const cuda::DeviceMat& coords, const cuda::DeviceMat& table, cuda::DeviceMat& dst, int W, int H,
              int tableW, int tableH) {
  const dim3 block(16, 16);
  kernel_mapMerge<<<gridFor(W, H, block), block>>>(deviceView<float2>(coords), deviceView<float2>(table),
                                                   deviceView<float2>(dst), W, H, tableW, tableH);
  cudaDeviceSynchronize();
}

cudaError_t filterFisheye2LineMap(cuda::DeviceMat& left, cuda::DeviceMat& right) {
  const int cols = left.cols(), rows = left.rows();
  const dim3 block(1, 16);
  const dim3 grid(1, (rows + 15) / 16);
  kernel_filterLeftFisheye2LineMap<<<grid, block>>>(deviceView<float2>(left), cols, rows, cols / 2, 0.005f);
  kernel_filterRightFisheye2LineMap<<<grid, block>>>(deviceView<float2>(right), cols, rows, cols / 2, 0.005f);
  return cudaDeviceSynchronize();
}

void gpu_getLineSphereMap(const cuda::DeviceMat& beltMap, const cuda::DeviceMat& flow, const cuda::DeviceMat& alpha,
                          const cuda::DeviceMat& line2Sphere, cuda::DeviceMat& dst, int Wb, int Hb, int W, int H,
                          cudaStream_t stream) {
  const dim3 block(16, 16);
  kernel_gpu_getLineSphereMap<<<gridFor(W, H, block), block, 0, stream>>>(
      deviceView<float2>(beltMap), deviceView<float2>(flow), deviceView<float>(alpha),
      deviceView<float2>(line2Sphere), deviceView<float2>(dst), Wb, Hb, W, H);
  if (stream == nullptr) cudaDeviceSynchronize();
}

void bgrToGrey(const cuda::DeviceMat& src, cuda::DeviceMat& dst) {
  const dim3 block(16, 16);
  kernel_bgrToGrey<<<gridFor(src.cols(), src.rows(), block), block>>>(deviceView<uchar3>(src), dst.data(),
                                                                      dst.step());
}

void zeroWhereMasked(cuda::DeviceMat& image, const cuda::DeviceMat& mask) {
  const dim3 block(16, 16);
  kernel_zeroWhereMasked<<<gridFor(mask.cols(), mask.rows(), block), block>>>(image.data(), image.step(),
                                                                              deviceView<uchar>(mask));
}

}  // namespace cvn::cuda_cvn_seamless
