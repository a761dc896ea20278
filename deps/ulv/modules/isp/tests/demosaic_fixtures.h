// Fixtures of the demosaic tests: a photo-like colour scene, its mosaic, a
// minimal DNG writer for the dcraw peer, and PSNR.
#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace isp_test {

// A 16-bit B, G, R scene with smooth shading, sharp-edged shapes, fine
// stripes and correlated colour, band-limited as a lens would leave it.
cv::Mat PhotoLikeScene(int rows, int cols, uint64_t seed = 11);

// The raw image of `bgr` behind the colour filter array of `raw_type`.
cv::Mat MosaicOf(const cv::Mat& bgr, int raw_type);

// Writes `raw` (CV_16UC1) as an uncompressed single-IFD DNG with the colour
// filter pattern of `raw_type`, identity colour matrix and white level 65535.
bool WriteDng(const std::string& path, const cv::Mat& raw, int raw_type);

// PSNR (full scale 65535) of `a` against `b` inside a border of `margin`.
double Psnr16(const cv::Mat& a, const cv::Mat& b, int margin);

}  // namespace isp_test
