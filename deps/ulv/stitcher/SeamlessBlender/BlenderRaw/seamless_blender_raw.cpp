#include "SeamlessBlender/BlenderRaw/seamless_blender_raw.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderRaw/template_blender_raw.h"
#include "isp/curve/gamma_lut.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// The tone table of the seam input: one entry per raw level up to the white
// level. Samples are 16-bit, so no entry beyond 65535 is ever read; a larger
// white level (or one that is not a number) is not taken as a table size.
int toneTableSize(float whiteLevel) {
  if (!(whiteLevel >= 1.0f)) return 1;
  return static_cast<int>(std::min(whiteLevel, 65535.0f));
}

}  // namespace

void SeamlessBlenderRaw::setDngImageParams(const ulv::DngImageParams& params) {
  dngParams_ = std::make_shared<ulv::DngImageParams>(params);
}

void SeamlessBlenderRaw::createTemplateBlender() { makeTemplateBlender<TemplateBlenderRaw>(); }

int SeamlessBlenderRaw::blendImage(cv::InputArray rawIn, cv::OutputArray out, bool isFrame) {
  if (!templateBlender_) {
    LLOG(ERROR) << "ulv: blender is not initialized";
    return -1;
  }
  const cv::Mat raw = rawIn.getMat();
  if (dngParams_) templateBlender_->setRawParams(*dngParams_);
  templateBlender_->rawGainFlag_ = true;  // developing for the seamless blend
  cv::Mat developed;
  if (templateBlender_->rawPreprocess(raw, developed) < 0) {
    LLOG(ERROR) << "ulv: failed to preprocess raw";
    return -1;
  }
  cv::Mat grey16, grey8;
  cv::cvtColor(developed, grey16, cv::COLOR_BGR2GRAY);
  ulv::isp::Lut<uint8_t> tone;
  // Without a record of its own the template blender was given one directly:
  // the tone table then spans the full 16-bit range.
  ulv::isp::BuildGammaLut(toneTableSize(dngParams_ ? dngParams_->white_level : 65535.0f), tone, false);
  if (ulv::isp::UseCurve(grey16, grey8, CV_8UC1, tone).code != 0) return -1;
  if (updateSeamMap(grey8, fish2SphereMap_, isFrame).code != 0) return -1;
  const bool allocated = out.kind() == cv::_InputArray::MAT && out.type() == CV_16UC3 && out.total() > 0;
  if (!allocated) {
    LLOG(ERROR) << "ulv: output is empty, init output image first. ";
    return -1;
  }
  std::vector<cv::Mat> images = {developed};
  templateBlender_->compensateFisheyeEdgeIntensity(images);
  // A blend the template blender refuses leaves the output unwritten: that
  // frame failed.
  return templateBlender_->blend(developed, out, 0) == 0 ? 0 : -1;
}

int SeamlessBlenderRaw::blendImage(cv::InputArray raw, cv::OutputArray out) {
  return blendImage(raw, out, false);
}

int SeamlessBlenderRaw::blendFrame(cv::InputArray raw, cv::OutputArray out) {
  return blendImage(raw, out, true);
}

}  // namespace cvn::stitcher
