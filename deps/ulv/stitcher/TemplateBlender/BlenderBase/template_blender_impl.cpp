/*
 * Sets up a dual-fisheye stitch from a lens offset string and then blends frames through the
 * resulting maps. init parses and checks the offset, builds the templates, and prepares whatever
 * gain, seam, mask or alpha data the settings ask for. The setters swap single inputs, and a
 * refused rotation or position map makes blend answer -1. Both blendImage forms break their input
 * into planes and call blend, which checks the shared maps against the lens count and template
 * size and then picks one kernel. Settings such as blender type, blend type and adjustment mode
 * must therefore be in place before init and agree with it when blending.
 */
#include "TemplateBlender/BlenderBase/template_blender_impl.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>
#include <mutex>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/color_adjust.h"
#include "ColorAdjustment/color_adjustment.h"
#include "ColorAdjustment/color_adjustment_raw.h"
#include "ColorAdjustment/parallel_rows.h"
#include "ColorAdjustment/seam_finder.h"
#include "TemplateBlender/BlenderBase/blender_input_checks.h"
#include "lens_offset/wrap_sampling.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// The largest template one init builds (8192 x 4096): its maps take some
// 60 bytes a pixel.
constexpr int64_t kMaxMapPixels = int64_t{1} << 25;

// Builds the result that the set-up steps return: 0 means success, and the callers here use -10
// for a refused offset or size and -4 for an exception. The message text stays empty, so details
// go to the log.
ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

// One frame holding both lenses gives that frame twice; a list, the list.
bool lensList(cv::InputArray images, std::vector<cv::Mat>& out) {
  // Both entries are headers on the same pixels, so nothing is copied, and an in-place change made
  // through one lens entry shows in the other.
  if (images.kind() == cv::_InputArray::MAT) {
    const cv::Mat m = images.getMat();
    out = {m, m};
    return true;
  }
  // The list length is not checked here; blend compares it with the lens count.
  if (images.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    images.getMatVector(out);
    return true;
  }
  return false;
}

// A function-local static is built on first use and its construction is thread-safe, so a reporter
// can be set even while other static objects are still being initialised.
std::mutex& reporterMutex() {
  static std::mutex m;
  return m;
}

// Shared by every blender in the process. Hold reporterMutex() for both reading and replacing it,
// as setExceptionReporter and init do.
std::function<void(const std::string&)>& reporter() {
  static std::function<void(const std::string&)> r;
  return r;
}

}  // namespace

void TemplateBlenderImpl::setExceptionReporter(std::function<void(const std::string&)> r) {
  const std::lock_guard<std::mutex> lock(reporterMutex());
  reporter() = std::move(r);
}

// The request is combined with the blender type at the time of the call, so the type has to be set
// first. For types other than BGR_CPU and RAW_CPU the flag stays false, whatever was asked.
void TemplateBlenderImpl::setColorAdjustEnable(bool enable) {
  colorAdjustEnabled_ = enable && (blenderType_ == BGR_CPU || blenderType_ == RAW_CPU);
}

// An empty host matrix is accepted and leaves no rotation, while a refused one also sets
// rotationRefused_, which stops blend until a later call passes. Each call decides the flag
// afresh.
void TemplateBlenderImpl::setRotation(cv::InputArray rotation) {
  const cv::Mat m = isHostMatrix(rotation) ? rotation.getMat() : cv::Mat();
  rotationRefused_ = !isHostMatrix(rotation) || (!m.empty() && !isStitchRotation(m));
  if (rotationRefused_) {
    LLOG(WARNING) << "ulv: invalid param: the rotation must be a 3 x 3 CV_32F matrix of finite values";
    rotation_.release();
    return;
  }
  // The kernels read the nine values packed.
  rotation_ = m.isContinuous() ? m : m.clone();
}

void TemplateBlenderImpl::getLensGainMaps(cv::OutputArray out) { out.assign(lensGainMaps_); }

// With no gain maps or no lens rectangles the output is left untouched, so a caller should test
// what it gets back.
void TemplateBlenderImpl::getLeftLensGainMap(cv::OutputArray out) {
  if (lensGainMaps_.empty() || lensRects_.empty()) return;
  out.assign(lensGainMaps_(lensRects_[0]));
}

