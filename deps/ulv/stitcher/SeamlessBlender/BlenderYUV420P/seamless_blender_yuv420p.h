// The CPU seamless blender of YUV420P frames: renders through the YUV420P template
// blender.
#pragma once

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {

class SeamlessBlenderYUV420P : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderYUV420P() = default;
  ~SeamlessBlenderYUV420P() override = default;

  void createTemplateBlender() override;
};

}  // namespace cvn::stitcher
