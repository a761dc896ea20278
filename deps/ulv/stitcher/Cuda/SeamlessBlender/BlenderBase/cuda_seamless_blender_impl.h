// The CUDA seamless blender: the CPU seamless blender's initialisation, its
// maps mirrored on the device, the belt maps of each new fisheye-to-sphere
// map composed and cut by kernels, and an owned CUDA template blender that
// shares the device map. Frames are GPU matrices: each seam update samples
// the belts on the device, measures the seam on the host and bends the
// device map along it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Cuda/Device/device_mat.h"
#include "Cuda/TemplateBlender/BlenderBase/cuda_template_blender_impl.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {

class CudaSeamlessBlenderImpl : public SeamlessBlenderImpl {
 public:
  CudaSeamlessBlenderImpl() = default;
  ~CudaSeamlessBlenderImpl() override = default;

  void setCudaAsBlenderFlag(bool flag) override { useCudaTemplateBlender_ = flag; }
  // The CPU initialisation, the uploads (-70 when the device takes nothing)
  // and the CUDA template blender, whose failure fails init.
  ulv::aError init(const std::string& offsetText) override;
  // A host map goes into the shared device map; the belt maps follow on the device.
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForGlideLock(cv::InputArray map) override;
  // The CUDA template blender's template image: its stitch rotation.
  void setTemplateImage(cv::InputArray image) override;
  // A GPU matrix (or the first of a vector); the two-lens form a pair of
  // them. Colour frames go to grey first. 0, or -1 for a failed update or
  // another kind of input ("wrong input!").
  int setImage(cv::InputArray image, bool isFrame) override;
  int setImage(cv::InputArray left, cv::InputArray right, bool isFrame) override;
  int setImage(cv::InputArray image) override { return setImage(image, false); }
  // The seam update, then the CUDA template blender's blend of the frames
  // into the GPU output (allocated by the caller); -1 when either fails.
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out, bool isFrame) override;
  int blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame) override;
  int blendImage(cv::InputArray image, cv::OutputArray out) override { return blendImage(image, out, false); }
  // The maps, alphas and flows as device matrices: GPU matrix outputs share
  // the blender's memory, host outputs get a download. The lens maps and
  // template alphas give nothing when `flag` is set.
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out, int flag) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out, int flag) override;
  void getRightMap(cv::OutputArray out) override;
  // Lens 0's part of each template alpha set; with the fisheye masks for the
  // template alphas, copies whose first holds lens 0's share of the lens
  // weights on a 200 x 100 grid.
  void getLeftTemplateAlpha(cv::OutputArray out, int flag) override;
  void getRightTemplateAlpha(cv::OutputArray out, int flag) override;
  void getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1) override;
  void getLine2SphereMap(cv::OutputArray out) override;
  void getFlow(cv::OutputArray out0, cv::OutputArray out1) override;
  // The inherited set-up, on the device's belt maps for offsets of a version.
  ulv::aError initDynamicStitcher(int mode, int refreshInterval, std::string debugPath, bool useStitchRows,
                                  bool stitcherFlagB, bool stitcherFlagD, bool blurBelts, int blockRows,
                                  int blockCols) override;

  // The seam update on grey lens images in device memory (`paired`: one
  // image per lens, as two-stream input takes them); bends `map`.
  ulv::aError updateSeamMapGpu(const std::vector<cuda::DeviceMat>& images, bool paired, cuda::DeviceMat& map,
                               bool temporal);

  void updateFisheye2LineMapsGpu();

  cuda::DeviceMat gpuFish2SphereMap_;
  cuda::DeviceMat gpuLine2SphereMap_;
  cuda::DeviceMat gpuFisheye2LineMaps_[2];
  cuda::DeviceMat gpuSphere2LineMaps_[2];
  cuda::DeviceMat gpuLeftAlpha_, gpuRightAlpha_;
  cuda::DeviceMat gpuFlows_[2];
  std::vector<cuda::DeviceMat> gpuTemplateAlphas_;
  cuda::DeviceMat gpuBeltImages_[2], gpuHiResBeltImages_[2];
  std::vector<cuda::DeviceMat> gpuBeltMasks_;
  std::vector<cuda::DeviceMat> templateAlphaCopies_;
  cuda::DeviceMat gpuGreyImages_[2];
  cv::Mat hostBeltImages_[2], hostHiResBeltImages_[2];
  cv::Mat hostFlows_[2];
  bool useCudaTemplateBlender_ = true;
  std::shared_ptr<CudaTemplateBlenderImpl> cudaTemplateBlender_;

 protected:
  // Every map of the CPU initialisation onto the device; -70 on the first failure.
  virtual ulv::aError uploadMaps();

 private:
  // The belt maps follow the device map, which the template blender shares.
  void useDeviceMap();
  ulv::aError takeMap(cv::InputArray map);
  // The CUDA template blender's blend of device frames into a GPU output.
  int blendOnDevice(cv::InputArray left, cv::InputArray right, cv::OutputArray out);
  // Colour images into grey device buffers of this blender.
  bool toGrey(std::vector<cuda::DeviceMat>& images);
  // The belts' valid-pixel masks and intensity grids, once.
  void prepareBelts();
};

}  // namespace cvn::stitcher
