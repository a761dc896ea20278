/*
 * Sets up a two-lens seam blender around a template blender that it owns the settings of. init
 * checks the settings, copies them to the template blender, takes back its sphere map and alphas,
 * and then builds the belt maps and, for some seam modes, an optical flow. After that, a new
 * fisheye map is checked, stored, turned into belt maps and passed on, so both blenders work from
 * the same map. Much of the rest forwards to the template blender or hands out maps and alphas;
 * calls made before init fail or do nothing where they need that blender.
 */
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

#include <cmath>

#include "SeamlessBlender/BlenderBase/maps_to_side_by_side.h"
#include "TemplateBlender/BlenderBase/blender_input_checks.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// Fills in the module name as well as the code; 0 is the success value that init returns.
ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

template <typename V>
bool two(const V& v) {
  return v.size() == 2;
}

// A copy of an alpha with column 0 repeated after the last column.
cv::Mat wrapColumn(const cv::Mat& a) {
  // The result has its own pixels, one column wider than the input: a row 1 2 3 4 becomes 1 2 3 4
  // 1. The input needs at least one column.
  cv::Mat m = cv::Mat::zeros(a.rows, a.cols + 1, a.type());
  a.copyTo(m.colRange(0, a.cols));
  a.col(0).copyTo(m.col(a.cols));
  return m;
}

}  // namespace

// Virtual, so a derived blender can make another kind of template blender. init dereferences
// templateBlender_ right after this call, so an override must leave it set.
void SeamlessBlenderImpl::createTemplateBlender() { makeTemplateBlender<TemplateBlenderImpl>(); }

