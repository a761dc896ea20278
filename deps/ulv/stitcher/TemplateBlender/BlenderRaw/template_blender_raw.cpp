/*
 * Develops a raw mosaic frame and blends it as 16-bit colour. Each frame is corrected with the
 * stored DNG parameters, demosaiced, scaled per channel and rearranged from stacked to
 * side-by-side lenses; for certain lens types the fisheye edges are then brightened before the
 * base class blends. setRawParams must come before blendImage and initColorAdjustment: without
 * parameters the first fails and the second does nothing. The edge gain map is kept between
 * frames.
 */
#include "TemplateBlender/BlenderRaw/template_blender_raw.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/color_adjustment_raw.h"
#include "ColorAdjustment/parallel_rows.h"
#include "isp/common/raw_type.h"
#include "isp/white_balance/raw_process.h"
#include "llog/llog.h"

namespace cvn::stitcher {

TemplateBlenderRaw::~TemplateBlenderRaw() {
  luminanceGainMap_.release();
  demosaic_.reset();
  dngParams_.reset();
}

void TemplateBlenderRaw::setRawParams(const ulv::DngImageParams& params) {
  dngParams_ = std::make_shared<ulv::DngImageParams>(params);
}

// Returns 0 with out holding twice the raw width and half its height, or -1 with out untouched.
int32_t TemplateBlenderRaw::rawPreprocess(const cv::Mat& raw, cv::Mat& out) {
  if (!dngParams_) {
    LLOG(ERROR) << "ulv: no DNG parameters set";
    return -1;
  }
  const ulv::DngImageParams& p = *dngParams_;
  // Channel gains divide by the white level above a black level.
  for (float b : p.black_level)
    if (!(p.white_level - b >= 1.0f)) {
      // The negated comparison also sends a NaN level here.
      LLOG(ERROR) << "ulv: white level must exceed the black levels";
      return -1;
    }
  cv::Mat processed, scratch;
  const ulv::aError status = ulv::isp::RawProcessWithDngParams(raw, processed, p, scratch,
                                                               ulv::isp::RawProcessFlags{true, true, true});
  if (status.code != 0) {
    LLOG(ERROR) << "ulv: " << status.ToString();
    return -1;
  }
  if (!demosaic_) demosaic_ = ulv::isp::Demosaic::Create(p.raw_type, 65535.0f, ulv::isp::DEMOSAIC_RCD, 1);
  cv::Mat developed;
  demosaic_->exec(processed, developed);
  if (developed.type() != CV_16UC3 || developed.size() != raw.size()) {
    LLOG(ERROR) << "ulv: demosaic failed";
    return -1;
  }
  const uint32_t code = ulv::isp::FilterCodeFromRawType(p.raw_type);
  float gain[3];
  // The black level comes from the first of the four mosaic positions that carries colour c. With
  // white 4095, black 255 and neutral 0.5 the gain is 4095 * 0.5 / 3840, about 0.533.
  for (int c = 0; c < 3; ++c) {
    float b = 0.0f;
    for (int pos = 0; pos < 4; ++pos)
      if (ulv::isp::ColorAtPosition(code, pos) == c) {
        b = p.black_level[pos];
        break;
      }
    const auto d = static_cast<uint16_t>(static_cast<int>(p.white_level - b));
    gain[c] = p.white_level * p.neutral[c] / static_cast<float>(d);
  }
  const float white = p.white_level;
  parallelRows(0, developed.rows, [&](int y) {
    uint16_t* px = developed.ptr<uint16_t>(y);
    // x counts interleaved samples, so x % 3 is the channel.
    for (int x = 0; x < developed.cols * 3; ++x)
      px[x] = cv::saturate_cast<uint16_t>(std::min(static_cast<float>(px[x]) * gain[x % 3], white));
  });
  // Upper lens left, lower lens right; an odd last row is dropped.
  const int h = developed.rows / 2;
  cv::hconcat(developed.rowRange(0, h), developed.rowRange(h, 2 * h), out);
  return 0;
}

// The output must already be an allocated CV_16UC3 cv::Mat; it is not created here.
int32_t TemplateBlenderRaw::blendImage(cv::InputArray in, cv::OutputArray out) {
  const cv::Mat raw = in.getMat();
  rawGainFlag_ = false;
  cv::Mat processed;
  if (rawPreprocess(raw, processed) < 0) {
    LLOG(ERROR) << "ulv: failed to preprocess raw. ";
    return -1;
  }
  const bool allocated = out.kind() == cv::_InputArray::MAT && out.type() == CV_16UC3 && out.total() > 0;
  if (!allocated) {
    LLOG(ERROR) << "ulv: output is empty, init output image first. ";
    return -1;
  }
  // The vector holds a header on the same pixels, so the edge compensation changes processed
  // itself, which is then blended.
  std::vector<cv::Mat> images = {processed};
  compensateFisheyeEdgeIntensity(images);
  // A blend the CPU blender refuses leaves the output unwritten: that frame failed.
  return blend(processed, out, 0) == 0 ? 0 : -1;
}

// Works in place on two separate lens images or on one side-by-side image, and only for lens types
// 39 and 52.
void TemplateBlenderRaw::compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images) {
  if (lensTypes_.empty()) {
    LLOG(ERROR) << "blender is not initialized";
    return;
  }
  if ((lensTypes_[0] != 39 && lensTypes_[0] != 52) || images.empty()) return;
  if (luminanceGainMap_.empty()) calcFisheyeLuminaceCompensateAlpha(luminanceGainMap_, 200, 100, true);
  const int rows = images[0].rows;
  int cols = images[0].cols;
  std::vector<cv::Mat> fisheyes;
  if (images.size() >= 2) {
    fisheyes = {images[0], images[1]};
  } else {
    cols /= 2;
    fisheyes = {images[0].colRange(0, cols), images[0].colRange(cols, 2 * cols)};
  }
  // The resized map replaces the stored one, so frames of the same size reuse it and a new size is
  // scaled from the last.
  cv::resize(luminanceGainMap_, luminanceGainMap_, cv::Size(2 * cols, rows), 0, 0, cv::INTER_LINEAR);
  const cv::Mat gains[2] = {luminanceGainMap_.colRange(0, cols), luminanceGainMap_.colRange(cols, 2 * cols)};
  for (size_t i = 0; i < fisheyes.size(); ++i) {
    // Pixels whose gain is 1 or less are masked out and stay as they are.
    const cv::Mat mask = gains[i] > 1.0f;
    applyGainMapOnFisheye(gains[i], fisheyes[i], mask);
  }
}

