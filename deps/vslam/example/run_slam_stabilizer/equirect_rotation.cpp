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
  // The camera's bearing of pixel (x, y) is (sin λ cos φ, −sin φ, cos λ cos φ):
  // its longitude terms come from the equator row, its latitude terms from
  // the centre column, where the other angle is 0, so each product is the one
  // the camera forms for that pixel.
  const float equator = static_cast<float>(height) / 2, centre = static_cast<float>(width) / 2;
  for (int c = 0; c < width; ++c) {
    const Eigen::Vector3d b = camera_.convert_point_to_bearing({static_cast<float>(c), equator});
    lonColumns_[c] = {b.x(), b.z()};
  }
  for (int r = 0; r < height; ++r) {
    const Eigen::Vector3d b = camera_.convert_point_to_bearing({centre, static_cast<float>(r)});
    latRows_[r] = {b.z(), b.y()};
  }
}

void EquirectRotation::BuildMap(const Eigen::Quaterniond& q) {
  // Only a unit quaternion turns a bearing without scaling it.
  const Eigen::Quaterniond unit = q.normalized();
  const Eigen::Vector3d u = -unit.vec();
  const double w = unit.w();
  const float maxX = static_cast<float>(width_ - 1), maxY = static_cast<float>(height_ - 1);
  tbb::parallel_for(tbb::blocked_range<int>(0, height_, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      auto* row = map_.ptr<cv::Vec2f>(r);
      const double cosLat = latRows_[r].first, minusSinLat = latRows_[r].second;
      for (int col = 0; col < width_; ++col) {
        const Eigen::Vector3d b(lonColumns_[col].first * cosLat, minusSinLat, lonColumns_[col].second * cosLat);
        // The conjugate's turn: t = 2 (u × b), v = b + w t + u × t.
        const Eigen::Vector3d t = 2.0 * u.cross(b);
        Eigen::Vector3d v = b + w * t + u.cross(t);
        // A rounding step past the pole has no arc sine.
        v.y() = std::clamp(v.y(), -1.0, 1.0);
        const cv::Point2f p = camera_.convert_bearing_to_point(v);
        row[col] = cv::Vec2f(std::clamp(p.x, 0.0f, maxX), std::clamp(p.y, 0.0f, maxY));
      }
    }
  });
}

void EquirectRotation::Apply(const cv::Mat& frame, cv::Mat& out) const {
  cv::remap(frame, out, map_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
}

}  // namespace slam_stabilizer
