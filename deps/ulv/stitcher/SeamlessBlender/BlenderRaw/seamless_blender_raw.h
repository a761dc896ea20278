// The CPU seamless blender of raw dual-fisheye frames (both lenses one above
// the other in one 16-bit colour-filter mosaic). The raw template blender
// develops each frame; a tone-mapped 8-bit grey copy of the developed frame
// drives the seam update, and the developed 16-bit frame is blended.
#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "isp/common/dng_image_params.h"

namespace cvn::stitcher {

class SeamlessBlenderRaw : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderRaw() = default;
  ~SeamlessBlenderRaw() override = default;

  // Keeps a copy of its own; the next blend develops with it.
  void setDngImageParams(const ulv::DngImageParams& params) override;
  // out: a CV_16UC3 matrix of the output size the caller allocated; 0, or -1
  // with out untouched.
  int blendImage(cv::InputArray raw, cv::OutputArray out, bool isFrame) override;
  int blendImage(cv::InputArray raw, cv::OutputArray out) override;
  int blendFrame(cv::InputArray raw, cv::OutputArray out) override;
  using SeamlessBlenderImpl::blendFrame;
  using SeamlessBlenderImpl::blendImage;
  void createTemplateBlender() override;

  std::shared_ptr<ulv::DngImageParams> dngParams_;
};

}  // namespace cvn::stitcher