// Returns 0 on success, -10 for unusable lens data or belt settings, or the template blender's own
// status if its init fails. The order matters throughout, as later steps read what earlier ones
// made.
ulv::aError SeamlessBlenderImpl::init(const std::string& offsetText) {
  // This combination is only logged; init goes on with it.
  if (blenderType_ == 17 && !(speedLevel_ == 0 && seamMode_ == 4)) {
    llog::LogMessage(LLOG_FILE, "cvn::stitcher::SeamlessBlenderImpl::init", __LINE__, llog::kSeverityVERBOSE)
            .stream()
        << "ulv: opencl2 svm just support fast dynamic stich";
  }
  setOffset(offsetText);
  // Every list is checked because later code indexes lens 0 and lens 1 without looking at the
  // sizes.
  if (!two(lensTypes_) || !two(lensFovs_) || !two(lensCircleX_) || !two(lensCircleY_) ||
      !two(lensCircleR_) || !two(rotations_[0]) || !two(rotations_[1]) || !two(rotations_[2]) ||
      !two(lensImageWidths_) || !two(lensImageHeights_) || lensCount_ != 2) {
    return status(-10);
  }
  // The belt and the template's blend width follow from these; a NaN or a
  // width below one pixel cannot lay out a belt.
  if (!std::isfinite(blendAngle_) || blendAngle_ <= 0.0f || blendAngle_ > kMaxBlendAngle ||
      !std::isfinite(blendAngleRatio_) || beltWidth_ < 1 || beltHeight_ < 1 || beltWidth_ > kMaxBeltSide ||
      beltHeight_ > kMaxBeltSide || int64_t{beltWidth_} * beltHeight_ > kMaxBeltPixels ||
      !std::isfinite(beltStartAngle_) || !std::isfinite(beltEndAngle_) || beltStartAngle_ >= beltEndAngle_) {
    LLOG(WARNING) << "ulv: invalid param: blend angle " << blendAngle_ << ", ratio " << blendAngleRatio_
                  << ", belt " << beltWidth_ << " x " << beltHeight_;
    return status(-10);
  }
  // Made only after the checks, so refused settings do not replace an earlier template blender.
  createTemplateBlender();
  TemplateBlenderImpl& t = *templateBlender_;
  // The template blender's own names for the settings.
  t.setBlenderType(blenderType_);
  t.setBlendType(blendMode_);
  // The width is in degrees: ratio 0.5 with an angle of 16 gives 8. It is read before
  // wideBlendAngle_ raises the angle below.
  t.setBlendWidth(blendAngleRatio_ * blendAngle_);
  t.setProjectionType(projectionType_);
  t.setMapSize(width_, height_);
  t.setColorAdjustEnable(colorAdjust_);
  t.setColorAdjustMode(colorAdjustType_);
  t.setUseSeamFinder(useSeamFinder_);
  t.setNadirWidthFactor(smallestBlendAngle_);
  t.setSeparateLensImages(twoStreamInput_);
  t.bulletTime_ = bulletTimeOptimize_;
  t.coldshoeMode_ = coldshoeMode_;
  t.useFisheyeAlpha_ = blendWithFishAlpha_;
  t.useFisheyeMask_ = blendWithFishMask_;
  t.setDisableLensTypeRules(drone_);
  t.setAltFisheyeMask(fishMaskVariant_);
  t.zeroNadirWidth_ = singleSeamTemplate_;
  const ulv::aError templateStatus = t.init(offsetText_);
  if (templateStatus.code != 0) return templateStatus;
  // The map and alphas are results of the template's init and can be fetched only after it has
  // succeeded.
  fish2SphereMap_ = t.getFisheye2SphereMap();
  t.getLeftAlpha(leftTemplateAlpha_);
  t.getRightAlpha(rightTemplateAlpha_);
  t.getAlphaTemplates(templateAlphaSets_);
  sphereMap_ = t.getSphereMap();
  useAlphaIndex_ = t.twoTemplateSets_;
  // Comes after the template blender got its blend width and before the seam maps are built, so in
  // this init only the seam side sees 28 degrees.
  if (wideBlendAngle_) blendAngle_ = 28.0f;
  // The steps below read fisheye2LineMaps_, mapROI_ and leftAlpha_, so the seam maps have to come
  // before them.
  initSeamMaps();
  if (seamMode_ == 5) createOpticalFlow();
  if (seamMode_ == 6) {
    // Block flow over the sampled part of the belt.
    opticalFlow_ = std::make_shared<ulv::of::OpticalFlow>(5, false);
    opticalFlow_->init(5, mapROI_.width, mapROI_.height);
  }
  if ((seamMode_ == 4 || seamMode_ == 5) && useAlphaIndex_) {
    // The belt rows from 59 to 133 degrees take part in the alpha-pair check.
    const float d = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
    const int r0 = static_cast<int>((59.0f - beltStartAngle_) / d + 0.5f);
    const int r1 = static_cast<int>(74.0f / d + 0.5f);
    // Half the width plus 4.44 degrees in pixels. For a sampled width of 60 this is 30 + 12 + 0.5,
    // cut to 42, and the mirrored limit is 18.
    const int a = static_cast<int>(static_cast<float>(mapROI_.width) * 0.5f + 4.44f / d + 0.5f);
    prepareAlphaCheck(r0 + r1 / 2, alphaCheckColumn_, alphaCheckColumnFromRight_, alphaCheckScale_);
    alphaCheckLimitA_ = a;
    alphaCheckLimitB_ = mapROI_.width - a;
    alphaCheckRowBegin_ = r0;
    alphaCheckRowEnd_ = r0 + r1;
  }
  if (wideBlendAngle_) {
    // Marks the pixels where both sides contribute clearly, with a left alpha strictly between 0.1
    // and 0.9.
    cv::Mat band = (leftAlpha_ < 0.9f) & (leftAlpha_ > 0.1f);
    t.setAiLookupMap(line2SphereMap_);
    t.setAiZoneMask(band);
    t.setAiAngleRange(beltStartAngle_, beltEndAngle_);
  }
  postInit();
  return status(0);
}

// Makes a new flow object each time, which drops whatever the old one had gathered from earlier
// frames. The belt maps must exist, since their row count divides the belt angle.
void SeamlessBlenderImpl::createOpticalFlow() {
  opticalFlow_ = std::make_shared<ulv::of::OpticalFlow>(4, false);
  const float step = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  // The limits are angles turned into pixels, so they cover the same angle at each belt
  // resolution. At 1080 rows for 400 degrees, 0.7407 degrees is about 2 pixels and 1.4814 about 4;
  // at 3240 rows they are about 6 and 12.
  opticalFlow_->setFlowBounds(cv::Point2f(static_cast<float>(mapROI_.width), 0.7407f / step),
                              cv::Point2f(1.4814f / step, 0.7407f / step));
  if (stitchModeOfDIS_ == 1) {
    opticalFlow_->setTemporalFilterMode(1);
  } else if (stitchModeOfDIS_ == 0) {
    opticalFlow_->setTemporalFilterMode(2);
  }
  // The belts are blurred once more by the flow itself before matching.
  opticalFlow_->blurSigma = 0.8f;
  if (highFlowEngineLevel_) opticalFlow_->setEngineLevel(4);
  if (!lensTypes_.empty() && lensTypes_[0] == 64) opticalFlow_->setLowTextureParams(true, 800.0f);
  // Comes last, after all the settings above. No size is given here, unlike the block flow of mode
  // 6.
  opticalFlow_->init(4, 0, 0);
}

