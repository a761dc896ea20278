/*
 * Extends the CPU blender's initialisation by mirroring its maps on the device and starting a CUDA
 * template blender on the same offset text. After init both blenders refer to one
 * fisheye-to-sphere map buffer. A new map is first copied into device memory by takeMap, then the
 * belt maps are composed again from it, and last it is passed to the template blender. The setters
 * must follow init, which provides the sphere-to-line maps that this composition reads.
 */
#include "Cuda/SeamlessBlender/BlenderBase/cuda_seamless_blender_impl.h"

#include <opencv2/core/cuda.hpp>

#include "Cuda/kernels/seamless_kernels.h"
#include "Cuda/kernels/transform_kernels.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

}  // namespace

ulv::aError CudaSeamlessBlenderImpl::uploadMaps() {
  std::vector<std::pair<const cv::Mat*, cuda::DeviceMat*>> uploads = {
      {&fish2SphereMap_, &gpuFish2SphereMap_},      {&line2SphereMap_, &gpuLine2SphereMap_},
      {&fisheye2LineMaps_[0], &gpuFisheye2LineMaps_[0]}, {&fisheye2LineMaps_[1], &gpuFisheye2LineMaps_[1]},
      {&sphere2LineMaps_[0], &gpuSphere2LineMaps_[0]}, {&sphere2LineMaps_[1], &gpuSphere2LineMaps_[1]},
      {&flows_[0], &gpuFlows_[0]},                   {&flows_[1], &gpuFlows_[1]},
      {&leftAlpha_, &gpuLeftAlpha_},                 {&rightAlpha_, &gpuRightAlpha_}};
  // The vector gets its final size before addresses of its elements go into the upload list;
  // growing it afterwards could move the elements and leave those pointers dangling.
  gpuTemplateAlphas_.resize(templateAlphaSets_.size());
  for (size_t i = 0; i < templateAlphaSets_.size(); ++i) {
    uploads.emplace_back(&templateAlphaSets_[i], &gpuTemplateAlphas_[i]);
  }
  for (const auto& [host, device] : uploads) {
    // upload refuses an empty host matrix, so a single map that the CPU initialisation left empty
    // ends the loop and turns into -70, with the detail only in the log.
    const ulv::aError uploaded = device->upload(*host);
    if (!uploaded.ok()) {
      LLOG(VERBOSE) << "ulv: " << uploaded;
      return status(-70);
    }
  }
  return status(0);
}

ulv::aError CudaSeamlessBlenderImpl::init(const std::string& offsetText) {
  const ulv::aError base = SeamlessBlenderImpl::init(offsetText);
  if (base.code != 0) return base;
  const ulv::aError uploaded = uploadMaps();
  if (uploaded.code != 0) return uploaded;
  // Zero flows of belt size give the first seam update something valid to upload when no flow
  // method is active.
  for (cv::Mat& flow : hostFlows_) flow = cv::Mat::zeros(beltHeight_, beltWidth_, CV_32FC2);
  // Without the CUDA template blender the maps uploaded above remain this blender's own, and the
  // setters still work on them.
  if (!useCudaTemplateBlender_) return status(0);
  auto t = std::make_shared<CudaTemplateBlenderImpl>();
  t->setBlenderType(blenderType_);
  t->setBlendType(blendMode_);
  t->setBlendWidth(blendAngleRatio_ * blendAngle_);
  t->setProjectionType(projectionType_);
  t->setMapSize(width_, height_);
  t->setColorAdjustEnable(colorAdjust_);
  t->setColorAdjustMode(colorAdjustType_);
  t->setUseSeamFinder(useSeamFinder_);
  t->setNadirWidthFactor(smallestBlendAngle_);
  t->setSeparateLensImages(twoStreamInput_);
  t->setCudaAsBlenderFlag(useCudaTemplateBlender_);
  cudaTemplateBlender_ = t;
  // A blender whose template blender has nothing on the device cannot blend.
  const ulv::aError templateStatus = t->init(offsetText);
  if (templateStatus.code != 0) {
    LLOG(VERBOSE) << "ulv: CUDA template blender init failed: " << templateStatus;
    return templateStatus;
  }
  // Assigning a DeviceMat shares the allocation. From here on the seam update bends the very map
  // that the template blender holds, with no copy per frame.
  gpuFish2SphereMap_ = t->fish2SphereMapGpu();
  if (blendWithFishMask_ && fishMaskForTemplateAlpha_) {
    std::vector<cv::Mat> masks;
    templateBlender_->getFisheyeMasks(masks);
    t->setFishMaskImages(masks);
  }
  return status(0);
}

