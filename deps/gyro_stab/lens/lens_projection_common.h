// Fields every lens projection has, and their handling on a resampled image.
#pragma once

#include <Eigen/Core>

#include <cmath>

namespace cvn {

// The factor that takes a position of an image `oldSize` pixels long to the
// same image resampled to `newSize` pixels: its first and last pixel centres
// stay the first and last, (newSize − 1)/(oldSize − 1). Between images of
// one pixel or less there is no such factor; positions keep their scale (1).
inline double ResampleFactor(double newSize, double oldSize) {
  const double f = (newSize - 1) / (oldSize - 1);
  return oldSize > 1 && newSize > 1 && std::isfinite(f) ? f : 1.0;
}

namespace internal {

struct ImageIntrinsics {
  void Rescale(double newWidth, double newHeight) {
    const double sx = ResampleFactor(newWidth, width), sy = ResampleFactor(newHeight, height);
    cx *= sx;
    cy *= sy;
    SetFocal(fx * sx, fy * sy);
    width = newWidth;
    height = newHeight;
  }
  void SetFocal(double x, double y) {
    fx = x;
    fy = y;
    ifx = 1 / fx;
    ify = 1 / fy;
  }

  double cx = 0.5, cy = 0.5;
  double width = 1, height = 1;
  double fx = 1, fy = 1, ifx = 1, ify = 1;
  double sign = 1;
};

}  // namespace internal
}  // namespace cvn
