/*
 * Works out which part of a panorama remains whole at a given time, when some of its sources are
 * listed as lost. The listed sources' lens axes become directions on the sphere, and a mask keeps
 * the pixels far enough from all of them. Masks are cached per set of listed sources for one
 * picture size; the cache is changed without a lock, so calls on one object must not overlap.
 */
#include "concealed_lenses.h"

#include <cmath>
#include <utility>

#include "untrusted_turns.h"

namespace slam_stabilizer {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Fractions of the panorama become a unit vector with z towards the top edge: (0.25, 0.5) gives
// longitude and colatitude of 90 degrees, hence (0, 1, 0).
cv::Vec3d Direction(double across, double down) {
  const double lon = 2 * kPi * across, colat = kPi * down;
  return {std::sin(colat) * std::cos(lon), std::sin(colat) * std::sin(lon), std::cos(colat)};
}

}  // namespace

cv::Mat OutsideLenses(const std::vector<PanoPoint>& axes, int cols, int rows) {
  cv::Mat mask(rows, cols, CV_8U, cv::Scalar(255));
  std::vector<cv::Vec3d> directions;
  for (const PanoPoint& axis : axes) directions.push_back(Direction(axis.across, axis.down));
  // Beyond 90 degrees and the margin: a cosine below -sin(margin).
  const double limit = -std::sin(kSeamMarginDegrees * kPi / 180.0);
  for (int y = 0; y < rows; ++y) {
    uchar* row = mask.ptr<uchar>(y);
    for (int x = 0; x < cols; ++x) {
      // Half a pixel is added to sample centres: with 4 columns, x = 0 lies at 0.125.
      const cv::Vec3d d = Direction((x + 0.5) / cols, (y + 0.5) / rows);
      for (const cv::Vec3d& axis : directions) {
        // One near lens is enough to clear a pixel. Were the margin 5 degrees, the limit would be
        // about -0.087: 90 degrees off the axis (dot 0) is cleared, 96 degrees (about -0.105)
        // stays 255.
        if (d.dot(axis) >= limit) row[x] = 0;
      }
    }
  }
  return mask;
}

ConcealedLenses::ConcealedLenses(std::vector<SourceLoss> sources, double fps)
    : sources_(std::move(sources)), fps_(fps) {}

Concealment ConcealedLenses::At(double seconds, int cols, int rows) {
  Concealment c;
  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    if (IsListed(sources_[i].seconds, seconds, fps_)) listed.push_back(i);
  }
  if (listed.empty()) return c;
  c.any = true;
  // With every source listed, or an axis unknown below, any is set but no whole part is given.
  if (listed.size() == sources_.size()) return c;
  std::vector<PanoPoint> axes;
  for (const std::size_t i : listed) {
    if (!sources_[i].lens_axis) return c;
    axes.push_back(*sources_[i].lens_axis);
  }
  // The cache key holds source indices only, so masks of another size must be dropped first.
  if (size_ != cv::Size(cols, rows)) {
    whole_parts_.clear();
    size_ = cv::Size(cols, rows);
  }
  // Indices were gathered in ascending order, so the same set always forms the same key.
  auto made = whole_parts_.find(listed);
  if (made == whole_parts_.end()) {
    cv::Mat part = OutsideLenses(axes, cols, rows);
    // Lenses whose places leave nothing whole conceal the whole picture.
    if (cv::countNonZero(part) == 0) part = cv::Mat();
    made = whole_parts_.emplace(listed, part).first;
  }
  c.whole_part = made->second;
  return c;
}

}  // namespace slam_stabilizer
