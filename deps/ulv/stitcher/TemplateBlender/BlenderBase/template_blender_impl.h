// The CPU template blender: builds once, from the lens offset, the sphere
// maps of the stitch (template space, mapWidth_ x mapHeight_: the ray, each
// lens's fisheye position and alpha weight of every template pixel, lenses
// stacked vertically), then blends each output plane through them with the
// kernel its configuration selects.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "TemplateBlender/BlenderBase/template_blender_base.h"

namespace cvn {
class ColorAdjust;
class ColorAdjustment;
class SeamFinder;
}  // namespace cvn

namespace cvn::stitcher {

class ColorAdjustmentRaw;

// v becomes 1 - v in every element of a two-channel float map.
void flipMapV(cv::Mat& map);
// The OR of the mask's four bytes around (x, y), x wrapping, y clamped.
uint8_t lensMaskBitsAt(const cv::Mat& mask, float x, float y);
// 0.5 (2x)^1.2 up to x = 0.5, then its mirror image up to 1.
float easeCurve(float x);

class TemplateBlenderImpl : public TemplateBlenderBase {
 public:
  TemplateBlenderImpl() = default;
  ~TemplateBlenderImpl() override = default;

  ulv::aError init(const std::string& offset) override;
  // The first steps of init: the offset stored, parsed and checked (-10 for
  // one that does not give two complete lenses), then the templates built.
  // The CUDA template blender prepares with them alone.
  ulv::aError prepareFromOffset(const std::string& offset);
  void setColorAdjustEnable(bool enable) override;
  void setRotation(cv::InputArray rotation) override;
  void getLensGainMaps(cv::OutputArray out) override;
  void getLeftLensGainMap(cv::OutputArray out) override;
  void getRightLensGainMap(cv::OutputArray out) override;
  void setAlpha(cv::InputArray alphas) override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForGlideLock(cv::InputArray map) override;
  void setColorGainMap(cv::Mat gainMap) override;
  int32_t blendImage(cv::InputArray lens0, cv::InputArray lens1, cv::OutputArray out) override;
  int32_t blendImage(cv::InputArray in, cv::OutputArray out) override;
  void getLeftAlpha(cv::OutputArray out) override;
  void getRightAlpha(cv::OutputArray out) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out) override;

  // One output plane from the lens images (one frame holding both lenses, or
  // one image per lens); 0, or -1 for an input of neither form, an input the
  // kernels cannot read or a set-up no kernel draws.
  int32_t blend(cv::InputArray images, cv::OutputArray out, int32_t plane);
  void setNadirWidthFactor(float factor) { nadirWidthFactor_ = factor; }
  void getAlphaTemplates(std::vector<cv::Mat>& out) const;
  void getFisheyeMasks(std::vector<cv::Mat>& out) const;
  cv::Mat getSphereMap() const { return sphereMap_; }
  cv::Mat getAlpha() const { return alpha_; }
  cv::Mat getFisheye2SphereMap() const { return fisheye2SphereMap_; }
  void selectTemplate(int32_t index);
  // The seamless blender's per-frame choice of the alpha pair.
  void setAlphaIndex(int32_t index) { selectTemplate(index); }
  void setLogoImagesWithAlpha(const std::vector<cv::_InputArray>& images,
                              const std::vector<cv::_InputArray>& alphas);
  void setLogoImages(const std::vector<cv::_InputArray>& images);

  // AI seam blending: inside the seam zone the external seam image, elsewhere
  // one lens's pixel (no alpha blending). The seamless blender hands over its
  // belt coordinate per sphere pixel as the lookup map, its transition band as
  // the zone and the belt's angular span as the range (shared headers).
  void setAiAngleRange(float minimum, float maximum) {
    aiRangeMin_ = minimum;
    aiRangeMax_ = maximum;
  }
  void setAiLookupMap(cv::InputArray map) { aiLookupMap_ = map.getMat(); }
  void setAiZoneMask(cv::InputArray mask) { aiZoneMask_ = mask.getMat(); }
  // 0, or -1 (and nothing written) for inputs or outputs it cannot read or
  // write, or before init.
  int32_t blendImageAI(cv::InputArray lens0, cv::InputArray lens1, cv::InputArray ai,
                       cv::OutputArray out);
  int32_t blendImageAIPlane(cv::InputArray lenses, cv::InputArray ai, cv::OutputArray out);
  void copyAiPixels(const cv::Mat& ai, cv::Mat& out, cv::Mat& mark) const;
  void copyLensPixels(const std::vector<cv::Mat>& lenses, const cv::Mat& mark, cv::Mat& out) const;

