// The three samplers the belt masks and the lens-map warp call by name: the
// clamped pixel-coordinate sampler of two-float maps, its variant that gives
// zeros next to a sample without data, and the clamped normalised sampler of
// one-channel float images (which scales by the image size, not the size
// minus one).
#pragma once

#include <opencv2/core.hpp>

namespace cvn::stitcher {

void sampleBilinearVec2f(const cv::Mat& map, const cv::Vec2f& point, cv::Vec2f& out, int channels);
// Zeros when the first component of any of the four neighbours is below 1e-8,
// whatever its weight.
void sampleBilinearVec2fValid(const cv::Mat& map, const cv::Vec2f& point, cv::Vec2f& out, int channels);
void sampleBilinearFloatNormalised(const cv::Mat& image, const cv::Vec2f& point, cv::Vec<float, 1>& out,
                                   int channels);

}  // namespace cvn::stitcher
