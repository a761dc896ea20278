/*
 * Fills sphere-to-lens maps by projecting the direction of each cell through a lens model at one
 * fixed rotation. CalStaticMaps parses the calibration text and splits the view into equal bands,
 * LensBands builds a geometry and a total rotation per lens, and CalStaticLensMap passes each band
 * to LensMap with scales that normalise the positions. Failed checks return early and leave the
 * cells as they were.
 */
#include "GlidelockRender/static_maps.h"

#include <cmath>

#include "lens/lens_calib.h"
#include "lens/lens_fov.h"
#include "lens/lens_offset_text.h"

namespace glidelock {

namespace {

void LensMap(const WarpMapView& view, const cvn::GeometryWrapperBase& geometry, const SphereGrid& grid,
             const Eigen::Matrix3d& rotation, double sx, double sy) {
  for (int64_t y = 0; y < view.rows; ++y) {
    const double lat = M_PI / 2 - grid.latStep * static_cast<double>(y);
    for (int64_t x = 0; x < view.cols; ++x) {
      // Longitude falls as x grows, starting at 2π less the grid's offset.
      const double lon = 2 * M_PI - grid.lonOffset - grid.lonStep * static_cast<double>(x);
      const Eigen::Vector3d v(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat));
      Eigen::Vector2d p;
      float* cell = view.Cell(x, y);
      if (!geometry.Project(rotation * v, p)) {
        cell[0] = cell[1] = kInvalidCell;
        continue;
      }
      cell[0] = static_cast<float>(p.x() * sx);
      cell[1] = static_cast<float>(p.y() * sy);
    }
  }
}

// Band i of bandRows rows for lens i of the list, each lens image width × height.
void LensBands(const cvn::LensCalibList& lenses, int64_t bandRows, int width, int height,
               const Eigen::Quaterniond& rotation, const WarpMapView& view) {
  const int64_t n = lenses.Count();
  const SphereGrid grid = SphereGrid::ForMap(view.cols, bandRows, M_PI);
  for (int64_t i = 0; i < n; ++i) {
    const cvn::LensCalib& lens = lenses[static_cast<size_t>(i)];
    const cvn::GeometryPtr geometry = cvn::CreateLensGeometry(cvn::LensCalibToGeometryParams(lens), lens.modelType);
    // A lens whose model cannot be created keeps its band unwritten, and the later bands keep
    // their places.
    if (!geometry) continue;
    if (lens.mirror != 0) geometry->SetMirror(true);
    geometry->Rescale(width, height);
    // The angle is in radians and 5 % wider than the nominal one: 200° becomes 210°, about 3.67.
    geometry->SetFov(cvn::GetFovByLensType(lens.lensType) * M_PI / 180 * 1.05);
    Eigen::Quaterniond l(lens.rotation);
    // With exactly two lenses, the first gets a half turn about z (w = 0, z = 1), applied after
    // the camera rotation and before the lens's own.
    if (i == 0 && n == 2) l = l * Eigen::Quaterniond(0, 0, 0, 1);
    // The copy keeps the full view's stride; only the start and the row count change.
    WarpMapView bandView = view;
    bandView.data = view.Cell(0, i * bandRows);
    bandView.rows = bandRows;
    CalStaticLensMap(bandView, *geometry, grid, (l * rotation).toRotationMatrix(), width, height);
  }
}

}  // namespace

// Positions are pixels of the lens image (pixel centres on whole numbers)
// divided by its size, as the glidelock maps and the blenders' stitch maps
// hold them.
void CalStaticLensMap(const WarpMapView& view, const cvn::GeometryWrapperBase& geometry, const SphereGrid& grid,
                      const Eigen::Matrix3d& rotation, int width, int height) {
  if (width < 1 || height < 1) return;
  LensMap(view, geometry, grid, rotation, 1.0 / width, 1.0 / height);
}

void CalStaticMaps(const std::string& offset, int width, int height, const Eigen::Quaterniond& rotation,
                   const WarpMapView& view) {
  if (width < 1 || height < 1 || view.data == nullptr || view.stride < view.cols) return;
  cvn::LensCalibList lenses;
  if (cvn::ParseLensCalibs(offset, lenses) != 0 || lenses.Empty()) return;
  // Integer division: 101 rows for two lenses give bands of 50, and the last row stays unwritten.
  const int64_t band = view.rows / lenses.Count();
  if (band < 2) return;
  LensBands(lenses, band, width, height, rotation, view);
}

}  // namespace glidelock