// Starts the flow afresh for mode 5; other modes keep what they have.
void SeamlessBlenderImpl::resetOpticalFlow() {
  if (seamMode_ != 5) return;
  createOpticalFlow();
  // The masks are computed once and kept, but a new flow object has none, so they are handed over
  // after every reset.
  if (flowMasks_.empty()) {
    calcBeltMasks(fisheye2LineMaps_[0](mapROI_), fisheye2LineMaps_[1](mapROI_), flowMasks_, true,
                  true);
  }
  opticalFlow_->setFlowMasks(flowMasks_);
}

// Replaces ranges with row pairs on the sampled belt around the places where it passes 180
// degrees. With 400 degrees over 1080 rows, the default pairs lie near rows 27 to 81 and 999 to
// 1053. Both pairs show the same directions, as -190 and 170 degrees are one full turn apart.
void SeamlessBlenderImpl::calcStitchRowRanges(std::vector<std::pair<int, int>>& ranges) const {
  const float step = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  std::vector<float> angles;
  if (singleSeamTemplate_ || singleSeam_) {
    angles = {-190.0f, -170.0f};
  } else {
    const float o = bulletTimeOptimize_ ? -90.0f : 0.0f;
    const int c = coldshoeMode_;
    // An inner limit of 122 instead of 170 degrees lengthens a range. On the same 1080-row belt,
    // mode 1 or 2 starts the second pair at row 869 and mode 1 or 3 ends the first at row 210.
    angles = {o - 190.0f, (c == 1 || c == 3) ? o - 122.0f : o - 170.0f,
              (c == 1 || c == 2) ? o + 122.0f : o + 170.0f, o + 190.0f};
  }
  const float last = static_cast<float>(mapROI_.height - 1);
  std::vector<float> rows;
  // Clamping keeps each row inside the sampled part. A pair wholly before the belt start collapses
  // to 0, 0, as -280 and -260 degrees do on a belt that starts at -200.
  for (float a : angles) rows.push_back(std::min(std::max((a - beltStartAngle_) / step, 0.0f), last));
  ranges.resize(rows.size() / 2);
  for (size_t k = 0; k < ranges.size(); ++k) {
    ranges[k] = {static_cast<int>(rows[2 * k]), static_cast<int>(rows[2 * k + 1])};
  }
}

// Returns true only when the map was stored; the callers rebuild the belt maps on that answer
// alone.
bool SeamlessBlenderImpl::takeFisheye2SphereMap(cv::InputArray map, bool glideLock) {
  // init makes the template blender before steps that can still fail, so the pointer alone does
  // not show that the lens blocks are known.
  if (!templateBlender_ || lensMapRects_.size() != 2) {
    LLOG(VERBOSE) << "ulv: the seamless blender is not initialised, the map is not taken";
    return false;
  }
  const cv::Mat m = isHostMatrix(map) ? map.getMat() : cv::Mat();
  const cv::Rect whole(0, 0, m.cols, m.rows);
  // Clipping a block to the map must leave it unchanged. A block at x 400 that is 400 wide fits an
  // 800-wide map, but a 600-wide one would cut it to 200 and is refused. A map that is not in host
  // memory counts as empty here.
  const bool holdsBoth = (lensMapRects_[0] & whole) == lensMapRects_[0] &&
                         (lensMapRects_[1] & whole) == lensMapRects_[1];
  if (!holdsBoth || !isFiniteMat(m, CV_32FC2)) {
    LLOG(WARNING) << "ulv: invalid param: the fisheye to sphere map must be CV_32FC2 of finite values "
                     "holding both lens blocks";
    // The template blender is given an empty map on refusal, while fish2SphereMap_ keeps the last
    // accepted one.
    templateBlender_->setFisheye2SphereMap(cv::Mat());
    return false;
  }
  // For a cv::Mat input this copies the header and not the pixels, so the caller's matrix and the
  // member share data.
  fish2SphereMap_ = m;
  // With a single input stream the glide lock map is first converted to side-by-side form; with
  // two streams it stays as given.
  if (glideLock && twoStreamInput_ == 0) mapsToSideBySide(fish2SphereMap_);
  return true;
}

