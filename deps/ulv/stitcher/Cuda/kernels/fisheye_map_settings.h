// What the host of the CUDA fisheye map kernels works out before a launch:
// the lens type's default radius at an angle, and the settings of one
// normalised lens map over a panorama region.
#pragma once

#include "Cuda/kernels/fisheye_map_math.h"

namespace cvn::cuda_cvn {

// r(alpha) with the lens type's default coefficients, in single precision.
float defaultDistortionRadius(float alpha, int lensType);

// The settings getMapNorm launches with: a fov of 0 takes the lens type's
// default, a region of zero width or height the whole W x H panorama, and
// the circle's radius is reached at half the default field of view. R is
// the rotation, row-major.
struct MapNormLaunch {
  LensMapSet set;
  int roiW = 0, roiH = 0;
};
MapNormLaunch mapNormLaunch(float cx, float cy, float radius, int imgW, int imgH, int W, int H, int lensType,
                            const float R[9], int roiX, int roiY, int roiW, int roiH, float fov);

}  // namespace cvn::cuda_cvn
