// The block-matching dynamic stitcher's set-up on the belt maps, in the
// dynamic stitcher's own terms.
#include <cmath>

#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

bool isOneOf(int t, std::initializer_list<int> set) {
  for (int v : set) {
    if (v == t) return true;
  }
  return false;
}

ulv::aError status(int32_t code) {
  ulv::aError e(code, std::string());
  e.module = "ulv";
  return e;
}

}  // namespace

// Needs the belt maps and mapROI_ that initSeamMaps prepares. It returns -5 when a belt map is
// missing or lens 0's map holds no x position, -10 when the stitcher refuses the belt, and 0 once
// the ready flag is set, without which updateSeamMap refuses mode 4.
ulv::aError SeamlessBlenderImpl::initDynamicStitcher(int mode, int refreshInterval,
                                                      std::string debugPath, bool useStitchRows,
                                                      bool stitcherFlagB, bool stitcherFlagD,
                                                      bool blurBelts, int blockRows,
                                                      int blockCols) {
  if (fisheye2LineMaps_[0].empty() || fisheye2LineMaps_[1].empty()) return status(-5);
  cv::Mat x;
  cv::extractChannel(fisheye2LineMaps_[0], x, 0);
  if (cv::countNonZero(x) == 0) return status(-5);
  cvn::DynamicSticher& s = dynamicStitcher_;
  const int t = lensTypes_.empty() ? -1 : lensTypes_[0];
  const bool narrowLens = isOneOf(t, {33, 38, 39, 40});
  // These lens types override the caller's column count.
  if (isOneOf(t, {17, 24, 40, 42, 43, 52, 78, 83, 86, 87})) blockCols = 3;
  // Degrees covered by one belt row. Dividing an angle by d turns it into belt pixels, which is
  // how the lens limits below follow the belt's resolution.
  const float d = (beltEndAngle_ - beltStartAngle_) / static_cast<float>(fisheye2LineMaps_[0].rows);
  s.setLensType(t);
  if (t == 33) {
    // The band starts 4.44 degrees right of the centre column and runs to the belt's right edge;
    // adding 0.5 rounds to the nearest pixel. With d = 0.5 and a width of 100, a = int(50 + 8.88 +
    // 0.5) = 59.
    const int a = static_cast<int>(mapROI_.width * 0.5f + 4.44f / d + 0.5f);
    const int r0 = static_cast<int>((59.0f - beltStartAngle_) / d + 0.5f);
    const int r1 = static_cast<int>(74.0f / d + 0.5f);
    s.setLensBand(cv::Rect(a, r0, mapROI_.width - a, r1));
  }
  int hiResW = -1, hiResH = -1;
  // The high-resolution size shrinks by the same share as mapROI_ does from the full belt. Both
  // sizes stay -1 when flow isn't downsampled.
  if (downsampleFlow_) {
    hiResW = static_cast<int>(hiResBeltWidth_ * (static_cast<float>(mapROI_.width) / beltWidth_));
    hiResH = static_cast<int>(hiResBeltHeight_ * (static_cast<float>(mapROI_.height) / beltHeight_));
  }
  s.setOption(bulletTimeOptimize_ ? 1 : 0);
  // A belt the lens offset leaves too small for the blocks is refused.
  if (!s.init(fisheye2LineMaps_[0](mapROI_), fisheye2LineMaps_[1](mapROI_), mode,
              refreshInterval, debugPath, narrowLens, stitcherFlagB, stitcherFlagD, blurBelts,
              mapROI_.width, mapROI_.height, hiResW, hiResH, blockRows, blockCols, d)) {
    LLOG(WARNING) << "ulv: belt too small for the dynamic stitcher";
    return status(-10);
  }
  if (useStitchRows && !drone_) {
    std::vector<std::pair<int, int>> ranges;
    calcStitchRowRanges(ranges);
    s.setExcludedRanges(ranges);
  }
  if (t == 33 && width_ < 150) s.setFlowColumnRange(0.33333334f, 0.6666667f);
  if (isOneOf(t, {17, 24, 38, 39, 40})) s.setMinSegmentRows(4);
  if (t == 17 || t == 78) s.setDirectionThreshold(0.997f);
  // Rescales motion limits given in pixels of 0.37037036 degrees to this belt. If d is half of
  // that, k is 2 and a limit of 28 becomes 56 pixels, the same angle.
  const float k = 0.37037036f / d;
  if (isOneOf(t, {19, 27, 41, 42})) {
    s.setDefaultRowMaxMotion(28.0f * k);
    s.setDirectionThreshold(0.99f);
    // Ten degrees off the seam's normal, as the stitcher's angles are in
    // degrees: std::tan reads radians.
    const float slope = std::tan(10.0f * static_cast<float>(M_PI) / 180.0f);
    s.setRowMaxSlope({{4, slope}, {5, slope}, {6, slope}, {7, slope},
                      {54, slope}, {55, slope}, {56, slope}, {57, slope}});
    s.setRowMaxMotion({{4, 7 * k}, {5, 7 * k}, {6, 8 * k}, {7, 8 * k},
                       {54, 8 * k}, {55, 7 * k}, {56, 7 * k}, {57, 7 * k}});
    s.setTextureCheck(true, 25.0f * k);
  }
  if (t == 64) s.setDefaultRowMaxMotion(30.0f * k);
  // This comes after the other lens cases, so its values win where both apply: lens type 64 with
  // fishMaskVariant_ ends with 28 * k instead of 30 * k.
  if (t == 71 || t == 77 || fishMaskVariant_) {
    s.setDefaultRowMaxMotion((t == 77 ? 25.0f : 28.0f) * k);
    s.setDirectionThreshold(0.99f);
  }
  dynamicStitcherReady_ = true;
  return status(0);
}

void SeamlessBlenderImpl::resetDynamicStitcher() { dynamicStitcher_.reset(); }

}  // namespace cvn::stitcher