void SeamlessBlenderImpl::setFisheye2SphereMap(cv::InputArray map) {
  if (!takeFisheye2SphereMap(map, false)) return;
  // The belt maps are derived from the map just stored, so they are rebuilt before the next frame
  // can use them.
  getFisheye2LineMap();
  templateBlender_->setFisheye2SphereMap(fish2SphereMap_);
}

void SeamlessBlenderImpl::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  if (!takeFisheye2SphereMap(map, true)) return;
  getFisheye2LineMap();
  templateBlender_->setFisheye2SphereMap(fish2SphereMap_);
}

// The forwarders below need the template blender that init makes.
void SeamlessBlenderImpl::setTemplateAlpha(cv::InputArray alphas) {
  if (templateBlender_) templateBlender_->setAlpha(alphas);
}

void SeamlessBlenderImpl::setColorGainMap(cv::Mat map) {
  if (templateBlender_) templateBlender_->setColorGainMap(map);
}

void SeamlessBlenderImpl::setLogoImage(cv::InputArray logo) {
  if (templateBlender_) templateBlender_->setLogoImage(logo);
}

void SeamlessBlenderImpl::resetTemplateState() {
  if (templateBlender_) templateBlender_->cancel();
}

// The template blender's template image is its stitch rotation (3 x 3).
void SeamlessBlenderImpl::setTemplateImage(cv::InputArray image) {
  if (templateBlender_) templateBlender_->setRotation(image);
}

// Passes the picture straight to the template blender, without belts or flow. The result is -1
// before init.
int SeamlessBlenderImpl::blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray out) {
  if (!templateBlender_) return -1;
  return templateBlender_->blendImage(image, out);
}

int SeamlessBlenderImpl::setFrame(const std::vector<cv::cuda::GpuMat>&) {
  LLOG(INFO) << "not supported function:" << "cvn::stitcher::SeamlessBlenderImpl::setFrame";
  return -1;
}

int SeamlessBlenderImpl::blendImageAI(cv::InputArray a, cv::InputArray b, cv::InputArray c,
                                      cv::OutputArray out) {
  if (!templateBlender_) return -1;
  return templateBlender_->blendImageAI(a, b, c, out);
}

// Builds a separate copy of one lens block for use as texture coordinates, so fish2SphereMap_
// stays as it was. Column 0 is repeated at the right edge.
cv::Mat SeamlessBlenderImpl::textureReadyMap(int lens, int mode) const {
  const cv::Rect r = lensMapRects_[lens];
  // Half an input pixel in normalised coordinates, 0.0005 for a width of 1000. The first input's
  // size serves both lenses.
  const float hx = inputWidths_.empty() ? 0.0f : 0.5f / static_cast<float>(inputWidths_[0]);
  const float hy = inputHeights_.empty() ? 0.0f : 0.5f / static_cast<float>(inputHeights_[0]);
  cv::Mat m = cv::Mat::zeros(r.height, r.width + 1, fish2SphereMap_.type());
  fish2SphereMap_(r).copyTo(m.colRange(0, r.width));
  for (int y = 0; y < m.rows; ++y) {
    cv::Vec2f* row = m.ptr<cv::Vec2f>(y);
    for (int x = 0; x < r.width; ++x) {
      // Entries whose x is not above 0 are left as they are; a shift would turn an unmapped 0 into
      // a valid-looking coordinate. The negated test also skips a NaN.
      if (!(row[x][0] > 0.0f)) continue;
      // Mode 2 turns x across a side-by-side picture into x within one lens: 0.25 for lens 0 and
      // 0.75 for lens 1 both become 0.5. The shift is added afterwards, so it is not doubled.
      if (mode == 2) row[x][0] = lens == 0 ? 2.0f * row[x][0] : 2.0f * (row[x][0] - 0.5f);
      row[x][0] += hx;
      row[x][1] += hy;
    }
  }
  // Done after the loop so that the repeated column carries the same scaling and shift as column
  // 0.
  m.col(0).copyTo(m.col(r.width));
  return m;
}

// Modes 1 and 2 give the texture form, other modes the plain block. Before the lens blocks are
// known, out is left untouched.
void SeamlessBlenderImpl::getLeftMap(cv::OutputArray out, int mode) {
  if (lensMapRects_.empty()) return;
  if (mode == 1 || mode == 2) {
    out.assign(textureReadyMap(0, mode));
  } else {
    getLeftMap(out);
  }
}

void SeamlessBlenderImpl::getLeftMap(cv::OutputArray out) {
  if (!lensMapRects_.empty()) out.assign(fish2SphereMap_(lensMapRects_[0]));
}

