/*
 * Bends two lens maps with seam flows that the caller supplies. The outer class forwards to the
 * implementation chosen at construction. On the CPU, the seam geometry comes from SetMaps or from
 * a blender, and the flows come separately; both are kept between calls, so they should be in
 * place before GetMaps composes the belt maps and bends the lens maps.
 */
#include "SeamlessBlender/async_map_updater.h"

#include <tbb/parallel_invoke.h>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "SeamlessBlender/seamless_blender.h"
#ifdef CVN_WITH_CUDA_BLENDERS
#include "Cuda/SeamlessBlender/async_map_updater_cuda.h"
#endif

namespace cvn::stitcher {

void AsyncMapUpdaterCpu::SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
                                 cv::InputArray line2Sphere, cv::InputArray leftAlpha,
                                 cv::InputArray rightAlpha, int beltWidth, int beltHeight) {
  // For a cv::Mat argument getMat shares the pixels rather than copying them, so later writes to
  // the caller's buffer show here.
  sphere2LineMaps_[0] = sphere2Line0.getMat();
  sphere2LineMaps_[1] = sphere2Line1.getMat();
  line2SphereMap_ = line2Sphere.getMat();
  leftAlpha_ = leftAlpha.getMat();
  rightAlpha_ = rightAlpha.getMat();
  beltWidth_ = beltWidth;
  beltHeight_ = beltHeight;
}

int AsyncMapUpdaterCpu::UpdateFromBlender(SeamlessBlender* blender) {
  if (!blender) return -1;
  blender->getLine2SphereMap(line2SphereMap_);
  blender->getSphere2LineMap(sphere2LineMaps_[0], sphere2LineMaps_[1]);
  blender->getLeftAlpha(leftAlpha_);
  blender->getRightAlpha(rightAlpha_);
  blender->getFlowSize(beltWidth_, beltHeight_);
  return 0;
}

void AsyncMapUpdaterCpu::SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) {
  flows_[0] = flow0.getMat();
  flows_[1] = flow1.getMat();
}

void AsyncMapUpdaterCpu::GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) {
  cv::Mat lens0 = map0.getMat(), lens1 = map1.getMat();
  for (cv::Mat& m : beltMaps_) {
    if (m.rows != beltHeight_ || m.cols != beltWidth_ || m.type() != CV_32FC2)
      m.create(beltHeight_, beltWidth_, CV_32FC2);
    // The buffers are reused between calls, so the previous call's positions are cleared first.
    m = cv::Scalar::all(0);
  }
  // Without the blender's geometry there is nothing to bend.
  if (sphere2LineMaps_[0].empty() || sphere2LineMaps_[1].empty() || line2SphereMap_.empty())
    return;
  // Both belt maps must be composed before the bending starts, because it overwrites the lens maps
  // they are read from.
  SeamlessBlenderImpl::composeBeltMaps(lens0, lens1, sphere2LineMaps_[0], sphere2LineMaps_[1],
                                       beltMaps_[0], beltMaps_[1]);
  // The flow index is crossed: belt map 0 goes with flow 1. Each task writes its own lens map, so
  // they can run together. With alpha 0.75 a lens moves a quarter of the flow, so 8 becomes 2.
  tbb::parallel_invoke(
      [&] { SeamlessBlenderImpl::warpLensMap(beltMaps_[0], flows_[1], leftAlpha_, line2SphereMap_, lens0); },
      [&] { SeamlessBlenderImpl::warpLensMap(beltMaps_[1], flows_[0], rightAlpha_, line2SphereMap_, lens1); });
}

AsyncMapUpdater::AsyncMapUpdater(int type) : type_(type) {
  if (type_ == 0) impl_ = std::make_shared<AsyncMapUpdaterCpu>();
#ifdef CVN_WITH_CUDA_BLENDERS
  if (type_ == 2) impl_ = std::make_shared<AsyncMapUpdaterCuda>();
#endif
}

// Without an implementation this answers 0 even for a null blender, so 0 alone doesn't prove that
// geometry was loaded.
int AsyncMapUpdater::UpdateFromBlender(SeamlessBlender* blender) {
  return impl_ ? impl_->UpdateFromBlender(blender) : 0;
}

void AsyncMapUpdater::SetMaps(cv::InputArray sphere2Line0, cv::InputArray sphere2Line1,
                              cv::InputArray line2Sphere, cv::InputArray leftAlpha,
                              cv::InputArray rightAlpha, int beltWidth, int beltHeight) {
  if (impl_)
    impl_->SetMaps(sphere2Line0, sphere2Line1, line2Sphere, leftAlpha, rightAlpha, beltWidth,
                   beltHeight);
}

void AsyncMapUpdater::SetSeamFlows(cv::InputArray flow0, cv::InputArray flow1) {
  if (impl_) impl_->SetSeamFlows(flow0, flow1);
}

void AsyncMapUpdater::GetMaps(cv::InputOutputArray map0, cv::InputOutputArray map1) {
  if (impl_) impl_->GetMaps(map0, map1);
}

// Takes effect at the next GetMaps, which reallocates belt maps of another size; a later SetMaps
// replaces it.
void AsyncMapUpdater::SetBeltSize(int width, int height) {
  if (!impl_) return;
  impl_->beltWidth_ = width;
  impl_->beltHeight_ = height;
}

}  // namespace cvn::stitcher