void TemplateBlenderImpl::getRightLensGainMap(cv::OutputArray out) {
  if (lensGainMaps_.empty() || lensRects_.size() < 2) return;
  out.assign(lensGainMaps_(lensRects_[1]));
}

// Replaces the weights of the current alpha map lens by lens, scaling each given map to its lens
// block. Maps beyond the lens count are neither checked nor used, and a lens without a map keeps
// its present weights.
void TemplateBlenderImpl::setAlpha(cv::InputArray alphas) {
  std::vector<cv::Mat> maps;
  if (alphas.kind() != cv::_InputArray::STD_VECTOR_MAT) {
    LLOG(WARNING) << "ulv: invalid param: the alphas must be a list of CV_32FC1 maps";
    return;
  }
  alphas.getMatVector(maps);
  const size_t used = std::min(maps.size(), static_cast<size_t>(std::max(lensCount_, 0)));
  // Every map that will be used is checked before the first write, so a bad second map cannot
  // leave lens 0 new and lens 1 old.
  for (size_t i = 0; i < used; ++i) {
    if (!isFiniteMat(maps[i], CV_32FC1)) {
      LLOG(WARNING) << "ulv: invalid param: alpha " << i << " is not a CV_32FC1 map of finite values";
      return;
    }
  }
  for (int i = 0; i < lensCount_ && static_cast<size_t>(i) < maps.size() &&
                  static_cast<size_t>(i) < lensRects_.size();
       ++i) {
    // The block is a view into alpha_, and resize writes into it because size and type already
    // match. After selectTemplate, alpha_ shares its pixels with an entry of alphaTemplates_, so
    // that template changes too.
    cv::Mat block = alpha_(lensRects_[i]);
    cv::resize(maps[i], block, block.size(), 0, 0, cv::INTER_LINEAR);
  }
}

// A map the kernels cannot sample is not kept: the blends answer -1 until a
// valid one is set, rather than blend through a stale or meaningless map.
bool TemplateBlenderImpl::takeFisheye2SphereMap(cv::InputArray map) {
  const cv::Mat m = isHostMatrix(map) ? map.getMat() : cv::Mat();
  if (!isFiniteMat(m, CV_32FC2)) {
    LLOG(WARNING) << "ulv: invalid param: the fisheye to sphere map must be CV_32FC2 of finite values";
    // An empty Mat does not have type CV_32FC2, so the mapsFit test in blend fails and nothing is
    // sampled.
    fisheye2SphereMap_.release();
    return false;
  }
  fisheye2SphereMap_ = m;
  return true;
}

void TemplateBlenderImpl::setFisheye2SphereMap(cv::InputArray map) { takeFisheye2SphereMap(map); }

// The merge runs only on a map that was accepted, and only when the lenses do not come as separate
// images.
void TemplateBlenderImpl::setFisheye2SphereMapForGlideLock(cv::InputArray map) {
  if (takeFisheye2SphereMap(map) && separateLensImages_ == 0) MergeLensMaps(fisheye2SphereMap_);
}

// Keeps a header on the caller's pixels without checking them; the size and type are tested at
// blend time. In adjustment mode 5 the raw adjustment is handed this same member to fill on each
// blend.
void TemplateBlenderImpl::setColorGainMap(cv::Mat gainMap) { colorGainMap_ = gainMap; }

void TemplateBlenderImpl::getLeftAlpha(cv::OutputArray out) { out.assign(leftAlpha_); }
void TemplateBlenderImpl::getRightAlpha(cv::OutputArray out) { out.assign(rightAlpha_); }

void TemplateBlenderImpl::getLeftMap(cv::OutputArray out) {
  if (lensRects_.empty() || fisheye2SphereMap_.empty()) return;
  out.assign(fisheye2SphereMap_(lensRects_[0]));
}

void TemplateBlenderImpl::getRightMap(cv::OutputArray out) {
  if (lensRects_.size() < 2 || fisheye2SphereMap_.empty()) return;
  out.assign(fisheye2SphereMap_(lensRects_[1]));
}

// Copying the vector copies Mat headers, so the caller shares pixels with the templates and must
// clone them before editing.
void TemplateBlenderImpl::getAlphaTemplates(std::vector<cv::Mat>& out) const {
  if (&out != &alphaTemplates_) out = alphaTemplates_;
}

