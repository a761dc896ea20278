/*
 * Gives fixed, callable forms of the bilinearSample template for two-float maps and one-channel
 * float images. The variant for maps with gaps inspects the four neighbours itself and passes the
 * point on to the same sampler only when all of them hold data.
 */
#include "SeamlessBlender/BlenderBase/direct_samplers.h"

#include <algorithm>

#include "ColorAdjustment/bilinear_sample.h"

namespace cvn::stitcher {

void sampleBilinearVec2f(const cv::Mat& map, const cv::Vec2f& point, cv::Vec2f& out, int channels) {
  bilinearSample<float, 2, 0>(map, point, out, channels);
}

void sampleBilinearVec2fValid(const cv::Mat& map, const cv::Vec2f& point, cv::Vec2f& out, int channels) {
  if (map.cols == 0 || map.rows == 0) return;
  const float x = sampling::clampAxis(point[0], map.cols);
  const float y = sampling::clampAxis(point[1], map.rows);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(map.cols - 1, x0 + 1), y1 = std::min(map.rows - 1, y0 + 1);
  const cv::Vec2f* r0 = map.ptr<cv::Vec2f>(y0);
  const cv::Vec2f* r1 = map.ptr<cv::Vec2f>(y1);
  // Weights are ignored on purpose of the rule: a point exactly on a valid sample still gives
  // zeros if its right neighbour has a first component of 0. At the last row or column the
  // neighbour is the sample itself.
  for (const cv::Vec2f& corner : {r0[x0], r0[x1], r1[x0], r1[x1]}) {
    if (static_cast<double>(corner[0]) < 1e-8) {
      for (int c = 0; c < channels && c < 2; ++c) out[c] = 0.0f;
      return;
    }
  }
  bilinearSample<float, 2, 0>(map, point, out, channels);
}

void sampleBilinearFloatNormalised(const cv::Mat& image, const cv::Vec2f& point, cv::Vec<float, 1>& out,
                                   int channels) {
  bilinearSample<float, 1, 4>(image, point, out, channels);
}

}  // namespace cvn::stitcher
