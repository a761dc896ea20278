#include <algorithm>
#include <string>

#include "fisheye_image_fusion/fisheye_image_fusion_cuda.h"
#include "fisheye_image_fusion/fusion_remap_math.h"
#include "hpc/ulv_log.h"

namespace ulv {
namespace fusion {

__global__ void kernel_fish2pano_inner_interp(cud::CudBuffer2DDev<const LumaTexel> leftY,
                                              cud::CudBuffer2DDev<const ChromaTexel> leftUV,
                                              cud::CudBuffer2DDev<const LumaTexel> rightY,
                                              cud::CudBuffer2DDev<const ChromaTexel> rightUV,
                                              cud::CudBuffer2DDev<const BandTexel> leftBand,
                                              cud::CudBuffer2DDev<const BandTexel> rightBand, unsigned char* leftOut,
                                              unsigned char* rightOut, int pitch, int outW, int outH, int crToR,
                                              int cbToB, int crToG, int cbToG, int lumaScale, int lumaOffset) {
  const int x = blockDim.x * blockIdx.x + threadIdx.x;
  const int y = blockDim.y * blockIdx.y + threadIdx.y;
  if (x >= outW || y >= outH) return;
  const FusionCoefficients k{crToR, cbToB, crToG, cbToG, lumaScale, lumaOffset};
  const size_t offset = static_cast<size_t>(pitch) * y + 3 * static_cast<size_t>(x);
  regionPixel(leftY, leftUV, leftBand, x, y, outW, outH, k, leftOut + offset);
  regionPixel(rightY, rightUV, rightBand, x, y, outW, outH, k, rightOut + offset);
}

}  // namespace fusion

namespace {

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
    shape->SetSize(leftRegion.width, leftRegion.height);
    helper = shape;
  }
  using fusion::BandTexel;
  using fusion::ChromaTexel;
  using fusion::LumaTexel;
  const fusion::FusionCoefficients k = fusion::coefficientsFor(yuvEncode, colorRange);
  fusion::kernel_fish2pano_inner_interp<<<helper->gridSize, helper->blockSize>>>(
      left[0]->Dev<const LumaTexel>(), left[1]->Dev<const ChromaTexel>(), right[0]->Dev<const LumaTexel>(),
      right[1]->Dev<const ChromaTexel>(), leftBand.Dev<const BandTexel>(), rightBand.Dev<const BandTexel>(),
      static_cast<unsigned char*>(leftRegion.data), static_cast<unsigned char*>(rightRegion.data),
      static_cast<int>(leftRegion.pitch), leftRegion.width, leftRegion.height, k.crToR, k.cbToB, k.crToG, k.cbToG,
      k.lumaScale, k.lumaOffset);
  cudaDeviceSynchronize();
  const cudaError_t error = cudaGetLastError();
  if (error != cudaSuccess) return cudaFailure(error, "Cuda remap");
  return aError::Ok();
}

}  // namespace ulv