void TemplateBlenderImpl::getFisheyeMasks(std::vector<cv::Mat>& out) const {
  if (&out != &fisheyeMasks_) out = fisheyeMasks_;
}

// Alpha and lens mask are switched together because the kernels take them as a pair. An index
// missing from either list is ignored and the current pair stays in use. No pixels are copied,
// which keeps a per-frame switch cheap.
void TemplateBlenderImpl::selectTemplate(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= alphaTemplates_.size() ||
      static_cast<size_t>(index) >= lensMaskTemplates_.size()) {
    return;
  }
  templateIndex_ = index;
  alpha_ = alphaTemplates_[index];
  lensMask_ = lensMaskTemplates_[index];
}

// Entry i serves output plane i in blend. If the lists differ in length, the surplus entries are
// dropped, so each logo image has an alpha entry.
void TemplateBlenderImpl::setLogoImagesWithAlpha(const std::vector<cv::_InputArray>& images,
                                                 const std::vector<cv::_InputArray>& alphas) {
  logoImages_.clear();
  logoAlphas_.clear();
  const size_t n = std::min(images.size(), alphas.size());
  logoImages_.resize(n);
  logoAlphas_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    logoImages_[i] = images[i].getMat();
    logoAlphas_[i] = alphas[i].getMat();
  }
}

void TemplateBlenderImpl::setLogoImages(const std::vector<cv::_InputArray>& images) {
  logoImages_.clear();
  logoAlphas_.clear();
  logoImages_.resize(images.size());
  logoAlphas_.resize(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    logoImages_[i] = images[i].getMat();
    const cv::Mat& m = logoImages_[i];
    // One to three 8-bit channels carry no alpha, so the logo becomes fully opaque at 255. Four
    // channels use channel 3 as alpha, and any other type leaves its alpha entry empty.
    if (m.type() == CV_8UC1 || m.type() == CV_8UC2 || m.type() == CV_8UC3) {
      logoAlphas_[i] = cv::Mat(m.rows, m.cols, CV_8UC1, cv::Scalar(255));
    } else if (m.type() == CV_8UC4) {
      cv::extractChannel(m, logoAlphas_[i], 3);
    }
  }
}

ulv::aError TemplateBlenderImpl::prepareFromOffset(const std::string& offset) {
  // The caller may pass offsetStr_ itself to prepare again, in which case there is nothing to
  // copy.
  if (&offsetStr_ != &offset) offsetStr_ = offset;
  setOffset(offset);
  auto two = [](const auto& v) { return v.size() == 2; };
  // Each per-lens list must hold exactly two entries, since the code after this indexes lenses 0
  // and 1 without further tests.
  if (!two(lensTypes_) || !two(fovs_) || !two(circleCenterX_) || !two(circleCenterY_) ||
      !two(circleRadius_) || !two(rotationsA_) || !two(rotationsB_) || !two(rotationsC_) ||
      !two(imageWidths_) || !two(imageHeights_) || lensCount_ != 2) {
    return status(-10);
  }
  // The product is formed in 64 bits because two large int sides could overflow before the
  // comparison. 8192 x 4096 gives 33554432, exactly the limit, and passes; 8193 x 4096 is refused.
  if (mapWidth_ < 2 || mapHeight_ < 2 || int64_t{mapWidth_} * mapHeight_ > kMaxMapPixels) return status(-10);
  // Lens values every map divides by, and the seam width the alphas ramp over.
  const bool sized = std::all_of(imageWidths_.begin(), imageWidths_.end(), [](int v) { return v >= 2; }) &&
                     std::all_of(imageHeights_.begin(), imageHeights_.end(), [](int v) { return v >= 2; });
  // The finite test on the blend width is needed besides the range test, because NaN compares
  // false with both 0 and 180 and would slip through. Both ends of the range, 0 and 180, are
  // allowed.
  if (!sized || !allPositive(circleRadius_) || !allPositive(fovs_) || !allFinite(circleCenterX_) ||
      !allFinite(circleCenterY_) || !allFinite(rotationsA_) || !allFinite(rotationsB_) ||
      !allFinite(rotationsC_) || !std::isfinite(blendWidth_) || blendWidth_ < 0.0f || blendWidth_ > 180.0f) {
    LLOG(WARNING) << "ulv: invalid param: lens sizes, circles, fields of view or blend width";
    return status(-10);
  }
  // Has to be decided before rebuildTemplates runs, as that call builds the templates.
  if ((lensTypes_[0] == 33 || lensTypes_[0] == 59) && !bulletTime_ && !altFisheyeMask_) {
    twoTemplateSets_ = true;
  }
  rebuildTemplates(blendType_);
  return status(0);
}

