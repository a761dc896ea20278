// The template blender of NV12 frames: the CPU blender, with the logo turned
// into the format's planes.
#pragma once

#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {

class TemplateBlenderNV12 : public TemplateBlenderImpl {
 public:
  TemplateBlenderNV12() = default;
  ~TemplateBlenderNV12() override = default;

  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace cvn::stitcher
