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
      map_(height, width, CV_32FC2, cv::Scalar(0, 0)) {}

void EquirectRotation::BuildMap(const Eigen::Quaterniond& q) {
  // Only a unit quaternion turns a bearing without scaling it.
  const Eigen::Quaterniond unit = q.normalized();
  const Eigen::Vector3d u = -unit.vec();
  const double w = unit.w();
  const float maxX = static_cast<float>(width_ - 1), maxY = static_cast<float>(height_ - 1);
  tbb::parallel_for(tbb::blocked_range<int>(0, height_, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      auto* row = map_.ptr<cv::Vec2f>(r);
      for (int col = 0; col < width_; ++col) {
        const Eigen::Vector3d b =
            camera_.convert_point_to_bearing(cv::Point2f(static_cast<float>(col), static_cast<float>(r)));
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