// The steps depend on each other: prepareFromOffset must succeed first, because the colour, seam
// and mask steps read its maps and lens rectangles. A refused offset returns before afterInit, and
// an exception from any step becomes -4.
ulv::aError TemplateBlenderImpl::init(const std::string& offset) {
  try {
    beforeInit();
    const ulv::aError prepared = prepareFromOffset(offset);
    if (prepared.code != 0) return prepared;
    initColorAdjustment();
    if (useSeamFinder_) {
      seamFinder_ = std::make_shared<cvn::SeamFinder>();
      std::vector<cv::Mat> alphas, maps;
      for (int i = 0; i < lensCount_; ++i) {
        // These are views of the stacked maps, one block per lens, in the same order as the lens
        // images later given to findSeams.
        alphas.push_back(alpha_(lensRects_[i]));
        maps.push_back(fisheye2SphereMap_(lensRects_[i]));
      }
      seamFinder_->setSphereMap(sphereMap_);
      seamFinder_->setAlphaMaps(alphas);
      seamFinder_->setFisheyeMaps(maps);
    }
    // The gain maps fetched here are what blend looks for with lens type 27 on a BGR_CPU blender;
    // there they take precedence over the other gain sources.
    if (lensTypes_[0] == 27 || lensTypes_[0] == 17) {
      colorAdjust_ = std::make_shared<cvn::ColorAdjust>();
      colorAdjust_->setOffset(offsetStr_);
      colorAdjust_->setSphereMap(sphereMap_);
      colorAdjust_->setAlphaMaps({leftAlpha_, rightAlpha_});
      colorAdjust_->setLensMaps({fisheye2SphereMap_(cv::Rect(0, 0, mapWidth_, mapHeight_)),
                                 fisheye2SphereMap_(cv::Rect(0, mapHeight_, mapWidth_, mapHeight_))});
      colorAdjust_->calculate();
      colorAdjust_->getVignetteGainMap(lensGainMaps_);
      // One 400 x 200 map holds both lenses stacked: lens 0 in rows 0 to 199, lens 1 in rows 200
      // to 399. An existing buffer of the right shape is reused on a repeated init.
      if (smallFisheyeToSphereMaps_.rows != 400 || smallFisheyeToSphereMaps_.cols != 200 ||
          smallFisheyeToSphereMaps_.type() != CV_32FC2) {
        smallFisheyeToSphereMaps_.create(400, 200, CV_32FC2);
      }
      for (int k = 0; k < 2; ++k) {
        cv::Mat half = smallFisheyeToSphereMaps_.rowRange(k * 200, (k + 1) * 200);
        calcSpherePositionMap(half, -1.0f, 200, 200, k);
      }
    }
    if (blendType_ == 7 || blendType_ == 9) {
      // Blend types 7 and 9 pass this map to their kernel, so it must exist at template size; it
      // starts as full weight everywhere.
      panoWeightMap_ = cv::Mat(mapHeight_, mapWidth_, CV_32FC1, cv::Scalar(1.0));
    }
    if (useFisheyeMask_) calcFisheyeMaskv(fisheyeMasks_, 800, 800, 0.0f, -1.0f);
    if (useFisheyeAlpha_) calcFisheyeAlphav(fisheyeAlphas_, fishAlphaLensMask_, 800, 800);
    afterInit();
    return status(0);
  } catch (const std::exception& e) {
    std::ostringstream text;
    text << "exceptionMsg: " << e.what() << "offsetStr: " << offsetStr_ << "\n"
         << "mapWidth: " << mapWidth_ << " mapHeight: " << mapHeight_
         << " sphereMap.cols: " << sphereMap_.cols << " sphereMap.rows: " << sphereMap_.rows << "\n";
    LLOG(WARNING) << "ulv: template blender init failed: " << text.str();
    // The reporter runs while the lock is held, so it cannot be replaced in the middle of a call.
    // It must not call setExceptionReporter itself, because std::mutex is not recursive.
    const std::lock_guard<std::mutex> lock(reporterMutex());
    if (reporter()) reporter()(text.str());
    return status(-4);
  }
}