// A host map is uploaded, a GPU map copied, into the device map the CUDA
// template blender shares (a GPU matrix header of this OpenCV owns no memory
// the blender could keep).
ulv::aError CudaSeamlessBlenderImpl::takeMap(cv::InputArray map) {
  if (map.kind() == cv::_InputArray::CUDA_GPU_MAT) {
    // copyTo keeps the destination buffer if size and type match, so the sharing with the template
    // blender survives. Another size moves gpuFish2SphereMap_ to a new buffer, which useDeviceMap
    // then hands over.
    return cuda::DeviceMat::wrap(*static_cast<const cv::cuda::GpuMat*>(map.getObj())).copyTo(gpuFish2SphereMap_);
  }
  if (map.kind() != cv::_InputArray::MAT) return ulv::aError(-10, "the map is neither a host nor a GPU matrix");
  return gpuFish2SphereMap_.upload(map.getMat());
}

void CudaSeamlessBlenderImpl::setTemplateImage(cv::InputArray image) {
  if (cudaTemplateBlender_) cudaTemplateBlender_->setRotation(image);
}

void CudaSeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  const ulv::aError uploaded = takeMap(map);
  if (!uploaded.ok()) {
    LLOG(VERBOSE) << "ulv: " << uploaded;
    return;
  }
  useDeviceMap();
}

void CudaSeamlessBlenderImpl::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  const ulv::aError uploaded = takeMap(map);
  if (!uploaded.ok()) {
    LLOG(VERBOSE) << "ulv: " << uploaded;
    return;
  }
  // One side-by-side image: each lens's rows point into its half, on the device.
  if (twoStreamInput_ == 0) {
    // The conversion returns a raw CUDA error code, so cudaStatus wraps it to be checked and
    // logged like the other results.
    const ulv::aError merged = cuda::cudaStatus(
        cudaTransform::convertFisheye2SphereMap_57KTo4K(gpuFish2SphereMap_), "convertFisheye2SphereMap_57KTo4K");
    if (!merged.ok()) {
      LLOG(VERBOSE) << "ulv: " << merged;
      return;
    }
  }
  useDeviceMap();
}

void CudaSeamlessBlenderImpl::useDeviceMap() {
  updateFisheye2LineMapsGpu();
  if (useCudaTemplateBlender_ && cudaTemplateBlender_) cudaTemplateBlender_->setFisheye2SphereMapGpu(gpuFish2SphereMap_);
}

void CudaSeamlessBlenderImpl::updateFisheye2LineMapsGpu() {
  // Without a rectangle for each lens there is nothing to compose from, and the belt maps keep
  // their last contents.
  if (lensMapRects_.size() < 2) return;
  for (int k = 0; k < 2; ++k) {
    // Chaining the belt's sphere positions with the lens's part of the fisheye-to-sphere map
    // gives, for each belt pixel, the place to sample in the lens image.
    cuda_cvn_seamless::mapMerge(gpuSphere2LineMaps_[k], gpuFish2SphereMap_(lensMapRects_[k]),
                                gpuFisheye2LineMaps_[k], beltWidth_, beltHeight_, width_, height_);
  }
  // The filter takes both belt maps together, so it runs only after the loop has composed the
  // pair.
  cuda_cvn_seamless::filterFisheye2LineMap(gpuFisheye2LineMaps_[0], gpuFisheye2LineMaps_[1]);
}

}  // namespace cvn::stitcher
