// Elementary rotations, the nearest-neighbour remap through a normalised
// map, and the 2 x 2 maximum of a mask.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace cvn {

// M <- M * N; N must be another matrix than M.
void MatMul33InPlace(cv::Matx33f& M, const cv::Matx33f& N);

// M <- M * R(angle), angle in degrees reduced with fmodf(angle, 360).
void RotationMatrixX(float angle, cv::Matx33f& M);
void RotationMatrixY(float angle, cv::Matx33f& M);
void RotationMatrixZ(float angle, cv::Matx33f& M);

// dst(i, j) = src at the normalised position map gives for (i, j), nearest
// neighbour, on `threads` worker threads (at least one is used). src is 8- or
// 16-bit with one to three channels and dst has its type; the map is
// CV_32FC2. False, dst untouched, for anything else.
bool RemapNormalized(const cv::Mat& src, cv::Mat& dst, const cv::Mat& map, int threads);

// The largest of the 2 x 2 pixels at (x, y), clamped into the 8-bit mask;
// 0 for an empty mask or one of another type.
void SampleMax2x2(const cv::Mat& mask, cv::Point2f point, uint8_t& out);

}  // namespace cvn
