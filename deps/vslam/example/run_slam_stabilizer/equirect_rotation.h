// Turns an equirectangular frame by the inverse of a camera orientation: a
// per-pixel source map through the panoramic camera's conversions between
// pixels and bearings, rebuilt for each orientation, and a bilinear remap
// with a black border.
#pragma once

#include <Eigen/Geometry>
#include <opencv2/core.hpp>

#include "vslam/camera/equirectangular.h"

namespace slam_stabilizer {

class EquirectRotation {
 public:
  EquirectRotation(int width, int height, double fps);
  // Output pixel (c, r) samples the input at the bearing of (c, r) turned by
  // the conjugate of q, clamped to the last column and row (never wrapped
  // across the seam).
  void BuildMap(const Eigen::Quaterniond& q);
  void Apply(const cv::Mat& frame, cv::Mat& out) const;
  const cv::Mat& Map() const { return map_; }

 private:
  int width_;
  int height_;
  vslam::camera::equirectangular camera_;
  cv::Mat map_;
};

}  // namespace slam_stabilizer
