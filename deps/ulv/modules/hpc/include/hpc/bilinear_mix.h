// The bilinear mix of a 2 x 2 neighbourhood at fractions (fx, fy) from its
// top-left value: each row mixed along x, then the two rows along y. Kernels
// and host code that sample bilinearly share it, so that they round alike.
#pragma once

#include "hpc/host_device.h"

namespace ulv {

ULV_HOST_DEVICE inline float BilinearMix(float topLeft, float topRight, float bottomLeft, float bottomRight, float fx,
                                         float fy) {
  const float top = (1 - fx) * topLeft + fx * topRight;
  const float bottom = (1 - fx) * bottomLeft + fx * bottomRight;
  return (1 - fy) * top + fy * bottom;
}

}  // namespace ulv