// Builds the adjustment for mode 0 only. In any other mode it returns early, so
// rawColorAdjustment_ stays empty unless an override makes one.
void TemplateBlenderImpl::initColorAdjustment() {
  if (!colorAdjustEnabled_ || colorAdjustMode_ != 0 || lensRects_.size() < 2) return;
  // The adjustment gets alphas made with a width of 10 instead of the configured blend width. The
  // last line of this method rebuilds them with blendWidth_; without it the blends would use the
  // temporary seam.
  updateTemplateAlpha(blendType_, 10.0f);
  auto adjustment = std::make_shared<cvn::ColorAdjustment>();
  colorAdjustment_.swap(adjustment);
  // Lens 1's weight is derived from lens 0's so that the pair sums to 1 at each pixel: 0.25 on the
  // left gives 0.75 here.
  cv::Mat complement = 1.0 - leftAlpha_;
  colorAdjustment_->setLensOffset(lensOffset_);
  colorAdjustment_->setSphereMap(sphereMap_);
  colorAdjustment_->setAlphaMaps({leftAlpha_, complement});
  colorAdjustment_->setLensMaps({fisheye2SphereMap_(lensRects_[0]),
                                 fisheye2SphereMap_(lensRects_[1])});
  colorAdjustment_->setMode(colorAdjustMode_);
  const int type0 = lensTypes_.empty() ? -1 : lensTypes_[0];
  colorAdjustment_->setEdgeCompensation(type0 == 15 || type0 == 23 || type0 == 28);
  updateTemplateAlpha(blendType_, blendWidth_);
}

int32_t TemplateBlenderImpl::refuseUndrawableSetUp() const {
  LLOG(VERBOSE) << "ulv: no template blend for projection type " << projectionType_ << ", blend type "
                << blendType_ << ", colour adjustment " << (colorAdjustEnabled_ ? "on" : "off") << " (mode "
                << colorAdjustMode_ << "); the output is not written";
  return -1;
}

// The gain kernels read lens block k of the gain map at rows k H to (k + 1) H;
// without one every pixel would come out black.
bool TemplateBlenderImpl::gainMapCoversLenses() const {
  // With two lenses and a 1000 x 500 template the map needs at least 1000 rows and 1000 columns. A
  // larger map passes too, as the blocks are counted from the top left.
  return colorGainMap_.type() == CV_32FC3 && colorGainMap_.rows >= lensCount_ * mapHeight_ &&
         colorGainMap_.cols >= mapWidth_;
}

int32_t TemplateBlenderImpl::refuseGainMap() const {
  LLOG(VERBOSE) << "ulv: the colour gain map (" << colorGainMap_.cols << " x " << colorGainMap_.rows
                << ") does not cover the lens blocks; the output is not written";
  return -1;
}