  // Template maps from the lens offset.
  void rebuildTemplates(int blendType);
  void prepareTemplateMaps(int blendType);
  void updateTemplateAlpha(int blendType, float width);
  void splitFisheyeMap();
  void calcTemplateAlpha(cv::Mat& out, const cv::Mat& rotation, float width, int lensIndex,
                         bool keepLowerWidth, bool typeNarrowing);
  void calcZonedTemplateAlpha(cv::Mat& out, const cv::Mat& rotation, float width, float zoneWidth,
                              float lower0, float upper0, float lower1, float upper1,
                              int lensIndex, bool zoneOnly);
  void calcLensMask(const std::vector<cv::Mat>& alphas, cv::Mat& mask);
  // Lens 0's share of the lens weights (alpha times fisheye mask) on a
  // cols x rows grid of the stacked positions and weights; returns 0.
  int calcNormalizedLeftAlpha(const cv::Mat& positions, const cv::Mat& weights, cv::Mat& out,
                              int cols, int rows, int lensCount);

  // Blend kernels; each returns 0, or -1 when it writes nothing (an output
  // type it has no worker for, look-up tables short of 256 entries).
  int alphaBlend(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                 const cv::Mat& templateAlpha, const cv::Mat& lensMask, const cv::Mat& sphereMap,
                 const cv::Mat& rotation, int W, int H, int N);
  int alphaBlend(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                 const cv::Mat& templateAlpha, const cv::Mat& lensMask,
                 const std::vector<cv::Vec3b>& lut0, const std::vector<cv::Vec3b>& lut1,
                 const cv::Mat& sphereMap, const cv::Mat& rotation, int W, int H, int N);
  int alphaBlendWithMLP(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                        const cv::Mat& templateAlpha, const cv::Mat& lensMask,
                        const cv::Mat& colorGainMap, const cv::Mat& sphereMap,
                        const cv::Mat& rotation, int W, int H, int N);
  int alphaBlendWithColorGain(std::vector<cv::Mat>& images, cv::Mat& out,
                              const cv::Mat& fisheyeMap, const cv::Mat& templateAlpha,
                              const cv::Mat& lensMask, const cv::Mat& colorGainMap,
                              const cv::Mat& sphereMap, const cv::Mat& rotation, int W, int H,
                              int N);
  int alphaBlendLogo(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                     const cv::Mat& templateAlpha, const cv::Mat& colorGainMap,
                     const cv::Mat& lensMask, const cv::Mat& sphereMap, const cv::Mat& rotation,
                     const cv::Mat& logo, const cv::Mat& logoAlpha, int W, int H, int N);
  int alphaCubeBlendLogo(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                         const cv::Mat& templateAlpha, const cv::Mat& lensMask,
                         const cv::Mat& sphereMap, const cv::Mat& rotation, const cv::Mat& logo,
                         const cv::Mat& logoAlpha, int W, int H, int N);
  // Stereo 360: lens 0's sphere image in the upper half of the output and
  // lens 1's in the lower half (layout 4 swaps them), each unblended. No
  // setting selects it.
  int alphaBlend3d(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                   const cv::Mat& alphaMap, const cv::Mat& lensMask, const cv::Mat& sphereMap,
                   const cv::Mat& rotation, int W, int H, int N, int layout);
  int alphaBlend3d_PanoLeftRight(std::vector<cv::Mat>& images, cv::Mat& out,
                                 const cv::Mat& weightMap, const cv::Mat& fisheyeMap,
                                 const cv::Mat& sphereMap, const cv::Mat& rotation, int W, int H,
                                 int N, int fill, int layout);
  int alphaBlendWithFishmask(std::vector<cv::Mat>& images, cv::Mat& out, const cv::Mat& fisheyeMap,
                             const cv::Mat& templateAlpha, const cv::Mat& lensMask,
                             const cv::Mat& sphereMap, const cv::Mat& rotation, int W, int H,
                             int N);

