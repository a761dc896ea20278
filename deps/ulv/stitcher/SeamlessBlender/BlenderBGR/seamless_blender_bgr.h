// The CPU seamless blender of BGR frames: renders through the BGR template
// blender; its single-image entries take colour frames and turn them grey
// for the seam update.
#pragma once

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {

class SeamlessBlenderBGR : public SeamlessBlenderImpl {
 public:
  SeamlessBlenderBGR() = default;
  ~SeamlessBlenderBGR() override = default;

  using SeamlessBlenderImpl::setFrame;
  using SeamlessBlenderImpl::setImage;

  // A still image of both lenses, BGR (or BGRA), or already grey. 0 on a
  // successful seam update, then one timing line on standard output; -1 for
  // a failed update or an image of another channel count.
  int setImage(cv::InputArray image) override;
  // A video frame: BGR turned grey, grey taken as it is; any other channel
  // count reaches the seam update as an empty image, which refuses it (-1).
  int setFrame(cv::InputArray image) override;
  void createTemplateBlender() override;
};

}  // namespace cvn::stitcher
