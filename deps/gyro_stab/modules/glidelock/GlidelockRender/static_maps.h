// Time-independent sphere-to-lens maps of every lens of a calibration, for
// a camera held still.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <string>

#include "GlidelockRender/warp_map.h"
#include "lens/geometry_wrapper_base.h"

namespace glidelock {

// One band of view.rows / N rows per lens of the text, each lens image
// W × H. Cells hold the lens image positions (pixel centres on whole
// numbers) divided by (W, H), as the glidelock maps and the blenders' stitch
// maps do; directions a lens cannot see hold (−1, −1). A text that gives no
// lens, or a view too small for its bands, leaves the view untouched.
void CalStaticMaps(const std::string& offset, int width, int height, const Eigen::Quaterniond& rotation,
                   const WarpMapView& view);

void CalStaticLensMap(const WarpMapView& view, const cvn::GeometryWrapperBase& geometry, const SphereGrid& grid,
                      const Eigen::Matrix3d& rotation, int width, int height);

}  // namespace glidelock
