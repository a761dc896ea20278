// The CPU seamless blender: an embedded template blender renders the output;
// init builds, from the lens offset, the seam geometry around the seam
// circle (the belt). Per frame the seam update resamples both lenses into the
// belt, measures their displacement there (block-matching dynamic stitcher in
// seam mode 4, dense optical flow in mode 5) and bends each lens's map inside
// the blend band. The template road (other seam modes) builds no estimator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "DynamicStitcher/dynamic_stitcher.h"
#include "SeamlessBlender/BlenderBase/dynamic_belt_image.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_base.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "flow_stitch/optical_flow.h"

namespace cvn::stitcher {

class SeamlessBlenderImpl : public SeamlessBlenderBase {
 public:
  SeamlessBlenderImpl() = default;
  ~SeamlessBlenderImpl() override = default;

  ulv::aError init(const std::string& offsetText) override;
  void resetOpticalFlow() override;
  ulv::aError initDynamicStitcher(int mode, int refreshInterval, std::string debugPath,
                                  bool useStitchRows, bool stitcherFlagB, bool stitcherFlagD,
                                  bool blurBelts, int blockRows, int blockCols) override;
  void resetDynamicStitcher() override;
  void setBeltImgAccuracyLevel(int level) override { beltImgAccuracyLevel_ = level; }
  // The template blender's one-way cancellation (its atomic state set to
  // -1); nothing before init has made a template blender.
  void resetTemplateState() override;
  void setFisheye2SphereMap(cv::InputArray map) override;
  void setFisheye2SphereMapForGlideLock(cv::InputArray map) override;
  void setTemplateAlpha(cv::InputArray alphas) override;
  void setSmallestBlendAngle(float degrees) override { smallestBlendAngle_ = degrees; }
  void setColorGainMap(cv::Mat map) override;
  void setLogoImage(cv::InputArray logo) override;
  void setTemplateImage(cv::InputArray image) override;
  int blendImageWithNotSetImage(cv::InputArray image, cv::OutputArray out) override;
  int blendImage(cv::InputArray left, cv::InputArray right, cv::OutputArray out,
                 bool isFrame) override;
  int blendImage(cv::InputArray image, cv::OutputArray out, bool isFrame) override;
  int blendImage(cv::InputArray image, cv::OutputArray out) override;
  int blendFrame(cv::InputArray left, cv::InputArray right, cv::OutputArray out) override;
  int blendFrame(cv::InputArray image, cv::OutputArray out) override;
  int setImage(cv::InputArray left, cv::InputArray right, bool isFrame) override;
  int setImage(cv::InputArray image, bool isFrame) override;
  int setImage(cv::InputArray image) override { return setImage(image, false); }
  int setFrame(const std::vector<cv::cuda::GpuMat>& frames) override;
  int setFrame(std::vector<cv::_InputArray> images) override;
  int setFrame(cv::InputArray left, cv::InputArray right) override {
    return setImage(left, right, true);
  }
  int setFrame(cv::InputArray image) override { return setImage(image, true); }
  int blendImageAI(cv::InputArray a, cv::InputArray b, cv::InputArray c,
                   cv::OutputArray out) override;
  void getLeftAlpha(cv::OutputArray out) override { out.assign(leftAlpha_); }
  void getRightAlpha(cv::OutputArray out) override { out.assign(rightAlpha_); }
  void getLeftMap(cv::OutputArray out, int mode) override;
  void getLeftMap(cv::OutputArray out) override;
  void getRightMap(cv::OutputArray out, int mode) override;
  void getRightMap(cv::OutputArray out) override;
  void getFish2SphereMap(cv::OutputArray out) override { out.assign(fish2SphereMap_); }
  void getLeftTemplateAlpha(cv::OutputArray out, int mode) override;
  void getRightTemplateAlpha(cv::OutputArray out, int mode) override;
  int getAlphaIndex() override { return alphaIndex_; }
  void getSphere2LineMap(cv::OutputArray out0, cv::OutputArray out1) override;
  void getLine2SphereMap(cv::OutputArray out) override { out.assign(line2SphereMap_); }
  void getFlow(cv::OutputArray out0, cv::OutputArray out1) override;
  void getBeltImages(cv::OutputArray outLeft, cv::OutputArray outRight) override;
  void calcFisheyeLuminaceCompensateAlpha(cv::OutputArray out, int width, int height) override;
  void calcFisheyeColorAdjustMap(cv::OutputArray out, int width, int height) override;
  void calcFisheyeAlphav(std::vector<cv::Mat>& alphas, cv::Mat& lensMask, int width,
                         int height) override;
  // The masks of both lenses, into a vector of matrices (another kind gets none).
  void calcFisheyeMaskv(cv::OutputArray masks, int width, int height, float value,
                        float angle) override;
  void createTemplateBlender() override;

