#include "equirect_rotation.h"

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace slam_stabilizer {

EquirectRotation::EquirectRotation(int width, int height)
    : width_(width), height_(height), map_(height, width, CV_32FC2, cv::Scalar(0, 0)), sinLon_(width), cosLon_(width) {
  // Pixel centres: column c looks at longitude ((c + 0.5) / W − 0.5) · 2π.
  for (int c = 0; c < width; ++c) {
    const double lon = ((static_cast<float>(c) + 0.5) / width - 0.5) * 2 * M_PI;
    sinLon_[c] = static_cast<float>(std::sin(lon));
    cosLon_[c] = static_cast<float>(std::cos(lon));
  }
}

void EquirectRotation::BuildMap(const Eigen::Quaterniond& q) {
  // v = q̄ · b · q = Rᵀ·b; with b = (sin λ cos φ, −sin φ, cos λ cos φ) a row
  // is v = A sin λ + B cos λ + C.
  // Only a unit quaternion's matrix is a rotation.
  const Eigen::Matrix3f rt = q.normalized().conjugate().toRotationMatrix().cast<float>();
  const float W = static_cast<float>(width_), H = static_cast<float>(height_);
  const float kLon = static_cast<float>(1.0 / (2 * M_PI)), kLat = static_cast<float>(1.0 / M_PI);
  tbb::parallel_for(tbb::blocked_range<int>(0, height_, 1), [&](const tbb::blocked_range<int>& rows) {
    for (int r = rows.begin(); r < rows.end(); ++r) {
      auto* row = map_.ptr<cv::Vec2f>(r);
      const double lat = ((static_cast<float>(r) + 0.5) / height_ - 0.5) * -M_PI;
      const float cosLat = static_cast<float>(std::cos(lat)), sinLat = static_cast<float>(std::sin(lat));
      const Eigen::Vector3f a = rt.col(0) * cosLat, b = rt.col(2) * cosLat, c = rt.col(1) * -sinLat;
      for (int col = 0; col < width_; ++col) {
        const Eigen::Vector3f v = a * sinLon_[col] + b * cosLon_[col] + c;
        float px = (std::atan2(v.x(), v.z()) * kLon + 0.5f) * W - 0.5f;
        float py = (0.5f + std::asin(std::clamp(v.y(), -1.0f, 1.0f)) * kLat) * H - 0.5f;
        // Longitude is periodic: the seam wraps to the other side.
        if (px < 0) px += W;
        if (px >= W) px -= W;
        py = std::clamp(py, 0.0f, H - 1);
        row[col] = cv::Vec2f(px, py);
      }
    }
  });
}

void EquirectRotation::Apply(const cv::Mat& frame, cv::Mat& out) const {
  // Between the last column and W the interpolation reads column 0.
  cv::remap(frame, out, map_, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
}

}  // namespace slam_stabilizer