  // Luminance compensation: a gain map laid out like the dual-fisheye frame
  // that brightens the outer ring of each circle (lens types 27, 39, 52).
  void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray alpha, int32_t width, int32_t height,
                                          bool edgeBoost) override;
  virtual void compensateFisheyeEdgeIntensity(std::vector<cv::Mat>& images);
  // Builds the colour adjustment between the lenses.
  virtual void initColorAdjustment();
  void prepareLuminanceCanvas(cv::Mat& out, cv::Mat& left, cv::Mat& right, std::vector<float>& cx,
                              std::vector<float>& cy, std::vector<float>& r, int width,
                              int height) const;
  static void applyRadialGainCurve(const std::vector<float>& table, cv::Mat& square, int steps,
                                   float cx, float cy, float r);
  void calcLuminanceAlphaDualCurve(cv::Mat& alpha, int width, int height, bool edgeBoost);
  void calcLuminanceAlphaSingleCurve(cv::Mat& alpha, int width, int height, bool edgeBoost);
  void calcLuminanceAlphaFromGainMaps(cv::Mat& alpha, int width, int height);

  // Fisheye alphas: the template alphas resampled into each lens's fisheye
  // space, with the lens bits their kernel uses.
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int32_t width,
                         int32_t height) override;
  // Per point of a width x height grid over lens k's half of the frame, its
  // template position, or (-1, -1) outside the circle or the field of view.
  void calcSpherePositionMap(cv::Mat& map, float fov, int width, int height, int k) const;
  void warpTemplateToFisheye(const cv::Mat& alpha, const cv::Mat& positions, cv::Mat& out,
                             int width, int height) const;
  int alphaBlendWithFishAlpha(std::vector<cv::Mat>& images, cv::Mat& out,
                              const cv::Mat& fisheyeMap, const std::vector<cv::Mat>& fisheyeAlphas,
                              const cv::Mat& lensMask, const cv::Mat& sphereMap,
                              const cv::Mat& rotation, int W, int H, int N);

  // Fisheye masks: per lens a CV_32FC1 weight, 0 outside the usable circle
  // (cut back by lens type) rising to 1 a few pixels inside it.
  void calcFisheyeMaskv(std::vector<cv::Mat>& masks, int32_t width, int32_t height, float shrink,
                        float halfAngle) override;
  void calcCircleFisheyeMasks(std::vector<cv::Mat>& masks, int width, int height, float angle,
                              float shrink);
  void calcSideCutFisheyeMasks(std::vector<cv::Mat>& masks, int width, int height, float angle,
                               float shrink);
  void calcTopCutFisheyeMasks(std::vector<cv::Mat>& masks, int width, int height, float angle,
                              float shrink);
  void calcBottomCutFisheyeMasksAlt(std::vector<cv::Mat>& masks, int width, int height,
                                    float angle, float shrink);
  void calcBottomCutFisheyeMasks(std::vector<cv::Mat>& masks, int width, int height, float angle,
                                 float shrink, bool narrowFront);
  // `table`: (direction, half-angle) pairs in degrees; `slopes`: the slope
  // of each of its segments.
  void cutFisheyeMaskSide(cv::Mat& mask, const std::vector<cv::Vec2f>& table,
                          const std::vector<float>& slopes, int k, float angle, int firstRow,
                          int endRow, bool leftHalf) const;
  void cutFisheyeMaskColdshoe(std::vector<cv::Mat>& masks, int width, int height, float angle,
                              bool below, float shrink) const;
  void cutRotatedFisheyeMask(cv::Mat& mask, const std::vector<cv::Vec2f>& table,
                             const std::vector<float>& slopes, float a, float b, int sourceHeight,
                             int k, float angle, int firstRow, int endRow) const;

  // Both lenses' images on the sphere (500 x 1000 zeros when out0 is empty),
  // then brought to the template size.
  void remapLensImagesToSphere(std::vector<cv::Mat>& images, cv::Mat& out0, cv::Mat& out1);
  // panoWeightMap_: 1 over the central half of the columns where the ray lies
  // within 72 degrees of -x, easing to 0 at 90; 0 elsewhere.
  void buildPanoWeightMap();
  // u becomes 0.5 - u over the template's rows and columns of the map.
  void mirrorFisheyeMapU(cv::Mat& map) const;
  // The lens bits of lensMask_ around a template point.
  uint8_t lensMaskBitsAt(float x, float y) const;
  // nadirWidthFactor_: 0 for bullet time or a zero nadir width, else 1.
  void updateNadirWidthFactor();
  // A template point turned by rotation_, in place.
  void rotateSpherePoint(float& x, float& y) const;
  // angleMap_ at (x, y), x wrapping: past the last column it blends with
  // column 0, whose angle (channel 1) is taken a full turn back.
  cv::Vec2f& sampleAngleMap(cv::Vec2f& out, const float& x, const float& y) const;
  // Whether lens 0's type has special cases in the template builder and the
  // kernels (never when they are switched off); types 16 and 62 also drop
  // the running minimum of the half blend width.
  bool hasLensTypeRules();
  // Receives, once set, the text of every exception that ends an init.
  static void setExceptionReporter(std::function<void(const std::string&)> reporter);

  float nadirWidthFactor_ = 1.0f;
  std::vector<cv::Mat> logoImages_;
  std::vector<cv::Mat> logoAlphas_;
  cv::Mat rotation_;
  // Set by a rotation that is not 3 x 3 CV_32F of finite values: the blends
  // answer -1 until a valid (or empty) rotation replaces it.
  bool rotationRefused_ = false;
  cv::Mat sphereMap_;
  // Per template pixel two values, the second an angle in radians; read by
  // sampleAngleMap only.
  cv::Mat angleMap_;
  cv::Mat lensMask_;
  cv::Mat fishAlphaLensMask_;
  cv::Mat alpha_;
  int32_t templateIndex_ = 0;
  std::vector<cv::Mat> alphaTemplates_;
  std::vector<cv::Mat> lensMaskTemplates_;
  cv::Mat leftAlpha_, rightAlpha_;
  cv::Mat fisheye2SphereMap_;
  cv::Mat smallFisheyeToSphereMaps_;
  std::vector<cv::Rect> lensRects_;
  std::shared_ptr<cvn::SeamFinder> seamFinder_;
  std::shared_ptr<cvn::ColorAdjustment> colorAdjustment_;
  // Colour adjustment of raw frames (mode 5); only the raw blender makes one.
  std::shared_ptr<ColorAdjustmentRaw> rawColorAdjustment_;
  std::shared_ptr<cvn::ColorAdjust> colorAdjust_;
  cv::Mat lensGainMaps_;
  cv::Mat colorGainMap_;
  cv::Mat panoWeightMap_;
  std::vector<cv::Mat> fisheyeMasks_;
  std::vector<cv::Mat> fisheyeAlphas_;
  cv::Mat aiLookupMap_;
  cv::Mat aiZoneMask_;
  float aiRangeMin_ = -200.0f, aiRangeMax_ = 200.0f;

 private:
  // Keeps a CV_32FC2 map of finite values; any other leaves none.
  bool takeFisheye2SphereMap(cv::InputArray map);
  // The lens blocks of a stacked template map, one view per lens rectangle.
  std::vector<cv::Mat> lensViews(const cv::Mat& stacked, size_t count) const;
  // The answer of a blend whose projection, blend type or colour adjustment
  // has no kernel: logged, -1.
  int32_t refuseUndrawableSetUp() const;
  // Whether the colour gain map holds a CV_32FC3 block for every lens, and
  // the refusal of a gain blend whose map does not.
  bool gainMapCoversLenses() const;
  int32_t refuseGainMap() const;
};

}  // namespace cvn::stitcher
