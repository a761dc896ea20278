#include "equirect_rotation.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace slam_stabilizer {

EquirectRotation::EquirectRotation(int width, int height, double fps)
    : width_(width),
      height_(height),
      camera_("equirectangular", vslam::camera::color_order_t::BGR, static_cast<unsigned int>(width),
              static_cast<unsigned int>(height), fps),
      map_(height, width, CV_32FC2, cv::Scalar(0, 0)),
      lonColumns_(width),
      latRows_(height) {
  // The camera's bearing of a pixel centre is (sin λ cos φ, −sin φ, cos λ cos φ):
  // its longitude terms come from the equator row, its latitude terms from
  // the centre column, where the other angle is 0.
  const float equator = static_cast<float>(height) / 2, centre = static_cast<float>(width) / 2;
  for (int c = 0; c < width; ++c) {
    const Eigen::Vector3d b = camera_.convert_point_to_bearing({static_cast<float>(c) + 0.5f, equator});
    lonColumns_[c] = {b.x(), b.z()};
  }
  for (int r = 0; r < height; ++r) {
    const Eigen::Vector3d b = camera_.convert_point_to_bearing({centre, static_cast<float>(r) + 0.5f});
    latRows_[r] = {b.z(), b.y()};
  }
}

void EquirectRotation::BuildMap(const Eigen::Quaterniond& q) {
  // v = q̄ · b · q = Rᵀ·b; a row is v = A sin λ + B cos λ + C.
  // Only a unit quaternion's matrix is a rotation.
  const Eigen::Matrix3d rt = q.normalized().conjugate().toRotationMatrix();
  const float W = static_cast<float>(width_), H = static_cast<float>(height_);
  tbb::parallel_for(tbb::blocked_range<int>(0, height_, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      auto* row = map_.ptr<cv::Vec2f>(r);
      const auto [cosLat, minusSinLat] = latRows_[r];
      const Eigen::Vector3d a = rt.col(0) * cosLat, b = rt.col(2) * cosLat, c = rt.col(1) * minusSinLat;
      for (int col = 0; col < width_; ++col) {
        Eigen::Vector3d v = a * lonColumns_[col].first + b * lonColumns_[col].second + c;
        // A rounding step past the pole has no arc sine.
        v.y() = std::clamp(v.y(), -1.0, 1.0);
        // Pixel centres: the camera's point (c + 0.5, r + 0.5) is pixel (c, r).
        const cv::Point2f p = camera_.convert_bearing_to_point(v);
        float px = p.x - 0.5f;
        // Longitude is periodic: the seam wraps to the other side.
        if (px < 0) px += W;
        if (px >= W) px -= W;
        row[col] = cv::Vec2f(px, std::clamp(p.y - 0.5f, 0.0f, H - 1));
      }
    }
  });
}

void EquirectRotation::Apply(const cv::Mat& frame, cv::Mat& out) const {
  // Between the last column and W the interpolation reads column 0.
  cv::remap(frame, out, map_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
}

}  // namespace slam_stabilizer