void SeamlessBlenderImpl::getRightMap(cv::OutputArray out, int mode) {
  if (lensMapRects_.size() < 2) return;
  if (mode == 1 || mode == 2) {
    out.assign(textureReadyMap(1, mode));
  } else {
    getRightMap(out);
  }
}

void SeamlessBlenderImpl::getRightMap(cv::OutputArray out) {
  if (lensMapRects_.size() >= 2) out.assign(fish2SphereMap_(lensMapRects_[1]));
}

// A single matrix receives the left alpha alone. A vector can also receive the alpha of a second
// template set, and other kinds of output are ignored.
void SeamlessBlenderImpl::getLeftTemplateAlpha(cv::OutputArray out, int mode) {
  const bool ready = mode == 1 || mode == 2;
  if (out.kind() == cv::_InputArray::MAT) {
    out.assign(ready ? wrapColumn(leftTemplateAlpha_) : leftTemplateAlpha_);
    return;
  }
  if (out.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
  std::vector<cv::Mat>& v = *static_cast<std::vector<cv::Mat>*>(out.getObj());
  // An empty vector gets one entry for each template set and at least one; a vector that already
  // has entries keeps them and their count unless a second set needs room.
  if (v.empty()) v.resize(templateAlphaSets_.size());
  if (v.empty()) v.resize(1);
  if (ready) {
    // Entry 0 is filled where it stands: a caller's matrix of the right size
    // and type keeps its pixels' address.
    const cv::Mat& a = leftTemplateAlpha_;
    v[0].create(a.rows, a.cols + 1, a.type());
    a.copyTo(v[0].colRange(0, a.cols));
    a.col(0).copyTo(v[0].col(a.cols));
  } else {
    // Shares the pixels of the member, unlike the branch above, which copies them.
    v[0] = leftTemplateAlpha_;
  }
  if (templateAlphaSets_.size() > 1 && !lensMapRects_.empty()) {
    if (v.size() < 2) v.resize(2);
    // The sets cover the whole map, so the second one is cut to the left lens block to match entry
    // 0.
    const cv::Mat second = templateAlphaSets_[1](lensMapRects_[0]);
    v[1] = ready ? wrapColumn(second) : second;
  }
  // Runs after entry 0 has been filled, as that entry is passed in as the matrix to work on. The
  // single-matrix path returns earlier and never gets here.
  if (blendWithFishMask_ && fishMaskForTemplateAlpha_ && templateBlender_ &&
      !templateAlphaSets_.empty()) {
    templateBlender_->calcNormalizedLeftAlpha(fish2SphereMap_, templateAlphaSets_[0], v[0], 200,
                                              100, 2);
  }
}

void SeamlessBlenderImpl::getRightTemplateAlpha(cv::OutputArray out, int mode) {
  out.assign(mode == 1 || mode == 2 ? wrapColumn(rightTemplateAlpha_) : rightTemplateAlpha_);
}

void SeamlessBlenderImpl::getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1) {
  out0.assign(sphere2LineMaps_[0]);
  out1.assign(sphere2LineMaps_[1]);
}

void SeamlessBlenderImpl::getFlow(cv::OutputArray out0, cv::OutputArray out1) {
  out0.assign(flows_[0]);
  out1.assign(flows_[1]);
}

void SeamlessBlenderImpl::getBeltImages(cv::OutputArray outLeft, cv::OutputArray outRight) {
  outLeft.assign(beltImages_[0]);
  outRight.assign(beltImages_[1]);
}

void SeamlessBlenderImpl::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray out, int width,
                                                            int height) {
  if (templateBlender_) templateBlender_->calcFisheyeLuminaceCompensateAlpha(out, width, height, false);
}

void SeamlessBlenderImpl::calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask,
                                            int width, int height) {
  if (templateBlender_) templateBlender_->calcFisheyeAlphav(alphas, lensMask, width, height);
}

void SeamlessBlenderImpl::calcFisheyeMaskv(cv::OutputArray masks, int width, int height, float value,
                                           float angle) {
  // The kind is tested before the cast because getObj returns an untyped pointer; another kind of
  // output would be read as a vector it is not.
  if (!templateBlender_ || masks.kind() != cv::_InputArray::STD_VECTOR_MAT) return;
  auto& v = *static_cast<std::vector<cv::Mat>*>(masks.getObj());
  templateBlender_->calcFisheyeMaskv(v, width, height, value, angle);
}

}  // namespace cvn::stitcher