// Scales masked pixels in place, saturating at 65535: 40000 with gain 2 becomes 65535. Mismatched
// sizes or types are logged and leave the image unchanged.
void TemplateBlenderRaw::applyGainMapOnFisheye(const cv::Mat& gain, cv::Mat& fisheye, const cv::Mat& mask) {
  if (gain.size() != fisheye.size() || mask.size() != fisheye.size() || fisheye.type() != CV_16UC3) {
    LLOG(ERROR) << "invalid input\n";
    return;
  }
  parallelRows(0, fisheye.rows, [&](int y) {
    const float* g = gain.ptr<float>(y);
    const uint8_t* m = mask.ptr<uint8_t>(y);
    cv::Vec3w* px = fisheye.ptr<cv::Vec3w>(y);
    for (int x = 0; x < fisheye.cols; ++x)
      if (m[x] != 0)
        for (int c = 0; c < 3; ++c) px[x][c] = cv::saturate_cast<uint16_t>(static_cast<float>(px[x][c]) * g[x]);
  });
}

// Prepares two seam templates per lens for the colour adjustment. The narrow one blends over angle
// - 180 degrees, so 195 gives a 15-degree seam, and the wide one over 50. It needs the maps and
// rectangles from prepareTemplateMaps.
void TemplateBlenderRaw::initColorAdjustment() {
  if (!colorAdjustEnabled_ || !dngParams_ || lensTypes_.empty() || lensRects_.size() < 2) return;
  const int type0 = lensTypes_[0];
  const float angle = (type0 == 19 || type0 == 33 || type0 == 41 || type0 == 62 || type0 == 71) ? 195.0f : 186.0f;
  cv::Mat narrow0 = cv::Mat::zeros(mapHeight_, mapWidth_, CV_32FC1);
  cv::Mat wide0 = cv::Mat::zeros(mapHeight_, mapWidth_, CV_32FC1);
  // The empty matrix means no stitch rotation. The call also lowers minHalfBlendWidth_ to at most
  // half this width, 3 degrees for an angle of 186.
  calcTemplateAlpha(narrow0, cv::Mat(), angle - 180.0f, 1, false, false);
  calcTemplateAlpha(wide0, cv::Mat(), 50.0f, 1, false, false);
  const cv::Mat narrow1 = 1.0 - narrow0, wide1 = 1.0 - wide0;
  // Made with the wide seam; the angle of this lens type follows after init.
  auto adjustment = std::make_shared<ColorAdjustmentRaw>(195.0f);
  // After the swap the local pointer holds the previous adjustment and lets go of it when the
  // function returns.
  rawColorAdjustment_.swap(adjustment);
  std::vector<cv::Mat> maps, narrow, wide;
  const cv::Mat narrows[2] = {narrow0, narrow1}, wides[2] = {wide0, wide1};
  for (int i = 0; i < lensCount_ && i < 2; ++i) {
    maps.push_back(fisheye2SphereMap_(lensRects_[i]));
    narrow.push_back(narrows[i]);
    wide.push_back(wides[i]);
  }
  rawColorAdjustment_->init(maps, narrow, wide);
  rawColorAdjustment_->seamAngle_ = angle;
}

}  // namespace cvn::stitcher
