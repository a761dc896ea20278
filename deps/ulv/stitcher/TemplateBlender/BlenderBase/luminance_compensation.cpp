// Fisheye luminance compensation: radial gains that undo each lens's fall-off
// toward the rim of its circle, in the layout of the dual-fisheye frame.
#include <algorithm>
#include <cmath>

#include "ColorAdjustment/parallel_rows.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "llog/llog.h"

namespace cvn::stitcher {
namespace {

// Relative luminance at normalised radius i / 100; below 0.98 up to entry 79
// (the gains there are raised to 1 whatever they are).
std::vector<float> table39(int lens) {
  // Index 100 is the circle's rim, so 80 flat entries plus 22 rim values reach index 101, one step
  // past it. The values pass 1 at entry 88 for lens 0 and at entry 89 for the other curve; gains
  // above 1 start just before those entries.
  std::vector<float> t(80, 0.97f);
  const std::vector<float> rim0 = {0.979391f, 0.9813098f, 0.9840078f, 0.9864771f, 0.9888001f,
                                   0.9914706f, 0.9944238f, 0.997186f,  1.000497f,  1.003865f,
                                   1.007041f,  1.010799f,  1.015347f,  1.020314f,  1.025002f,
                                   1.03119f,   1.039267f,  1.047842f,  1.057907f,  1.070737f,
                                   1.08617f,   1.105328f};
  const std::vector<float> rim1 = {0.9777113f, 0.9798359f, 0.9820538f, 0.9838035f, 0.9860704f,
                                   0.9886197f, 0.9908176f, 0.9937512f, 0.996551f,  1.000116f,
                                   1.003658f,  1.006675f,  1.009691f,  1.014471f,  1.020086f,
                                   1.026696f,  1.033823f,  1.042141f,  1.052764f,  1.064192f,
                                   1.07952f,   1.104434f};
  const std::vector<float>& rim = lens == 0 ? rim0 : rim1;
  t.insert(t.end(), rim.begin(), rim.end());
  return t;
}

std::vector<float> table52() {
  // Entries 0 to 67 are exactly 1 and 34 rim values follow, 102 in all, the same length as
  // table39. Some rim values dip below their neighbour, but none falls to 1, which the inward scan
  // in applyRadialGainCurve depends on.
  std::vector<float> t(68, 1.0f);
  const std::vector<float> rim = {
      1.00239f,  1.00585f,  1.003883f, 1.005502f, 1.004636f, 1.006144f, 1.00597f,
      1.007382f, 1.007763f, 1.008087f, 1.009258f, 1.010031f, 1.011644f, 1.012378f,
      1.01436f,  1.013781f, 1.016467f, 1.016342f, 1.019614f, 1.020719f, 1.022446f,
      1.022876f, 1.025986f, 1.027674f, 1.035238f, 1.037966f, 1.049939f, 1.059939f,
      1.069939f, 1.075939f, 1.080939f, 1.085939f, 1.085939f, 1.085939f};
  t.insert(t.end(), rim.begin(), rim.end());
  return t;
}

// Adds a ramp of 0.01 per entry from index 90 outwards: entry 90 gains nothing, entry 100 gains
// 0.10, so 1.085939 at the rim of table52 becomes 1.185939.
void boost(std::vector<float>& t) {
  for (size_t i = 90; i < t.size(); ++i) {
    t[i] = static_cast<float>(static_cast<double>(t[i]) + (static_cast<double>(i) - 90) * 0.01);
  }
}

// The two lenses stand one above the other (a frame twice as high as wide):
// the canvas is then sized from the requested width, else from the height.
bool Stacked(const std::vector<int32_t>& widths, const std::vector<int32_t>& heights) {
  return heights[0] == 2 * widths[0];
}

}  // namespace

void TemplateBlenderImpl::calcFisheyeLuminaceCompensateAlpha(cv::OutputArray alpha, int32_t width,
                                                             int32_t height, bool edgeBoost) {
  if (alpha.kind() != cv::_InputArray::MAT || lensTypes_.empty()) return;
  // The code below indexes both lenses without checking again, and imageHeights_[0] is the divisor
  // of the canvas scale. The early returns leave alpha as it was.
  if (imageWidths_.size() < 2 || imageHeights_.size() < 2 || circleRadius_.size() < 2 ||
      imageHeights_[0] <= 0) {
    return;
  }
  // The canvas takes its size from one of the two requested dimensions (the
  // height for lens type 39 and side-by-side frames, else the width); only
  // that one must leave a canvas to draw on.
  if ((lensTypes_[0] == 39 || !Stacked(imageWidths_, imageHeights_) ? height : width) <= 0) return;
  // Held by reference so that create() in prepareLuminanceCanvas resizes the caller's own matrix.
  // A lens type without a case leaves it unchanged.
  cv::Mat& out = alpha.getMatRef();
  switch (lensTypes_[0]) {
    case 27:
      calcLuminanceAlphaFromGainMaps(out, width, height);
      break;
    case 39:
      calcLuminanceAlphaDualCurve(out, width, height, edgeBoost);
      break;
    case 52:
      calcLuminanceAlphaSingleCurve(out, width, height, edgeBoost);
      break;
    default:
      break;
  }
}

void TemplateBlenderImpl::compensateFisheyeEdgeIntensity(std::vector<cv::Mat>&) {
  LLOG(INFO) << "not supported function:"
             << "cvn::stitcher::TemplateBlenderImpl::compensateFisheyeEdgeIntensity";
}

// Shapes out as two equal squares, one per lens, and fills it with 1. left and right are views
// into out, so gains written to them land in the caller's matrix. One of width and height is
// recomputed from the other, and cx, cy and r come back in the pixels of each lens's own square.
void TemplateBlenderImpl::prepareLuminanceCanvas(cv::Mat& out, cv::Mat& left, cv::Mat& right,
                                                 std::vector<float>& cx, std::vector<float>& cy,
                                                 std::vector<float>& r, int width,
                                                 int height) const {
  const bool stacked = Stacked(imageWidths_, imageHeights_);
  if (stacked) {
    height = 2 * width;
  } else {
    width = 2 * height;
  }
  if (out.dims != 2 || out.type() != CV_32FC1 || out.rows != height || out.cols != width ||
      out.empty()) {
    out.create(height, width, CV_32FC1);
  }
  out.setTo(1.0);
  if (stacked) {
    left = out(cv::Rect(0, 0, width, width));
    right = out(cv::Rect(0, width, width, width));
  } else {
    left = out(cv::Rect(0, 0, height, height));
    right = out(cv::Rect(height, 0, height, height));
  }
  const float s = static_cast<float>(height) / static_cast<float>(imageHeights_[0]);
  // The second centre is given in whole-frame coordinates, so half the frame is taken off along
  // the stacking axis before scaling. A 2000 x 1000 frame on a canvas 500 high has s = 0.5, and a
  // centre x of 1500 becomes (1500 - 1000) * 0.5 = 250, the middle of the right square.
  cx = {s * circleCenterX_[0], stacked ? s * circleCenterX_[1]
                                       : (circleCenterX_[1] - static_cast<float>(imageWidths_[1] / 2)) * s};
  cy = {s * circleCenterY_[0], stacked ? (circleCenterY_[1] - static_cast<float>(imageHeights_[1] / 2)) * s
                                       : s * circleCenterY_[1]};
  r = {s * circleRadius_[0], s * circleRadius_[1]};
}

// Maps a distance of r pixels to table index steps and interpolates between entries. Pixels it
// does not write keep their value, so the square must already hold 1, as prepareLuminanceCanvas
// leaves it. Rows are independent, which lets them run in parallel.
void TemplateBlenderImpl::applyRadialGainCurve(const std::vector<float>& table, cv::Mat& square,
                                               int steps, float cx, float cy, float r) {
  const float scale = static_cast<float>(steps) / r;
  const float top = static_cast<float>(table.size() - 1);
  parallelRows(0, square.rows, [&](int y) {
    float* row = square.ptr<float>(y);
    // Writes the gain at x; true when it came out as 1 (the scan stops).
    auto gainAt = [&](int x) {
      const float dy = static_cast<float>(y) - cy, dx = static_cast<float>(x) - cx;
      const float d = std::sqrt(dy * dy + dx * dx) * scale;
      // Not below the top entry, or not a number (a circle of radius 0).
      if (!(d < top)) return false;
      const int i0 = static_cast<int>(d);
      // The test against top keeps i0 + 1 inside the table. In table52, d = 95.5 mixes entries 95
      // and 96, 1.059939 and 1.069939, into 1.064939.
      float v = (d - i0) * table[i0 + 1] + (i0 + 1 - d) * table[i0];
      v = std::min(1.5f, v);
      // The difference is signed, so values below 1 also count as 1 and the curve never darkens a
      // pixel.
      const bool one = static_cast<double>(v - 1.0f) < 1e-8;
      row[x] = one ? 1.0f : v;
      return one;
    };
    int stop = -1;
    for (int x = 0; x < square.cols; ++x) {
      if (gainAt(x)) {
        stop = x;
        break;
      }
    }
    // No pixel came out as 1, so the first scan has already covered the whole row. Otherwise the
    // second scan comes in from the right edge, and the span between the two stops stays at 1;
    // this holds because the curves do not rise above 1 again closer to the centre.
    if (stop < 0) return;
    for (int x = square.cols - 1; x > stop; --x) {
      if (gainAt(x)) break;
    }
  });
}

void TemplateBlenderImpl::calcLuminanceAlphaDualCurve(cv::Mat& alpha, int width, int height,
                                                      bool edgeBoost) {
  std::vector<float> t0 = table39(0), t1 = table39(1);
  if (edgeBoost) {
    boost(t0);
    boost(t1);
  }
  // Makes height decide the canvas for stacked frames too: height 100 gives width 200, which
  // prepareLuminanceCanvas turns into 200 x 400.
  width = 2 * height;
  cv::Mat left, right;
  std::vector<float> cx, cy, r;
  prepareLuminanceCanvas(alpha, left, right, cx, cy, r, width, height);
  applyRadialGainCurve(t0, left, 100, cx[0], cy[0], r[0]);
  applyRadialGainCurve(t1, right, 100, cx[1], cy[1], r[1]);
}

void TemplateBlenderImpl::calcLuminanceAlphaSingleCurve(cv::Mat& alpha, int width, int height,
                                                        bool edgeBoost) {
  std::vector<float> t = table52();
  if (edgeBoost) boost(t);
  cv::Mat left, right;
  std::vector<float> cx, cy, r;
  prepareLuminanceCanvas(alpha, left, right, cx, cy, r, width, height);
  applyRadialGainCurve(t, left, 100, cx[0], cy[0], r[0]);
  applyRadialGainCurve(t, right, 100, cx[1], cy[1], r[1]);
}

void TemplateBlenderImpl::calcLuminanceAlphaFromGainMaps(cv::Mat& alpha, int width, int height) {
  cv::Mat left, right;
  std::vector<float> cx, cy, r;
  prepareLuminanceCanvas(alpha, left, right, cx, cy, r, width, height);
  // Without the init's gain and position maps the canvas stays at 1.
  if (lensGainMaps_.empty() || smallFisheyeToSphereMaps_.empty() || lensRects_.size() < 2) return;
  const int n = smallFisheyeToSphereMaps_.rows;
  // The map holds lens 0 in its upper half and lens 1 in its lower half; 2 * (n / 2) drops an odd
  // last row so that both halves are equally high.
  warpTemplateToFisheye(lensGainMaps_(lensRects_[0]), smallFisheyeToSphereMaps_.rowRange(0, n / 2),
                        left, left.cols, left.rows);
  warpTemplateToFisheye(lensGainMaps_(lensRects_[1]),
                        smallFisheyeToSphereMaps_.rowRange(n / 2, 2 * (n / 2)), right, right.cols,
                        right.rows);
  // The gains are used up by this call: another call before the maps are refilled warps maps of
  // ones.
  lensGainMaps_.setTo(cv::Scalar::all(1.0));
}

}  // namespace cvn::stitcher
