#include <algorithm>
#include <string>

#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"
#include "fisheye_image_fusion/fusion_remap_math.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace fusion {

__global__ void kernel_fish2pano_inner_interp(PlaneRef<unsigned char, 1> leftY, PlaneRef<unsigned char, 2> leftUV,
                                              PlaneRef<unsigned char, 1> rightY, PlaneRef<unsigned char, 2> rightUV,
                                              PlaneRef<float, 2> leftBand, PlaneRef<float, 2> rightBand,
                                              unsigned char* leftOut, unsigned char* rightOut, size_t pitch, int outW,
                                              int outH, FusionCoefficients k) {
  const int x = blockDim.x * blockIdx.x + threadIdx.x;
  const int y = blockDim.y * blockIdx.y + threadIdx.y;
  if (x >= outW || y >= outH) return;
  regionPixel(leftY, leftUV, leftBand, x, y, outW, outH, k, leftOut + pitch * y + 3 * x);
  regionPixel(rightY, rightUV, rightBand, x, y, outW, outH, k, rightOut + pitch * y + 3 * x);
}

}  // namespace fusion

namespace {

template <typename T, int C>
fusion::PlaneRef<T, C> refOf(const cud::CudBuffer2D& b) {
  fusion::PlaneRef<T, C> p;
  p.data = static_cast<const unsigned char*>(b.data);
  p.pitch = b.pitch;
  p.width = b.width;
  p.height = b.height;
  return p;
}

aError cudaFailure(cudaError_t error, const char* what) {
  LLOG(ERROR) << "ulv: cuda error " << static_cast<int>(error) << " :" << cudaGetErrorString(error) << " " << what;
  aError e(-70, std::string(cudaGetErrorString(error)) + " " + what);
  e.module = "ulv";
  return e;
}

}  // namespace

aError LaunchFusionRemap(const CudaFrame& left, const CudaFrame& right, const cud::CudBuffer2D& leftBand,
                         const cud::CudBuffer2D& rightBand, cud::CudBuffer2D& leftRegion, cud::CudBuffer2D& rightRegion,
                         int yuvEncode, int colorRange, std::shared_ptr<cud::CudKernelHelper>& helper) {
  if (!helper) {
    auto shape = std::make_shared<cud::CudKernelHelper>();
    const aError status = shape->Init(reinterpret_cast<const void*>(fusion::kernel_fish2pano_inner_interp));
    // No shape is kept from a failed read: the next call reads again.
    if (!status.ok()) return status;
    shape->width = leftRegion.width;
    shape->height = leftRegion.height;
    const cud::LaunchGeometry g = cud::ComputeGeometry(
        static_cast<uint32_t>(shape->maxThreads), static_cast<uint32_t>(shape->warpSize),
        static_cast<uint32_t>(std::max(shape->width, 0)), static_cast<uint32_t>(std::max(shape->height, 0)));
    shape->gridSize = g.grid;
    shape->blockSize = g.block;
    helper = shape;
  }
  fusion::kernel_fish2pano_inner_interp<<<helper->gridSize, helper->blockSize>>>(
      refOf<unsigned char, 1>(*left[0]), refOf<unsigned char, 2>(*left[1]), refOf<unsigned char, 1>(*right[0]),
      refOf<unsigned char, 2>(*right[1]), refOf<float, 2>(leftBand), refOf<float, 2>(rightBand),
      static_cast<unsigned char*>(leftRegion.data), static_cast<unsigned char*>(rightRegion.data), leftRegion.pitch,
      leftRegion.width, leftRegion.height, fusion::coefficientsFor(yuvEncode, colorRange));
  cudaDeviceSynchronize();
  const cudaError_t error = cudaGetLastError();
  if (error != cudaSuccess) return cudaFailure(error, "Cuda remap");
  return aError::Ok();
}

}  // namespace ulv
