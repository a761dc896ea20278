// Small map operations of the template blender: the lens images resampled
// onto the sphere, the weight map of a stereo 180-degree half, mirrored and
// flipped fisheye maps, the lens bits of a template point, the nadir width
// rule and an easing curve.
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/parallel_rows.h"
#include "ColorAdjustment/remap_bilinear.h"
#include "TemplateBlender/BlenderBase/blend_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {

// Fills up to two sphere images, one per lens, and leaves both at the template size mapWidth_ x
// mapHeight_. Both outputs are allocated when out0 alone is empty, so the two must be passed in
// the same state.
void TemplateBlenderImpl::remapLensImagesToSphere(std::vector<cv::Mat>& images, cv::Mat& out0, cv::Mat& out1) {
  if (out0.empty()) {
    out0 = cv::Mat::zeros(500, 1000, CV_8UC3);
    out1 = cv::Mat::zeros(500, 1000, CV_8UC3);
  }
  cv::Mat* outs[2] = {&out0, &out1};
  for (int k = 0; k < 2 && static_cast<size_t>(k) < images.size() && static_cast<size_t>(k) < lensRects_.size();
       ++k) {
    remapBilinear8UC3(images[k], *outs[k], fisheye2SphereMap_(lensRects_[k]), 0, 1);
  }
  const int W = mapWidth_, H = mapHeight_;
  // Below a quarter of 1000 x 500, nearest sampling first brings the image to four times the
  // target, so the area filter averages 4 x 4 blocks: W = 200 goes through 800 columns.
  const bool small = 4 * W < 1000 || 4 * H < 500;
  for (cv::Mat* out : outs) {
    if (small) cv::resize(*out, *out, cv::Size(4 * W, 4 * H), 0, 0, cv::INTER_NEAREST);
    cv::resize(*out, *out, cv::Size(W, H), 0, 0, cv::INTER_AREA);
  }
}

// Weight is 1 up to 72 degrees from -x, the ray of the centre column, then eases to 0 at 90
// degrees. For a = 0.9, t is 0.5 and the weight 0.5. Columns outside the middle half stay 0.
void TemplateBlenderImpl::buildPanoWeightMap() {
  panoWeightMap_ = cv::Mat::zeros(mapHeight_, mapWidth_, CV_32F);
  if (sphereMap_.empty()) return;
  for (int r = 0; r < mapHeight_ && r < sphereMap_.rows; ++r) {
    const cv::Vec3f* d = sphereMap_.ptr<cv::Vec3f>(r);
    float* w = panoWeightMap_.ptr<float>(r);
    for (int c = mapWidth_ / 4; c < (3 * mapWidth_) / 4 && c < sphereMap_.cols; ++c) {
      // The angle between the ray and -x, in units of 90 degrees.
      const float a = static_cast<float>(2.0 * std::acos(-d[c][0]) / 3.141592653589793);
      if (a <= 0.8f) {
        w[c] = 1.0f;
        continue;
      }
      const float t = 1.0f - (a - 0.8f) / 0.19999999f;
      w[c] = static_cast<float>(t <= 0.5f ? 0.5 * std::pow(2.0 * t, 2.5)
                                          : 1.0 - 0.5 * std::pow(2.0 * (1.0 - t), 2.5));
    }
  }
}

// Mirrors within the left half of a side-by-side frame: u = 0.1 becomes 0.4. At most mapHeight_
// rows change, so the blocks of further lenses are untouched.
void TemplateBlenderImpl::mirrorFisheyeMapU(cv::Mat& map) const {
  const int rows = std::min(map.rows, mapHeight_), cols = std::min(map.cols, mapWidth_);
  parallelRows(0, rows, [&](int r) {
    cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < cols; ++c) row[c][0] = 0.5f - row[c][0];
  });
}

uint8_t TemplateBlenderImpl::lensMaskBitsAt(float x, float y) const { return stitcher::lensMaskBitsAt(lensMask_, x, y); }

// The result serves as zoneWidth in calcZonedTemplateAlpha, a half width in degrees, where 0 gives
// a hard seam.
void TemplateBlenderImpl::updateNadirWidthFactor() { nadirWidthFactor_ = bulletTime_ || zeroNadirWidth_ ? 0.0f : 1.0f; }

void flipMapV(cv::Mat& map) {
  for (int r = 0; r < map.rows; ++r) {
    cv::Vec2f* row = map.ptr<cv::Vec2f>(r);
    for (int c = 0; c < map.cols; ++c) row[c][1] = 1.0f - row[c][1];
  }
}

uint8_t lensMaskBitsAt(const cv::Mat& mask, float x, float y) { return blendrows::lensBits(mask, x, y); }

// S-curve whose halves meet at 0.5; x = 0.25 gives about 0.218. x must lie in 0..1, as outside it
// pow gets a negative base and returns NaN.
float easeCurve(float x) {
  const double e = 1.2000000476837158;
  return static_cast<float>(x <= 0.5f ? 0.5 * std::pow(2.0 * x, e) : 1.0 - 0.5 * std::pow(2.0 * (1.0 - x), e));
}

}  // namespace cvn::stitcher