// Checks everything the kernels index before any lens image is altered, then applies the colour
// adjustment, then finds seams, then picks a kernel. The order of the branches sets the precedence
// when several settings are on.
int32_t TemplateBlenderImpl::blend(cv::InputArray images, cv::OutputArray out, int32_t plane) {
  std::vector<cv::Mat> lenses;
  if (!lensList(images, lenses)) {
    LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blend" << "wrong input!";
    return -1;
  }
  // This is a header on the caller's buffer; the kernels fill it in place, so it must be allocated
  // with its final size and type beforehand.
  cv::Mat output = out.getMat();
  const int W = mapWidth_, H = mapHeight_, N = lensCount_;
  if (lensRects_.size() < static_cast<size_t>(N) || N < 1 || lenses.size() < static_cast<size_t>(N)) {
    LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blend" << "wrong input!";
    return -1;
  }
  if (output.rows < 2 || output.cols < 1) {
    LLOG(VERBOSE) << "ulv: output is empty, init output image first. ";
    return -1;
  }
  // The kernels read lens block k of the maps at rows k H to (k + 1) H.
  const bool mapsFit = fisheye2SphereMap_.type() == CV_32FC2 && fisheye2SphereMap_.rows >= N * H &&
                       fisheye2SphereMap_.cols >= W && alpha_.type() == CV_32FC1 && alpha_.rows >= N * H &&
                       alpha_.cols >= W && sphereMap_.rows >= H && sphereMap_.cols >= W;
  if (rotationRefused_ || !mapsFit) {
    LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blend" << "wrong input!";
    return -1;
  }
  // The kernels read the lens images as the output's element type.
  for (int k = 0; k < N; ++k) {
    if (lenses[k].empty() || lenses[k].type() != output.type()) {
      LLOG(VERBOSE) << "ulv: lens image " << k << " is empty or not of the output's type";
      return -1;
    }
  }
  // A negative plane, or one beyond the logo list, simply blends without a logo; the empty Mats
  // stand for that.
  const bool hasLogo = plane >= 0 && static_cast<size_t>(plane) < logoImages_.size();
  const cv::Mat logo = hasLogo ? logoImages_[plane] : cv::Mat();
  const cv::Mat logoAlpha = hasLogo ? logoAlphas_[plane] : cv::Mat();
  const bool adjusting = colorAdjustEnabled_ && colorAdjustMode_ == 0 && colorAdjustment_;
  // Runs before the seam finder, so the seams are searched on the adjusted images. The gain image
  // used further down is also fetched after this call.
  if (adjusting) colorAdjustment_->apply(lenses);
  // The seams are cut on colour lens images.
  if (useSeamFinder_ && seamFinder_ && lenses[0].type() == CV_8UC3) seamFinder_->findSeams(lenses);
  if (projectionType_ == 1) {
    return alphaCubeBlendLogo(lenses, output, fisheye2SphereMap_, alpha_, lensMask_, sphereMap_,
                              rotation_, logo, logoAlpha, W, H, N);
  }
  // A set-up without a kernel writes nothing, and says so: an untouched
  // output is no blend.
  if (projectionType_ != 0) return refuseUndrawableSetUp();
  const int type0 = lensTypes_.empty() ? -1 : lensTypes_[0];
  // Tested before colorAdjustEnabled_, so for this lens type the gain maps from init are used even
  // when the adjustment is switched on.
  if (type0 == 27 && blenderType_ == BGR_CPU && !lensGainMaps_.empty()) {
    return alphaBlendLogo(lenses, output, fisheye2SphereMap_, alpha_, lensGainMaps_, lensMask_,
                          sphereMap_, rotation_, logo, logoAlpha, W, H, N);
  } else if (colorAdjustEnabled_) {
    if (colorAdjustMode_ == 0 && colorAdjustment_) {
      cv::Mat gains;
      colorAdjustment_->getGainImage(gains);
      return alphaBlendLogo(lenses, output, fisheye2SphereMap_, alpha_, gains, lensMask_, sphereMap_,
                            rotation_, logo, logoAlpha, W, H, N);
    } else if (colorAdjustMode_ == 4) {
      // Mode 4 computes no gains itself: it relies on the map given through setColorGainMap and
      // refuses the plane when that does not cover the lens blocks.
      if (!gainMapCoversLenses()) return refuseGainMap();
      return alphaBlendWithMLP(lenses, output, fisheye2SphereMap_, alpha_, lensMask_, colorGainMap_,
                               sphereMap_, rotation_, W, H, N);
    } else if (colorAdjustMode_ == 5) {
      // Raw frames: the gains come from the raw colour adjustment, made at the
      // first blend after the raw parameters are known. Without one the blend
      // is refused, as for any other unsupported mode.
      if (!rawColorAdjustment_) initColorAdjustment();
      if (rawColorAdjustment_) {
        rawColorAdjustment_->calcGainMap(lenses, colorGainMap_);
        // Checked after calcGainMap, since the map to be sampled is the one just computed from
        // this frame.
        if (!gainMapCoversLenses()) return refuseGainMap();
        return alphaBlendWithColorGain(lenses, output, fisheye2SphereMap_, alpha_, lensMask_,
                                       colorGainMap_, sphereMap_, rotation_, W, H, N);
      }
    }
    return refuseUndrawableSetUp();
  } else if (blendType_ == 0 && useFisheyeAlpha_ &&
             fisheyeAlphas_.size() >= static_cast<size_t>(N)) {
    return alphaBlendWithFishAlpha(lenses, output, fisheye2SphereMap_, fisheyeAlphas_,
                                   fishAlphaLensMask_, sphereMap_, rotation_, W, H, N);
  } else if (blendType_ == 0 && useFisheyeMask_ && fisheyeMasks_.size() >= static_cast<size_t>(N)) {
    return alphaBlendWithFishmask(lenses, output, fisheye2SphereMap_, alpha_, lensMask_, sphereMap_,
                                  rotation_, W, H, N);
  } else if (blendType_ == 0) {
    return alphaBlend(lenses, output, fisheye2SphereMap_, alpha_, lensMask_, sphereMap_, rotation_, W,
                      H, N);
  } else if (blendType_ == 7 || blendType_ == 9) {
    // Planes after the first are filled with 128 on blenders other than BGR_CPU; plane 0, and
    // every BGR_CPU plane, is filled with 0.
    const int fill = plane > 0 && blenderType_ != BGR_CPU ? 128 : 0;
    return alphaBlend3d_PanoLeftRight(lenses, output, panoWeightMap_, fisheye2SphereMap_, sphereMap_,
                                      rotation_, W, H, N, fill, blendType_);
  }
  return refuseUndrawableSetUp();
}

