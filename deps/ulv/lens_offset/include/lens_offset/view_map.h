// Maps of flat views: cube faces and side views into the panorama or into
// one lens, and a pinhole view of lens 0 of an offset. Arrays are new,
// zero-filled, owned by the caller (delete[]); null for sizes below 0 or an
// array past 2^31 - 1 bytes.
#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "lens_offset/lens_records.h"

namespace cvn {

void calcCubeFace2PanoMap(float* out, int panoW, int panoH, int s, int face, int unused,
                          const float* N);
float* createCubeFace2PanoMap(int panoW, int panoH, int s, int face, int unused, const float* N);
void calcSideView2PanoMap(float* out, int panoW, int panoH, int s, const float* N, int mode);
float* createSideView2PanoMap(int panoW, int panoH, int s, const float* N, int mode);

float* createSideViewFisheyeMap(const LensParam& lens, const LensRotation& rotation, int imgW,
                                int imgH, int s, const float* N, float extraRotZ, int mode);
float* createViewFisheyeMap(const LensParam& lens, const LensRotation& rotation, int imgW, int imgH,
                            int cols, int rows, float viewAngle, const float* N, float extraRotZ,
                            int mode);

// rows x cols CV_32FC2 in calibration pixels of lens 0; empty for a text
// that gives no lens.
cv::Mat createPinholeFisheyeMap(std::string offset, int rows, int cols, float hfov);

}  // namespace cvn
