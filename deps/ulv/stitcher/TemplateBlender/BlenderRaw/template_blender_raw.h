// The template blender of raw dual-fisheye frames: both lenses one above the
// other in one 16-bit colour-filter mosaic. It develops the mosaic (black
// level, white balance, shading, RCD demosaic, channels scaled to the white
// level), puts the lenses side by side, brightens the outer ring of each
// circle for the lens types that need it, and adjusts colour between the
// lenses with the raw colour adjustment.
#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "isp/common/dng_image_params.h"
#include "isp/demosaic/demosaic.h"

namespace cvn::stitcher {

class TemplateBlenderRaw : public TemplateBlenderImpl {
 public:
  TemplateBlenderRaw() = default;
  ~TemplateBlenderRaw() override;

  void setRawParams(const ulv::DngImageParams& params) override;
  // The developed frame: CV_16UC3, channel c colour c (R, G, B), lenses side
  // by side; 0, or -1 with the reason logged.
  int32_t rawPreprocess(const cv::Mat& raw, cv::Mat& out) override;
  int32_t blendImage(cv::InputArray in, cv::OutputArray out) override;
  using TemplateBlenderImpl::blendImage;
  void compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images) override;
  void initColorAdjustment() override;

  void applyGainMapOnFisheye(const cv::Mat& gain, cv::Mat& fisheye, const cv::Mat& mask);

  std::shared_ptr<ulv::DngImageParams> dngParams_;
  std::shared_ptr<ulv::isp::Demosaic> demosaic_;
  cv::Mat luminanceGainMap_;
};

}  // namespace cvn::stitcher
