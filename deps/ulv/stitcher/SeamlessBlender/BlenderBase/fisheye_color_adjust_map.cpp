// The radial brightness gain of a side-by-side dual-fisheye image.
#include <algorithm>
#include <cmath>

#include "ColorAdjustment/parallel_rows.h"
#include "SeamlessBlender/BlenderBase/radial_gain_map.h"
#include "SeamlessBlender/BlenderBase/seamless_blender_impl.h"

namespace cvn::stitcher {
namespace {

// Below 1 up to the rim; only the tails shape the map.
std::vector<float> lensTable(int lens) {
  const std::vector<float> tail0 = {0.997186f,  1.0004969f, 1.0038652f, 1.0070415f, 1.0107986f,
                                    1.0153465f, 1.0203136f, 1.0250018f, 1.0311896f, 1.0392673f,
                                    1.047842f,  1.0579075f, 1.0707375f, 1.0861704f, 1.1053284f};
  const std::vector<float> tail1 = {0.99655104f, 1.0001158f, 1.0036582f, 1.0066749f,
                                    1.0096905f,  1.0144712f, 1.0200859f, 1.026696f,
                                    1.0338225f,  1.0421408f, 1.052764f,  1.0641918f,
                                    1.0795199f,  1.104434f};
  const std::vector<float>& tail = lens == 0 ? tail0 : tail1;
  // Pads the front so that both tables have 102 entries: 87 + 15 for lens 0 and 88 + 14 for lens
  // 1. With 100 steps per radius, entry 100 lies on the rim and entry 101 just beyond it.
  std::vector<float> t(102 - tail.size(), 0.97f);
  t.insert(t.end(), tail.begin(), tail.end());
  return t;
}

}  // namespace

void buildRadialGainMap(const std::vector<float>& table, cv::Mat& view, int steps, float centreX,
                        float centreY, float radius) {
  const float n = static_cast<float>(table.size() - 1);
  const float s = static_cast<float>(steps) / radius;
  parallelRows(0, view.rows, [&](int y) {
    float* row = view.ptr<float>(y);
    for (int x = 0; x < view.cols; ++x) {
      const float dy = static_cast<float>(y) - centreY, dx = static_cast<float>(x) - centreX;
      const float d = std::sqrt(dy * dy + dx * dx) * s;
      // Keeps i + 1 inside the table: with 102 entries n is 101, so i is at most 100. The negated
      // test also skips a distance that is not a number.
      if (!(d < n)) continue;
      const int i = static_cast<int>(d);
      // Linear interpolation between neighbouring entries. For lens 0, d = 100.5 gives 0.5 *
      // 1.0861704 + 0.5 * 1.1053284, about 1.0957.
      const float g = (i + 1 - d) * table[i] + (d - i) * table[i + 1];
      // Table values below 1 become exactly 1, so the inner part of the lens image keeps its
      // brightness.
      row[x] = std::min(1.5f, std::max(1.0f, g));
    }
  });
}

// Leaves out untouched when it is not a plain matrix, when the lens circles or image height are
// missing, or when the requested size is not positive.
void SeamlessBlenderImpl::calcFisheyeColorAdjustMap(cv::OutputArray out, int width, int height) {
  if (out.kind() != cv::_InputArray::MAT || lensCircleR_.size() < 2 || lensImageHeights_.empty() ||
      lensImageHeights_[0] <= 0 || width <= 0 || height <= 0) {
    return;
  }
  // Starting from ones gives the corners outside both lens circles a neutral gain, because
  // buildRadialGainMap skips those pixels.
  cv::Mat map = cv::Mat::ones(height, width, CV_32F);
  const int half = width / 2;
  // Both views share the map's pixels, so painting them fills the map directly. With an odd width
  // the last column belongs to neither view and stays 1.
  cv::Mat view0 = map(cv::Rect(0, 0, half, height)), view1 = map(cv::Rect(half, 0, half, height));
  const float s = static_cast<float>(height) / static_cast<float>(lensImageHeights_[0]);
  buildRadialGainMap(lensTable(0), view0, 100, s * lensCircleX_[0], s * lensCircleY_[0],
                     s * lensCircleR_[0]);
  // Lens 1's centre is measured across the whole side-by-side image, so the left half's width is
  // taken off to place it inside its own view.
  buildRadialGainMap(lensTable(1), view1, 100, s * lensCircleX_[1] - half, s * lensCircleY_[1],
                     s * lensCircleR_[1]);
  out.assign(map);
}

}  // namespace cvn::stitcher
