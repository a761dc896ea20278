// Time-independent sphere-to-lens maps of every lens of a calibration, for
// a camera held still.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>

#include "GlidelockRender/warp_map.h"
#include "lens/geometry_wrapper_base.h"

namespace glidelock {

// One band of view.rows / N rows per lens of the text, cells normalised over
// (W − 1, H − 1) of the W × H lens image; directions a lens cannot see hold
// (−1, −1). A text that gives no lens leaves the view untouched.
void CalStaticMaps(const std::string& offset, int width, int height, const Eigen::Quaterniond& rotation,
                   const WarpMapView& view);

// One band of dstHeight rows per lens of the text, dstWidth columns each;
// the source holds the lenses side by side, each srcWidth / N × srcHeight.
// Cells hold the lens image positions (pixel centres on whole numbers),
// divided by the lens image's (w, h) when normalise is set, as the blenders'
// stitch maps are; directions a lens cannot see hold
// (−1, −1). A text that gives no lens, or a view too small for the bands,
// leaves the view untouched.
void CalcFisheyeToSphereMap(const std::string& offset, int dstWidth, int dstHeight, int srcWidth, int srcHeight,
                            const Eigen::Quaterniond& rotation, const WarpMapView& view, bool normalise);

void CalStaticLensMap(const WarpMapView& view, const cvn::GeometryWrapperBase& geometry, const SphereGrid& grid,
                      const Eigen::Matrix3d& rotation, int width, int height);

}  // namespace glidelock
