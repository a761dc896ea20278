#include "Cuda/kernels/fisheye_map_kernels.h"

#include "Cuda/kernels/fisheye_map_math.h"
#include "Cuda/kernels/fisheye_map_settings.h"
#include "Cuda/kernels/pitched_view.h"

namespace cvn::cuda_cvn {
namespace {

using cuda_cvn_template::deviceView;
using cuda_cvn_template::planeOf;
using cuda_cvn_template::planesOf;

template <typename T, int C>
__device__ T* cellAt(const PlaneView<T, C>& view, int x, int y) {
  return const_cast<T*>(view.at(y, x));
}

__device__ void readRotation(const PlaneView<float, 1>& rotation, float R[9]) {
  for (int i = 0; i < 9; ++i) R[i] = *rotation.at(i / 3, i % 3);
}

__device__ LensMapSet lensSet(float cx, float cy, int imgW, int imgH, float scale, int offX, int offY, int W, int H,
                              float fov, int lensType, const PlaneView<float, 1>& rotation) {
  LensMapSet s;
  s.cx = cx;
  s.cy = cy;
  s.imgW = imgW;
  s.imgH = imgH;
  s.scale = scale;
  s.offX = offX;
  s.offY = offY;
  s.W = W;
  s.H = H;
  s.fov = fov;
  s.curve = lensCurve(lensType);
  readRotation(rotation, s.R);
  return s;
}

}  // namespace

__global__ void kernel_getMapNorm(cv::cuda::PtrStepSz<float2> mapView, float cx, float cy, int imgW, int imgH,
                                  float scale, int offX, int offY, int roiW, int roiH, int W, int H, float fov,
                                  int lensType, cv::cuda::PtrStepSz<float> rotationView) {
  const PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const PlaneView<float, 1> rotation = planeOf<float, 1>(rotationView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= roiW || y >= roiH) return;
  const LensMapSet s = lensSet(cx, cy, imgW, imgH, scale, offX, offY, W, H, fov, lensType, rotation);
  float out[2];
  if (mapNormCell(s, x, y, out) != MapCell::kUnchanged) {
    float* m = cellAt(map, x, y);
    m[0] = out[0];
    m[1] = out[1];
  }
}

__global__ void kernel_getMapNorm(cv::cuda::PtrStepSz<float2> mapView, cv::cuda::PtrStepSz<uchar> maskView, float cx,
                                  float cy, int imgW, int imgH, float scale, int offX, int offY, int roiW, int roiH,
                                  int W, int H, float fov, int lensType, cv::cuda::PtrStepSz<float> rotationView) {
  const PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const PlaneView<unsigned char, 1> mask = planeOf<unsigned char, 1>(maskView);
  const PlaneView<float, 1> rotation = planeOf<float, 1>(rotationView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= roiW || y >= roiH) return;
  const LensMapSet s = lensSet(cx, cy, imgW, imgH, scale, offX, offY, W, H, fov, lensType, rotation);
  *cellAt(mask, x, y) = maskedMapNormCell(s, x, y, cellAt(map, x, y));
}

__global__ void kernel_getMap(cv::cuda::PtrStepSz<float2> mapView, float scaleX, float scaleY, float scale, float cx,
                              float cy, int offX, int offY, int roiW, int roiH, int imgW, int imgH, int W, int H,
                              float fov, int lensType, cv::cuda::PtrStepSz<float> rotationView) {
  const PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const PlaneView<float, 1> rotation = planeOf<float, 1>(rotationView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= roiW || y >= roiH) return;
  LensMapSet s = lensSet(cx, cy, imgW, imgH, scale, offX, offY, W, H, fov, lensType, rotation);
  s.scaleX = scaleX;
  s.scaleY = scaleY;
  float out[2];
  if (mapCell(s, x, y, out) != MapCell::kUnchanged) {
    float* m = cellAt(map, x, y);
    m[0] = out[0];
    m[1] = out[1];
  }
}

__global__ void kernerl_getMapRect(cv::cuda::PtrStepSz<float2> mapView, float scaleX, float scaleY, float scale,
                                   float cx, float cy, float, int, int, float fov, int lensType, int imgW, int imgH,
                                   int outW, int outH, int focal, cv::cuda::PtrStepSz<float> rotationView) {
  const PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const PlaneView<float, 1> rotation = planeOf<float, 1>(rotationView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= outW || y >= outH) return;
  LensMapSet s = lensSet(cx, cy, imgW, imgH, scale, 0, 0, outW, outH, fov, lensType, rotation);
  s.scaleX = scaleX;
  s.scaleY = scaleY;
  float out[2];
  if (mapRectCell(s, x, y, outW, outH, focal, out) != MapCell::kUnchanged) {
    float* m = cellAt(map, x, y);
    m[0] = out[0];
    m[1] = out[1];
  }
}

__global__ void kernel_getMapCube(cv::cuda::PtrStepSz<float2> mapView, int W, int H, int S, CUBETYPE face, MAPTYPE,
                                  cv::cuda::PtrStepSz<float> rotationView) {
  const PlaneView<float, 2> map = planeOf<float, 2>(mapView);
  const PlaneView<float, 1> rotation = planeOf<float, 1>(rotationView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= S || y >= S) return;
  const bool rotate = rotation.cols == 3 && rotation.rows == 3;
  float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (rotate) readRotation(rotation, R);
  mapCubeCell(x, y, S, face, W, H, R, rotate, cellAt(map, x, y));
}

__global__ void kernel_getRealMap(cv::cuda::PtrStepSz<float2> srcMapView, cv::cuda::PtrStepSz<float2> dstMapView,
                                  cv::cuda::PtrStepSz<float4> sphereTableView, int H, int W, float3 offset,
                                  float topDistance, float bottomDistance) {
  const PlaneView<float, 2> srcMap = planeOf<float, 2>(srcMapView);
  const PlaneView<float, 2> dstMap = planeOf<float, 2>(dstMapView);
  const PlaneView<float, 4> sphereTable = planeOf<float, 4>(sphereTableView);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= W || y >= H) return;
  const float o[3] = {offset.x, offset.y, offset.z};
  realMapCell(srcMap, sphereTable, x, y, W, H, o, topDistance, bottomDistance, cellAt(dstMap, x, y));
}

