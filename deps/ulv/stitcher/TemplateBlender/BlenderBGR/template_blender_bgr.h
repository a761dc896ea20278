// The template blender of BGR frames: the CPU blender, with the logo turned
// into the format's planes.
#pragma once

#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {

class TemplateBlenderBGR : public TemplateBlenderImpl {
 public:
  TemplateBlenderBGR() = default;
  ~TemplateBlenderBGR() override = default;

  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace cvn::stitcher
