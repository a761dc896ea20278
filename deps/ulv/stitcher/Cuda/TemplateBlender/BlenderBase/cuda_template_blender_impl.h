// The CUDA template blender: the CPU template blender's offset parse and map,
// alpha and mask preparation, uploaded once by init; each blend is one kernel
// pass over device images. The CUDA seamless blender shares its map and
// bends it in place before each blend.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Cuda/Device/device_mat.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {

class CudaTemplateBlenderImpl : public TemplateBlenderImpl {
 public:
  CudaTemplateBlenderImpl() = default;
  ~CudaTemplateBlenderImpl() override = default;

  // The CPU blender's templates from the offset, then the uploads; -10 for
  // an offset without two lenses, the CUDA status (-70) when the device
  // takes nothing.
  ulv::aError init(const std::string& offset) override;
  void setCudaAsBlenderFlag(bool flag) override { useCudaAsBlender_ = flag; }
  // A host map is uploaded, a GPU map copied into the device map; the
  // seamless blender hands its device map over shared, through
  // setFisheye2SphereMapGpu.
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForGlideLock(cv::InputArray map) override;
  // The template image (the slot of setTemplateImage): the stitch rotation,
  // kept on the host (a GPU one downloaded), its values travel with each launch.
  void setRotation(cv::InputArray rotation) override;
  // GPU frames into a GPU output (a vector of them: one blend per element,
  // its index the plane). The two-image form answers another kind of input
  // with "wrong input!" and -1; the one-image form blends nothing.
  int32_t blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::OutputArray out) override;
  int32_t blendImage(cv::InputArray in, cv::OutputArray out) override;
  // A GPU output gets a view of the device alpha in use or of the device map
  // (shared); other outputs the CPU template blender's.
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out) override;

  // One blend of device sources into a device output; -1, with the reason
  // logged, for a set-up the kernel cannot draw or before init.
  int32_t blendGpu(const std::vector<cuda::DeviceMat>& sources, cuda::DeviceMat& out, int32_t plane);
  void setFisheye2SphereMapGpu(const cuda::DeviceMat& map) { gpuFish2SphereMap_ = map; }
  void setAlphaIndex(int32_t index) { alphaIndex_ = index; }
  void setFishMaskImages(cv::InputArray images);

  cuda::DeviceMat fish2SphereMapGpu() const { return gpuFish2SphereMap_; }
  cuda::DeviceMat sphereTableGpu() const { return gpuSphereTable_; }
  // Lens k's alpha of the pair in use, or lens k's part of the map (shared views).
  cuda::DeviceMat alphaGpu(int lens) const;
  cuda::DeviceMat mapGpu(int lens) const;

  cuda::DeviceMat gpuFish2SphereMap_;
  cuda::DeviceMat gpuSphereTable_;
  std::vector<cuda::DeviceMat> gpuAlphas_;
  std::vector<cuda::DeviceMat> gpuMasks_;
  cuda::DeviceMat gpuRotation_;  // 3 x 3 CV_32F, or empty for none
  cuda::DeviceMat gpuVr180Alpha_;
  bool useCudaAsBlender_ = true;
  int32_t alphaIndex_ = 0;

 private:
  ulv::aError takeMap(cv::InputArray map);
};

}  // namespace cvn::stitcher