__global__ void kernel_getAlphaIndex(const cv::cuda::PtrStepSz<float>* alphaViews, cv::cuda::PtrStepSz<uchar> maskView,
                                     int N) {
  const PlaneView<unsigned char, 1> mask = planeOf<unsigned char, 1>(maskView);
  const auto* alphas = planesOf<float, 1>(alphaViews);
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  if (x >= mask.cols || y >= mask.rows) return;
  unsigned char* m = cellAt(mask, x, y);
  *m = alphaIndexBits(alphas, N, x, y, *m);
}

void getMapNorm(cuda::DeviceMat& map, float cx, float cy, float radius, int imgW, int imgH, int W, int H,
                int lensType, const cuda::DeviceMat& rotation, int roiX, int roiY, int roiW, int roiH, float fov,
                cudaStream_t stream) {
  // The kernel reads the rotation from the device; the host settings need none.
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const MapNormLaunch launch =
      mapNormLaunch(cx, cy, radius, imgW, imgH, W, H, lensType, identity, roiX, roiY, roiW, roiH, fov);
  const LensMapSet& s = launch.set;
  const dim3 block(16, 16);
  const dim3 grid((launch.roiW + 15) / 16, (launch.roiH + 15) / 16);
  kernel_getMapNorm<<<grid, block, 0, stream>>>(deviceView<float2>(map), s.cx, s.cy, s.imgW, s.imgH, s.scale, s.offX,
                                                s.offY, launch.roiW, launch.roiH, s.W, s.H, s.fov, lensType,
                                                deviceView<float>(rotation));
  if (stream == nullptr) cudaDeviceSynchronize();
}

}  // namespace cvn::cuda_cvn
