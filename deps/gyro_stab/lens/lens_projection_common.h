// Fields every lens projection has, and their handling on a resampled image.
#pragma once

#include <Eigen/Core>

#include <cmath>
#include <initializer_list>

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

inline bool AllFinite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The fields every model has hold numbers, and focal lengths whose inverses
// are numbers too (a zero focal length maps every direction to the centre).
template <typename Model>
bool CommonFieldsUsable(const Model& m) {
  return AllFinite({m.cx, m.cy, m.width, m.height, m.fx, m.fy, m.ifx, m.ify, m.sign}) && m.fx != 0 && m.fy != 0;
}

// Every model keeps cx, cy, width, height, fx, fy, their inverses ifx, ify
// and the x sign; these keep the inverses in step and adapt the model to
// its image resampled to a new size.
template <typename Model>
void SetFocal(Model& m, double x, double y) {
  m.fx = x;
  m.fy = y;
  m.ifx = 1 / x;
  m.ify = 1 / y;
}

template <typename Model>
void RescaleImage(Model& m, double newWidth, double newHeight) {
  if (!std::isfinite(newWidth) || !std::isfinite(newHeight)) return;
  const double sx = ResampleFactor(newWidth, m.width), sy = ResampleFactor(newHeight, m.height);
  m.cx *= sx;
  m.cy *= sy;
  SetFocal(m, m.fx * sx, m.fy * sy);
  m.width = newWidth;
  m.height = newHeight;
}

}  // namespace internal
}  // namespace cvn
