// Maps from an equirectangular panorama (or a grid of directions) into one
// fisheye lens image. An element is (x, y) in the lens image, or (0, 0)
// for a direction that misses it. mode 1: normalised coordinates.
// The create forms answer null for sizes below 0 or an array past 2^31 - 1
// bytes.
#pragma once

#include <opencv2/core.hpp>

#include "lens_offset/lens_records.h"

namespace cvn {

// r(t) of the lens type's default curve, t in degrees, single precision.
float calcLensRadius(float t, int lensType);

// out holds roiW * roiH elements (panoW * panoH for an empty region). A
// fov of 0 selects the lens type's default.
void calcFisheye2SphereMap(float* out, float cx, float cy, float R, int calibW, int calibH,
                           int imgW, int imgH, int panoW, int panoH, int lensType, const float* M,
                           int x0, int y0, int roiW, int roiH, int unused, float fov, int mode);
float* createFisheye2SphereMap(float cx, float cy, float R, int calibW, int calibH, int imgW,
                               int imgH, int panoW, int panoH, int lensType, const float* M, int x0,
                               int y0, int roiW, int roiH, int unused, float fov, int mode);

void calcLensSphereMap(float* out, const LensParam& lens, const LensRotation& rotation, int imgW,
                       int imgH, int panoW, int panoH, int x0, int y0, int roiW, int roiH,
                       float extraRotZ, float fov, int mode);
float* createLensSphereMap(const LensParam& lens, const LensRotation& rotation, int imgW, int imgH,
                           int panoW, int panoH, int x0, int y0, int roiW, int roiH,
                           float extraRotZ, float fov, int mode);

// Normalised positions, clamped into the image, of each direction of dirs
// (CV_32FC3); out is CV_32FC2. A fov below 0 selects the default.
void calcFisheyeMapFromDirections(cv::Mat& out, const cv::Mat& dirs, float cx, float cy, float R,
                                  int lensType, int imgW, int imgH, int cols, int rows,
                                  const cv::Mat& M, float fov);

}  // namespace cvn
