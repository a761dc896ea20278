// Test sequences for the sequence denoiser: a textured scene, static or
// translating at a known speed, with Gaussian noise of a known sigma, as
// lumas and as the frames the denoiser takes.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace seqdn_test {

struct Sequence {
  std::vector<cv::Mat> clean;  // lumas, 8-bit
  std::vector<cv::Mat> noisy;  // the same with noise
  cv::Point2f step;            // true motion of the scene per frame, in pixels
};

// A smooth random texture with a few hard-edged shapes, in 30..225.
cv::Mat Texture(cv::Size size, uint64_t seed);
// `count` frames of `size` cut from a texture that moves by `step` per frame
// (what frame 0 shows at x, frame k shows at x + k * step), with noise of `sigma`.
Sequence MakeSequence(cv::Size size, int count, cv::Point2f step, double sigma, uint64_t seed);
// The luma with neutral chroma: one I420 matrix (pixel format 6).
cv::Mat AsI420(const cv::Mat& luma);
// The top two thirds of an I420 matrix.
cv::Mat LumaOf(const cv::Mat& i420);
double Psnr(const cv::Mat& a, const cv::Mat& b, int border = 0);
// Largest absolute difference of two 8-bit images.
int MaxDifference(const cv::Mat& a, const cv::Mat& b);

}  // namespace seqdn_test
