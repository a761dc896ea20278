// The CPU seamless blender of NV12 frames: renders through the NV12 template
// blender.
#pragma once

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {

class SeamlessBlenderNV12 : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderNV12() = default;
  ~SeamlessBlenderNV12() override = default;

  void createTemplateBlender() override;
};

}  // namespace cvn::stitcher
