// The coarse mesh forms of the glidelock map: per node, the displacement of
// its lens position from the node's regular position, in 1/16 pixel.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "GlidelockRender/glidelock_render2.h"

namespace glidelock {
namespace {

// The bending of a deformed mesh: its sine amplitude across the longer side
// and the cubic's two coefficients across the shorter.
constexpr double kSineAmplitude = 0.065971654343409;
constexpr double kCubicSquare = 0.07823718750361;
constexpr double kCubicConstant = 0.058085490344373;

// The node spacing covering size with count − 1 steps, a power of two.
double NodeSpacing(int size, int64_t count) {
  if (count < 2) return 0;
  const double step = std::ceil(static_cast<double>(size) / static_cast<double>(count - 1));
  return std::exp2(std::ceil(std::log2(std::max(step, 1.0))));
}

int16_t ToSixteenths(double pixels) {
  const double v = pixels * 16 + 0.5;
  // Kept inside the range; its minimum marks a node the lens cannot see.
  return static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0));
}

}  // namespace

Eigen::Vector2d DeformGridPoint(const Eigen::Vector2d& point, const GridCrop& crop) {
  // The crop at the output's aspect inside the rectangle.
  double cropWidth = crop.width, cropHeight = crop.height;
  if (crop.width > crop.height * crop.outputAspect) {
    cropWidth = crop.height * crop.outputAspect;
  } else {
    cropHeight = crop.width / crop.outputAspect;
  }
  const double halfW = crop.width / 2, halfH = crop.height / 2;
  const double h = (point.x() - crop.centreX) / halfW, l = (point.y() - crop.centreY) / halfH;
  Eigen::Vector2d moved = point;
  if (cropWidth > cropHeight) {
    moved.x() += std::sin(M_PI * h) * kSineAmplitude * halfW;
    moved.y() += (l + 1) * l * (l - 1) * (kCubicSquare * h * h + kCubicConstant) * halfH;
  } else {
    moved.x() += (h + 1) * h * (h - 1) * (kCubicSquare * l * l + kCubicConstant) * halfW;
    moved.y() += std::sin(M_PI * l) * kSineAmplitude * halfH;
  }
  return {crop.centreX + (moved.x() - crop.centreX) * cropWidth / crop.width,
          crop.centreY + (moved.y() - crop.centreY) * cropHeight / crop.height};
}

int GlidelockRender2::CalGridOffsetMap(const GridOffsetView& view, GridOffsetVariant variant,
                                       const Eigen::Quaterniond& reference, const Eigen::Quaterniond& lens,
                                       double frameTime, double readout, bool alongRows, const Eigen::Vector2d& offset,
                                       const GridCrop& crop) {
  Eigen::Quaterniond centre;
  if (Prepare(reference, lens, frameTime, readout, false, centre, kReadoutSamples + 1) != 0) return -1;
  const bool refine = variant == GridOffsetVariant::kRefined || variant == GridOffsetVariant::kRefinedDeformed;
  const bool deform = variant == GridOffsetVariant::kRefinedDeformed || variant == GridOffsetVariant::kDeformed;
  const Eigen::Vector2d spacing(NodeSpacing(imageWidth_, view.cols), NodeSpacing(imageHeight_, view.rows));
  const Eigen::Vector2d pixels = normalizeOutput_ != 0 ? Eigen::Vector2d(imageWidth_, imageHeight_)
                                                       : Eigen::Vector2d(1, 1);
  const Eigen::Vector2d shift = refine ? offset : Eigen::Vector2d(-offset);
  const Eigen::Vector2d scale = ReadoutScale();
  tbb::parallel_for(tbb::blocked_range<int64_t>(0, view.rows, 1), [&](const tbb::blocked_range<int64_t>& range) {
    for (int64_t j = range.begin(); j < range.end(); ++j) {
      for (int64_t i = 0; i < view.cols; ++i) {
        int16_t* cell = view.Cell(i, j);
        const Eigen::Vector2d node(static_cast<double>(i) * spacing.x(), static_cast<double>(j) * spacing.y());
        Eigen::Vector2d p;
        if (!LensPosition(deform ? DeformGridPoint(node, crop) : node, reference, lens, centre, alongRows, scale,
                          refine ? kMaxRefinePasses : 0, p)) {
          cell[0] = cell[1] = kInvalidOffset;
          continue;
        }
        const Eigen::Vector2d d = p.cwiseProduct(pixels) - node + shift;
        cell[0] = ToSixteenths(d.x());
        cell[1] = ToSixteenths(d.y());
      }
    }
  });
  return 0;
}

}  // namespace glidelock
