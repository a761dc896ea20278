// The CPU seamless blender of BGR frames: renders through the BGR template
// blender.
#pragma once

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {

class SeamlessBlenderBGR : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderBGR() = default;
  ~SeamlessBlenderBGR() override = default;

  void createTemplateBlender() override;
};

}  // namespace cvn::stitcher
