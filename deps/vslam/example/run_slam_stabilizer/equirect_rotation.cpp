#include "equirect_rotation.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace slam_stabilizer {

EquirectRotation::EquirectRotation(int width, int height)
    : width_(width), height_(height), map_(height, width, CV_32FC2, cv::Scalar(0, 0)) {}

void EquirectRotation::BuildMap(const Eigen::Quaterniond& q) {
  const Eigen::Vector3d u(-q.x(), -q.y(), -q.z());
  const double w = q.w();
  const double W = width_, H = height_;
  tbb::parallel_for(tbb::blocked_range<int>(0, height_, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      auto* row = map_.ptr<cv::Vec2f>(r);
      const double lat = ((static_cast<float>(r) + 0.5) / H - 0.5) * -M_PI;
      const double cosLat = std::cos(lat), sinLat = std::sin(lat);
      for (int c = 0; c < width_; ++c) {
        const double lon = ((static_cast<float>(c) + 0.5) / W - 0.5) * 2 * M_PI;
        const Eigen::Vector3d b(std::sin(lon) * cosLat, -sinLat, std::cos(lon) * cosLat);
        const Eigen::Vector3d t = 2 * u.cross(b);
        const Eigen::Vector3d v = b + w * t + u.cross(t);
        double px = (std::atan2(v.x(), v.z()) / (2 * M_PI) + 0.5) * W - 0.5;
        double py = (0.5 + std::asin(std::clamp(v.y(), -1.0, 1.0)) / M_PI) * H - 0.5;
        // Longitude is periodic: the seam wraps to the other side.
        px = std::fmod(px, W);
        if (px < 0) px += W;
        py = std::clamp(py, 0.0, H - 1);
        row[c] = cv::Vec2f(static_cast<float>(px), static_cast<float>(py));
      }
    }
  });
}

void EquirectRotation::Apply(const cv::Mat& frame, cv::Mat& out) const {
  // Between the last column and W the interpolation reads column 0.
  cv::remap(frame, out, map_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
}

}  // namespace slam_stabilizer