  // The per-frame seam update: belts, seam flows, bent lens maps.
  ulv::aError updateSeamMap(cv::InputArray images, cv::Mat& map, bool temporal);
  void warpLensMaps(cv::Mat& map);
  // Bends one lens's block of the map where 0 < alpha < 1: the lens samples
  // its belt map (1 - alpha) of the way along the flow.
  static void warpLensMap(const cv::Mat& beltMap, const cv::Mat& flow, const cv::Mat& alpha,
                          const cv::Mat& line2SphereMap, cv::Mat& lensMap);
  // The incremental belt: its layout from the seam estimator's block rows,
  // and per frame the belt rectangles to resample, handed to the estimator.
  void initBeltImage();
  void updateBeltRects(std::vector<cv::Rect>& rects);
  // Makes a flow continuous across the belt's -180/+180 degree wrap.
  void blendFlowAcrossWrap(cv::Mat& flow, float bandDegrees) const;

  // Intensity equalisation of the belts: per reduced belt row, the
  // rectangles whose interquartile mean stands for the row.
  void buildIntensityGrids(const cv::Mat& mask, std::vector<std::vector<cv::Rect>>& grids) const;
  static float calcRectMeanVal(const cv::Mat& image, const std::vector<cv::Rect>& rects);
  // The belt darker on average is corrected row by row towards the other.
  void adjustIntensityOfInputImage(cv::Mat& belt0, cv::Mat& belt1,
                                   const std::vector<std::vector<cv::Rect>>& grids) const;
  // The alpha-pair check: the transition-edge column of a belt row, and
  // whether this frame's seam flow moved past the limits there.
  void prepareAlphaCheck(int row, int& column, int& columnFromRight, float& scale) const;
  bool checkAlphaIndex() const;

  // Seam geometry (built by init).
  void initSeamMaps();
  void calcLensAlpha(cv::Mat& alpha, int lens) const;
  void calcLeftSphere2LineMap(cv::Mat& map, int lens) const;
  void calcRightSphere2LineMap(cv::Mat& map, int lens) const;
  void calcLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int lens) const;
  // The same inverse for the right belt; the blender itself uses the left one only.
  void calcRightLine2SphereMap(cv::Mat& map, const cv::Mat& alpha, int lens) const;
  static void composeBeltMaps(const cv::Mat& leftLensMap, const cv::Mat& rightLensMap,
                              const cv::Mat& sphere2Line0, const cv::Mat& sphere2Line1,
                              cv::Mat& out0, cv::Mat& out1);
  static void cutBeltMapsAtJump(cv::Mat& map0, cv::Mat& map1);
  bool isNarrowBeltLens() const;
  // The belt row ranges the block matching searches, clipped to the belt.
  void calcStitchRowRanges(std::vector<std::pair<int, int>>& ranges) const;
  void createOpticalFlow();
  // (belt map 0, belt map 1) to the two 8-bit valid-pixel masks of the belts,
  // with the cut-outs of the lens type and set-up.
  void calcBeltMasks(const cv::Mat& map0, const cv::Mat& map1, std::vector<cv::Mat>& masks,
                     bool combine, bool erode);
  // 255 where a belt map holds no position, without cut-outs or erosion.
  void calcBeltBlankingMasks(const cv::Mat& map0, const cv::Mat& map1,
                             std::vector<cv::Mat>& masks) const;
  void calcColdshoeRowBands(std::vector<std::pair<int, int>>& bands) const;
  void calcCustomSeamRowBands(std::vector<std::pair<int, int>>& bands) const;
  void getFisheye2LineMap();
  // Takes a new fisheye-to-sphere map into fish2SphereMap_ (side by side for
  // the glide lock when the lenses share a frame): a CV_32FC2 map of finite
  // values holding both lens blocks. Any other is refused with a log line and
  // leaves the template blender without a map, so the blends answer -1 until
  // a valid one is set; so is every map before init.
  bool takeFisheye2SphereMap(cv::InputArray map, bool glideLock);