// Takes one image per lens, or one list of planes per lens, where entry j of both lists and of the
// output belong together. Success is reported as the value of cancel_, so a cancelled run does not
// pass as a finished one.
int32_t TemplateBlenderImpl::blendImage(cv::InputArray lens0, cv::InputArray lens1,
                                        cv::OutputArray out) {
  // After cancel the kernels leave their rows as they were: -1, as for the
  // single-input form.
  if (lens0.kind() == cv::_InputArray::MAT) {
    std::vector<cv::Mat> pair = {lens0.getMat(), lens1.getMat()};
    return blend(pair, out, 0) == 0 ? cancel_.load() : -1;
  }
  if (lens0.kind() == cv::_InputArray::STD_VECTOR_MAT &&
      lens1.kind() == cv::_InputArray::STD_VECTOR_MAT &&
      out.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    std::vector<cv::Mat> a, b, planes;
    lens0.getMatVector(a);
    lens1.getMatVector(b);
    out.getMatVector(planes);
    if (a.empty() || a.size() != b.size() || a.size() != planes.size()) return -1;
    int32_t result = 0;
    // A failed plane does not stop the loop: if plane 0 is refused, plane 1 is still blended, and
    // the call answers -1.
    for (size_t j = 0; j < a.size(); ++j) {
      std::vector<cv::Mat> pair = {a[j], b[j]};
      if (blend(pair, planes[j], static_cast<int32_t>(j)) != 0) result = -1;
    }
    return result != 0 ? result : cancel_.load();
  }
  LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blendImage" << "wrong input!";
  return -1;
}

// Here a list means planes, each a frame holding both lenses, unlike in blend, where a list means
// one image per lens. Passing the whole list on to blend would mix the two up.
int32_t TemplateBlenderImpl::blendImage(cv::InputArray in, cv::OutputArray out) {
  if (in.kind() == cv::_InputArray::MAT) {
    if (blend(in, out, 0) != 0) return -1;
  } else if (in.kind() == cv::_InputArray::STD_VECTOR_MAT &&
             out.kind() == cv::_InputArray::STD_VECTOR_MAT) {
    std::vector<cv::Mat> inputs, planes;
    in.getMatVector(inputs);
    out.getMatVector(planes);
    if (inputs.empty() || inputs.size() != planes.size()) return -1;
    int32_t result = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Each entry reaches blend as a single Mat, which lensList then hands to both lenses. The
      // index doubles as the plane number that selects the logo and the fill value.
      if (blend(inputs[i], planes[i], static_cast<int32_t>(i)) != 0) result = -1;
    }
    if (result != 0) return result;
  } else {
    LLOG(INFO) << "cvn::stitcher::TemplateBlenderImpl::blendImage" << "wrong input!";
    return -1;
  }
  return cancel_.load();
}

}  // namespace cvn::stitcher
