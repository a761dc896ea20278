// Fields every lens projection has, and their handling on a resampled image.
#pragma once

#include <Eigen/Core>

namespace cvn {
namespace internal {

struct ImageIntrinsics {
  // A pixel centre u of the old image lies at (u + 0.5)·s − 0.5 in an image
  // resampled by s, as cv::resize places it.
  void Rescale(double newWidth, double newHeight) {
    const double sx = newWidth / width, sy = newHeight / height;
    cx = (cx + 0.5) * sx - 0.5;
    cy = (cy + 0.5) * sy - 0.5;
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
