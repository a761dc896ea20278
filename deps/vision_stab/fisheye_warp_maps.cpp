// The geometry of the vision stabiliser: the source lens from its offset
// text, the output camera (a unified sphere projection), the border test that
// keeps a correction inside the lens image, and the warp maps.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "lens/lens_calib.h"
#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"
#include "vision_stab/vision_stabilizer_fisheye_impl.h"

namespace cvn::visionstab {

namespace {

// A map asked for by time uses the frame added less than this far from it.
constexpr int32_t kTimeToleranceMs = 8;

// The focal length that maps a ray at angle / 2 off the axis to the distance
// c from the centre under the unified projection of parameter xi.
double UnifiedFocal(double angle, double c, double xi) { return c * (std::cos(angle / 2) + xi) / std::sin(angle / 2); }

}  // namespace

bool VisionStabilizerFisheyeImpl::SetLensOffset(const std::string& offsetText) {
  LensCalibList lenses;
  if (ParseLensCalibs(offsetText, lenses) != 0 || lenses.Empty()) return false;
  const LensCalib& lens = lenses[0];
  std::shared_ptr<GeometryWrapperBase> model = CreateLensGeometry(LensCalibToGeometryParams(lens), lens.modelType);
  if (!model) return false;
  lensModel = std::move(model);
  lensModel->Rescale(frameSize.width, frameSize.height);
  lensFovDegrees = GetFovByLensType(lens.lensType);
  lensFocal = (lens.fx + lens.fy) / 2;
  lensCenter = lensModel->PrincipalPoint();
  lensRadius = lensFocal * lensFovDegrees * 0.5;
  return true;
}

double VisionStabilizerFisheyeImpl::SetLensGeometry(double fov, double xiValue, double width, double aspect) {
  // A field of view of no angle or of a whole turn, or an output of no
  // pixels, has no finite focal length: 0, and no maps until a valid one.
  outputCameraValid = std::isfinite(fov) && fov > 0 && fov < 2 * M_PI && std::isfinite(xiValue) && xiValue >= 0 &&
                      std::isfinite(width) && width >= 2 && std::isfinite(aspect) && aspect > 0;
  if (!outputCameraValid) return 0;
  const double height = width * aspect;
  outputSize = cv::Size2d(width, height);
  xi = xiValue;
  centerX = width / 2 - 0.5;
  centerY = height / 2 - 0.5;
  const double fx = UnifiedFocal(fov, centerX, xi);
  // The vertical field of view that fx implies.
  const double e = std::atan2(centerY, fx);
  const double vfov = 2 * (std::asin(std::sin(e) * xi) + e);
  const double fy = vfov > 0 ? UnifiedFocal(vfov, centerY, xi) : fx;
  outputCameraValid = std::isfinite(fx) && fx > 0 && std::isfinite(fy) && fy > 0 && height >= 2;
  if (!outputCameraValid) return 0;
  focalX = fx;
  invFocalX = 1 / fx;
  focalY = fy;
  invFocalY = 1 / fy;
  return fy;
}

Eigen::Vector3d VisionStabilizerFisheyeImpl::LiftOutputPixel(double x, double y) const {
  const double mx = (x - centerX) * invFocalX;
  const double my = (y - centerY) * invFocalY;
  const double r2 = mx * mx + my * my;
  const double z = 1 - (r2 + 1) * xi / (xi + std::sqrt(1 - (xi * xi - 1) * r2));
  return Eigen::Vector3d(mx, my, z).normalized();
}

// A ray beyond the lens's angular range comes back as (-1, -1).
Eigen::Vector2d VisionStabilizerFisheyeImpl::SourcePoint(const Eigen::Quaterniond& p, double x, double y) const {
  Eigen::Vector2d point(-1, -1);
  if (lensModel) lensModel->Project(p * LiftOutputPixel(x, y), point);
  return point;
}

bool VisionStabilizerFisheyeImpl::IsRotationOutOfBounds(const Eigen::Quaterniond& p) const {
  const double w = outputSize.width - 1;
  const double h = outputSize.height - 1;
  const double border[8][2] = {{0, 0}, {w / 2, 0}, {w, 0}, {0, h / 2}, {w, h / 2}, {0, h}, {w / 2, h}, {w, h}};
  for (const auto& pixel : border) {
    const Eigen::Vector2d s = SourcePoint(p, pixel[0], pixel[1]);
    if (s.x() < 0 || s.x() > frameSize.width - 1 || s.y() < 0 || s.y() > frameSize.height - 1 ||
        (s - lensCenter).norm() > lensRadius) {
      return true;
    }
  }
  return false;
}

bool VisionStabilizerFisheyeImpl::GetMap(int32_t frameIndex, WarpGrid& grid) const {
  if (frameIndex < 0 || frameIndex >= static_cast<int32_t>(corrections.size())) return false;
  if (grid.Rows() < 2 || grid.Cols() < 2) return false;
  // Without a lens, a frame size or an output camera every node would be
  // (-1, -1) or no point at all.
  if (!lensModel || frameSize.empty() || !outputCameraValid) return false;
  // Nodes from the first to the last output pixel in both directions.
  const double stepX = (outputSize.width - 1) / (grid.Cols() - 1);
  const double stepY = (outputSize.height - 1) / (grid.Rows() - 1);
  const Eigen::Quaterniond p = corrections[frameIndex];
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<int>(0, grid.Rows(), 1),
      [&](const tbb::blocked_range<int>& rows) {
        for (int row = rows.begin(); row != rows.end(); ++row) {
          for (int col = 0; col < grid.Cols(); ++col) {
            const Eigen::Vector2d s = SourcePoint(p, col * stepX, row * stepY);
            grid.At(row, col) = cv::Point2f(static_cast<float>(s.x()), static_cast<float>(s.y()));
          }
        }
      },
      tbb::auto_partitioner(), context);
  return true;
}

bool VisionStabilizerFisheyeImpl::GetMapByTime(double timeMs, WarpGrid& grid) const {
  // Frames are found by times of whole int32 milliseconds only.
  if (!(timeMs > std::numeric_limits<int32_t>::min() && timeMs < std::numeric_limits<int32_t>::max())) return false;
  const int32_t t = TruncatedMs(timeMs);
  int lo = 0;
  int hi = static_cast<int>(timestampsMs.size()) - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (std::abs(static_cast<int64_t>(t) - timestampsMs[mid]) < kTimeToleranceMs) return GetMap(mid, grid);
    if (t < timestampsMs[mid]) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return false;
}

}  // namespace cvn::visionstab
