// The per-pixel stages of the cartoon style, shared by both back-ends: the
// edge tangent field, the difference-of-Gaussians edges through the edge
// table, the flow smoothing along the field, the colour abstraction and the
// level-and-line overlay. Every row loop runs row-parallel.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace ulv {
namespace cartoon {

// Structure tensor of two CV_16SC1 gradients: (a^2, ab, b^2) with a = gx / 255,
// b = gy / 255, into a float image of `channels` (3 or 4; a fourth is left as allocated).
void StructureTensor(const cv::Mat& gx, const cv::Mat& gy, cv::Mat& tensor, int channels);

// The vector along edges, (step cos t, step sin t) per pixel as CV_32FC2,
// from a smoothed tensor of 3 or more float channels.
void TangentFromTensor(const cv::Mat& tensor, float step, cv::Mat& field);

// Edge image of the two blurs: 255 on the one-pixel border, table[narrow][wide] inside.
void ApplyEdgeTable(const cv::Mat& narrow, const cv::Mat& wide,
                    const std::vector<std::vector<uint8_t>>& table, cv::Mat& edges);
// The same with both blurs in channels 0 and 1 of one CV_8UC4 image.
void ApplyEdgeTable(const cv::Mat& both, const std::vector<std::vector<uint8_t>>& table,
                    cv::Mat& edges);

// Line integral convolution of a CV_8UC1 edge image along a CV_32FC2 field of
// its size, `length` steps, weights w (length <= w.size()). The bidirectional
// form walks both ways from the pixel; the one-directional form walks forward.
cv::Mat FlowSmooth(const cv::Mat& edges, const cv::Mat& field, int length,
                   const std::vector<int32_t>& weights, float sign_threshold, bool bidirectional);

// `src` resized bilinearly by `scale` in both directions, as cv::resize does
// with the factors themselves; a frame too small for the scale is taken down
// to at least 1 x 1 so that frames of a few rows still abstract.
void ResizeByScale(const cv::Mat& src, cv::Mat& dst, float scale);

// Edge-preserving colour abstraction in place at `scale` of the size.
void AbstractColour(cv::Mat& colour, float scale, cv::Mat& small, cv::Mat& filtered);

// Channel 0 of a packed image (or the first rows of a planar Y plane when
// `channels` is 1): Y = (Q[Y] * edge) >> 8.
void OverlayLevels(cv::Mat& luma_image, int channels, const cv::Mat& edges,
                   const std::vector<uint8_t>& levels);

}  // namespace cartoon
}  // namespace ulv
