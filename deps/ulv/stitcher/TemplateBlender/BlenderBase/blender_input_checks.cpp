/*
 * Predicates over matrices and lens values that answer true or false and change nothing;
 * isStitchRotation leans on isFiniteMat and runs its shape and type tests first, so the
 * determinant is taken only of a finite 3 x 3 float matrix.
 */
#include "TemplateBlender/BlenderBase/blender_input_checks.h"

#include <algorithm>
#include <cmath>

namespace cvn::stitcher {

bool isFiniteMat(const cv::Mat& m, int type) {
  // Quiet mode makes checkRange answer false on NaN or infinity instead of throwing.
  return !m.empty() && m.type() == type && cv::checkRange(m, true);
}

bool isStitchRotation(const cv::Mat& m) {
  // A singular matrix turns some rays into no direction at all.
  return m.rows == 3 && m.cols == 3 && m.dims == 2 && isFiniteMat(m, CV_32FC1) &&
         std::fabs(cv::determinant(m)) > 1e-6;
}

bool isHostMatrix(cv::InputArray in) {
  const auto kind = in.kind();
  return kind == cv::_InputArray::NONE || kind == cv::_InputArray::MAT || kind == cv::_InputArray::MATX;
}

bool allPositive(const std::vector<float>& values) {
  // An empty list passes, so callers must check the count themselves.
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v) && v > 0.0f; });
}

bool allFinite(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

}  // namespace cvn::stitcher
