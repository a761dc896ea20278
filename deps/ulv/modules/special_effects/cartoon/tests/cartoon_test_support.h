// Frames and oracles of the cartoon tests.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "cartoon/cartoon_style.h"

namespace cartoon_test {

// A BGRA frame with soft shapes, edges in every direction and some texture.
cv::Mat Scene(int width, int height, int seed = 0);
// A uniform BGRA frame.
cv::Mat Uniform(int width, int height, cv::Scalar bgra);
// BGRA with horizontal bands: the luminance changes only down the rows.
cv::Mat HorizontalBands(int width, int height);

struct Step {
  int code;
  cv::Mat out;
};
// Feeds the frames (an empty matrix drains) through a new facade of the type,
// one call each, BGRA32.
std::vector<Step> Stream(int compute_type, const std::vector<cv::Mat>& frames);
// The cartoon of one frame: the frame, then empty frames until -21.
cv::Mat CartoonOf(int compute_type, const cv::Mat& frame);

// Dominant eigenvector angle test: |sin| of the angle between the vector and
// the perpendicular of the dominant eigenvector of [[e, f], [f, g]] by cv::eigen.
double TangentError(float e, float f, float g, float vx, float vy);

}  // namespace cartoon_test
