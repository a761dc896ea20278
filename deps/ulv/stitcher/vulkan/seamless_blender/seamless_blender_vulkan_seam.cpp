// The seam update over the belts the GPU sampled. The base class of this
// build runs no per-frame seam estimate (neither its block-matching stitcher
// nor its flow object measures belts): the update says so and fails, as the
// CPU blender's frame entries do.
#include "llog/llog.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"

namespace cvn::stitcher {

int SeamlessBlenderVulkan::estimateSeamOnBelts(cv::Mat&, bool) {
  LLOG(VERBOSE) << "ulv: no seam estimate over the belts in this build";
  return -1;
}

}  // namespace cvn::stitcher
