// The template blender of YUV420P frames: the CPU blender, with the logo turned
// into the format's planes.
#pragma once

#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {

class TemplateBlenderYUV420P : public TemplateBlenderImpl {
 public:
  TemplateBlenderYUV420P() = default;
  ~TemplateBlenderYUV420P() override = default;

  void setLogoImage(cv::InputArray logo) override;
};

}  // namespace cvn::stitcher