  // Belt remaps through a map with the chosen samplers of the family; a
  // pixel whose map point is not positive gets the fill byte(s).
  void remapWithSampler(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, const uchar* fill,
                        int mapVariant, int mapGroup, int pixelVariant, int pixelGroup) const;
  void remapRectsWithSampler(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                             const std::vector<cv::Rect>& rects, const uchar* fill,
                             int mapVariant, int mapGroup, int pixelVariant,
                             int pixelGroup) const;
  void remapColorWithSampler(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map,
                             const uchar* fill, int mapVariant, int mapGroup, int pixelVariant,
                             int pixelGroup) const;
  // Clears belt-mask pixels, in the row ranges, whose fisheye position lies
  // outside the lens's fisheye mask.
  void projectFisheyeMasksToBelt(std::vector<cv::Mat>& masks,
                                 const std::vector<std::pair<int, int>>& rowRanges, float value);
  void calcBeltVisibility(std::vector<cv::Mat>& masks, int width, int height);
  void getBeltImages(cv::InputArray left, cv::InputArray right, cv::OutputArray outLeft,
                     cv::OutputArray outRight) override;

  int32_t alphaIndex_ = 0;
  float smallestBlendAngle_ = 2.0f;
  cv::Mat sphereMap_;
  cv::Mat line2SphereMap_;
  cv::Mat fisheye2LineMaps_[2];
  cv::Mat sphere2LineMaps_[2];
  cv::Mat beltImages_[2];
  cv::Mat hiResBeltImages_[2];
  cv::Mat flows_[2];
  std::vector<cv::Rect> lensMapRects_;
  std::shared_ptr<ulv::of::OpticalFlow> opticalFlow_;
  cvn::DynamicSticher dynamicStitcher_;
  bool dynamicStitcherReady_ = false;
  std::shared_ptr<TemplateBlenderImpl> templateBlender_;
  cv::Mat fish2SphereMap_;
  cv::Mat leftAlpha_, rightAlpha_;
  cv::Mat leftTemplateAlpha_, rightTemplateAlpha_;
  std::vector<cv::Mat> templateAlphaSets_;
  int32_t beltImgAccuracyLevel_ = 0;
  std::vector<cv::Mat> flowMasks_;
  std::shared_ptr<ulv::dynamic_stitcher::DynamicBeltImage> dynamicBeltImage_;
  int32_t alphaCheckColumn_ = 0;
  int32_t alphaCheckColumnFromRight_ = 0;
  float alphaCheckScale_ = 0.0f;
  int32_t alphaCheckLimitA_ = 0, alphaCheckLimitB_ = 0;
  int32_t alphaCheckRowBegin_ = -1, alphaCheckRowEnd_ = -1;
  float intensityGridScale_ = 0.5f;
  std::vector<std::vector<cv::Rect>> intensityStats_;

 protected:
  template <typename Blender>
  void makeTemplateBlender() {
    std::shared_ptr<TemplateBlenderImpl> blender = std::make_shared<Blender>();
    templateBlender_.swap(blender);
  }

 protected:
  // Belts sampled at their high resolution and resized down.
  bool fullResolutionBelts() const {
    return downsampleFlow_ || (beltImgAccuracyLevel_ == 1 && speedLevel_ != 2);
  }
  // The matrix of an image entry's argument: a single matrix, or the first
  // of a vector's; false for any other kind and for a vector of none.
  static bool takeImage(cv::InputArray in, cv::Mat& out);

 private:
  cv::Mat textureReadyMap(int lens, int mode) const;
};

}  // namespace cvn::stitcher
