// The seam update over the belts the GPU sampled: the base class's intensity
// equalisation, seam estimate (block-matching stitcher or optical flow),
// the dynamic stitcher's alpha pair and the bend of both lens maps, on the
// caller's thread.
#include "llog/llog.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"

namespace cvn::stitcher {

int SeamlessBlenderVulkan::estimateSeamOnBelts(cv::Mat& map, bool temporal) {
  const cv::Mat beltMaps[2] = {fisheye2LineMaps_[0](mapROI_), fisheye2LineMaps_[1](mapROI_)};
  cv::Mat belts[2] = {beltImages_[0](mapROI_), beltImages_[1](mapROI_)};
  if (equaliseIntensity_) {
    if (intensityStats_.empty()) {
      std::vector<cv::Mat> masks;
      calcBeltMasks(beltMaps[0], beltMaps[1], masks, true, false);
      buildIntensityGrids(masks[0], intensityStats_);
    }
    adjustIntensityOfInputImage(belts[0], belts[1], intensityStats_);
  }
  if (seamMode_ == 4) {
    if (!dynamicStitcher_.calcFlow(belts[0], belts[1], flows_[0], flows_[1], temporal ? 1 : 0)) return -1;
  } else if (opticalFlow_) {
    if (flowMasks_.empty()) {
      calcBeltMasks(beltMaps[0], beltMaps[1], flowMasks_, true, true);
      opticalFlow_->setFlowMasks(flowMasks_);
    }
    if (temporal) {
      opticalFlow_->calcBidirectionalTemporal(belts[0], belts[1], flows_[0], flows_[1]);
    } else {
      opticalFlow_->resetPending = true;
      opticalFlow_->calcBidirectional(belts[0], belts[1], flows_[0], flows_[1]);
    }
  } else {
    LLOG(VERBOSE) << "ulv: seam mode " << seamMode_ << " has no seam estimator";
    return -1;
  }
  // The alpha pair is the dynamic stitcher's, in every seam mode. The
  // stitcher chooses none (its block matcher gives displacement candidates
  // only), so it stays at the first pair. The CPU update's alpha-pair check
  // has no part here.
  alphaIndex_ = 0;
  if (templateAlphaSets_.size() > 1 && templateBlender_) templateBlender_->setAlphaIndex(alphaIndex_);
  warpLensMaps(map);
  return 0;
}

}  // namespace cvn::stitcher
