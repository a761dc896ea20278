/*
 * Checks the CPU maps and grid offset meshes of GlidelockRender2 against direct projections
 * through the same fisheye lens. A simulated turning camera supplies the stabiliser and also gives
 * the exact orientation at a given time, so a test can rebuild the expected rotation as lens *
 * camera * reference and project a grid direction itself. Rolling shutter results are checked for
 * self-consistency instead: a position fixes its readout time, and that time's orientation must
 * lead back to the position. Further tests cover the lens parameter block, refusals, strides and
 * the bending of grid points.
 */
#include "GlidelockRender/glidelock_render2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lens/lens_calib.h"
#include "turning_camera.h"

namespace glidelock {
namespace {

constexpr int kImage = 960;
constexpr int kMapCols = 128, kMapRows = 64;

// The calibration is given at kImage × kImage already, so no Rescale is needed before projecting.
// SetFov takes the full angle in radians.
cvn::GeometryPtr Fisheye() {
  cvn::GeometryPtr lens =
      cvn::CreateLensGeometry({479.5, 481.0, 1, 0.01, -0.03, 0.002, 0, kImage, kImage, 290, 290, 0}, 0);
  lens->SetFov(200 * M_PI / 180);
  return lens;
}

// A warp map with its own storage of two floats per cell. Cells start at 7, which is neither a
// normalised position near the image nor the invalid −1, so a cell that was not written shows. The
// view points into the vector, which must therefore not be resized.
struct Map {
  explicit Map(int64_t stride = kMapCols) : cells(static_cast<size_t>(2 * stride * kMapRows), 7.0f) {
    view = {cells.data(), kMapRows, kMapCols, stride};
  }
  Eigen::Vector2d At(int64_t x, int64_t y) const { return {view.Cell(x, y)[0], view.Cell(x, y)[1]}; }
  std::vector<float> cells;
  WarpMapView view;
};

// Turns the world's −x direction onto +z, the lens's optical axis.
const Eigen::Quaterniond kLens(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()));
const Eigen::Quaterniond kReference(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 1, 0).normalized()));

// With normalise set, cells hold positions divided by the image size; without it they hold pixels.
std::unique_ptr<GlidelockRender2> Renderer(testing::StabilizerPtr stabiliser, bool normalise = true) {
  auto renderer = std::make_unique<GlidelockRender2>();
  renderer->InitProjection(Fisheye(), SphereGrid::ForMap(kMapCols, kMapRows, 0), kImage, kImage, normalise);
  renderer->SetStabilizer(std::move(stabiliser));
  return renderer;
}

// Repeats the renderer's grid independently: row 0 looks along +z, the last row along −z, and
// longitude falls from 2π as x grows.
Eigen::Vector3d GridDirection(double x, double y) {
  const SphereGrid grid = SphereGrid::ForMap(kMapCols, kMapRows, 0);
  const double lat = M_PI / 2 - grid.latStep * y, lon = 2 * M_PI - grid.lonStep * x;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

TEST(GlidelockRenderTest, WithoutReadoutTimeTheMapIsOneRotation) {
  auto camera = std::make_shared<testing::TurningCamera>(2.0, Eigen::Vector3d(0, 0, 1));
  auto renderer = Renderer(camera->stabilizer());
  Map map;
  ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, 0.4, 0.0, true, {0, 0}), 0);
  // Applied right to left to a grid direction: first the reference, then the camera at the frame
  // time, then the lens mounting. With zero readout time this one rotation holds for the whole
  // map.
  const Eigen::Quaterniond rotation = kLens * camera->At(0.4) * kReference;
  const cvn::GeometryPtr lens = Fisheye();
  int valid = 0, invalid = 0;
  for (int y = 0; y < kMapRows; ++y) {
    for (int x = 0; x < kMapCols; ++x) {
      Eigen::Vector2d p;
      if (lens->Project(rotation * GridDirection(x, y), p)) {
        // In normalised units 1e-6 is about a thousandth of a pixel of the 960-pixel image.
        EXPECT_NEAR(map.At(x, y).x(), p.x() / kImage, 1e-6);
        EXPECT_NEAR(map.At(x, y).y(), p.y() / kImage, 1e-6);
        ++valid;
      } else {
        EXPECT_EQ(map.At(x, y), Eigen::Vector2d(-1, -1));
        ++invalid;
      }
    }
  }
  // Of the 8192 cells, enough must fall on each side of the field of view, or the loop would have
  // tested only one branch.
  EXPECT_GT(valid, 1000);
  EXPECT_GT(invalid, 500);
}

// With the camera turning during readout, every cell holds the position
// whose own readout time's orientation projects its direction onto it.
// The Vulkan block holds the calibration resampled to the lens image with
// its first and last pixel centres kept, a = (W − 1)/(W_c − 1) and
// b = (H − 1)/(H_c − 1), as the CPU geometry's Rescale has it; a calibration
// of one pixel keeps its scale.
TEST(GlidelockRenderTest, LensParamsAreTheCalibrationAtTheImageSize) {
  struct Case {
    double calibWidth, calibHeight, a, b;
  };
  // The first case shrinks the lens to about half: 961.5 · 959/1919 ≈ 480.50 for the principal
  // point and 578.5 · 959/1919 ≈ 289.10 for the focal length. Equal sizes give a factor of 1, and
  // a one-pixel calibration would make the divisor W_c − 1 zero.
  for (const Case& c : {Case{1920, 1440, 959.0 / 1919, 959.0 / 1439}, Case{kImage, kImage, 1, 1},
                        Case{1, 1, 1, 1}}) {
    SCOPED_TRACE(c.calibWidth);
    // As the checks below read the list: principal point, five coefficients, calibration size,
    // focal lengths, then xi.
    const std::vector<double> p = {961.5, 719.25, 1, 0.012, -0.031, 0.0021, 4e-4, c.calibWidth, c.calibHeight,
                                   578.5, 577.0, 1.21};
    GlidelockRender2 renderer;
    // The block's image size comes from this call, as SetLensParams is given only the
    // calibration's size.
    renderer.InitProjection(Fisheye(), SphereGrid::ForMap(kMapCols, kMapRows, 0), kImage, kImage, true);
    renderer.SetLensParams(p, 3.5, 3, 1);
    const GlidelockMapParams& block = renderer.Params();
    EXPECT_FLOAT_EQ(block.principal_point[0], static_cast<float>(961.5 * c.a));
    EXPECT_FLOAT_EQ(block.principal_point[1], static_cast<float>(719.25 * c.b));
    EXPECT_FLOAT_EQ(block.focal[0], static_cast<float>(578.5 * c.a));
    EXPECT_FLOAT_EQ(block.focal[1], static_cast<float>(577.0 * c.b));
    EXPECT_EQ(block.image_size[0], kImage);
    EXPECT_EQ(block.image_size[1], kImage);
    EXPECT_FLOAT_EQ(block.xi, 1.21f);
    EXPECT_EQ(block.lens_type, 3);
    EXPECT_EQ(block.focal_x_sign, -1.0f);
    // SetLensParams takes the full field of view, while the block holds the half angle: 3.5 / 2.
    EXPECT_FLOAT_EQ(block.max_theta, 1.75f);
    EXPECT_FLOAT_EQ(block.coeffs[4], 4e-4f);
  }
}

TEST(GlidelockRenderTest, RollingShutterPositionsAreSelfConsistent) {
  // At 11 rad/s a readout of 0.03 s turns the camera by 0.33 rad, which at 290 px per radian moves
  // the image by about 96 px.
  auto camera = std::make_shared<testing::TurningCamera>(11.0, Eigen::Vector3d(0.2, 1, 0.1));
  for (bool alongRows : {true, false}) {
    auto renderer = Renderer(camera->stabilizer());
    Map map;
    const double frame = 1.0, readout = 0.03;
    ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, frame, readout, alongRows, {0, 0}), 0);
    const cvn::GeometryPtr lens = Fisheye();
    double worst = 0;
    for (int y = 0; y < kMapRows; ++y) {
      for (int x = 0; x < kMapCols; ++x) {
        const Eigen::Vector2d cell = map.At(x, y);
        if (cell == Eigen::Vector2d(-1, -1)) continue;
        // Rows read one after another make the time depend on y, columns on x. The readout is
        // centred on the frame time: tau 0 is 0.985 s, 0.5 is 1.0 s and 1 is 1.015 s.
        const double tau = alongRows ? cell.y() : cell.x();
        const Eigen::Quaterniond rotation = kLens * camera->At(frame - readout / 2 + readout * tau) * kReference;
        Eigen::Vector2d p;
        // Near the edge of the field of view the orientation at the cell's own time can push the
        // direction just outside, so there is no position to compare.
        if (!lens->Project(rotation * GridDirection(x, y), p)) continue;
        // Cells are normalised here, so they are scaled back to pixels before the difference is
        // taken.
        worst = std::max(worst, (p - cell * kImage).norm());
      }
    }
    // A whip pan of about 100 px per readout: normalised positions move by far
    // less than the tolerance of 4, so one refinement pass and the final step
    // run, which leave about a quarter of a pixel.
    EXPECT_LT(worst, 0.3) << alongRows;
  }
}

TEST(GlidelockRenderTest, PixelsOffsetsAndStrides) {
  // A camera that does not turn gives the same orientation at each readout time, so the offsets
  // and the layout are tested apart from the rolling shutter.
  auto camera = std::make_shared<testing::TurningCamera>(0.0, Eigen::Vector3d(0, 0, 1));
  auto pixels = Renderer(camera->stabilizer(), false);
  // The padded map has a stride of 133 cells for 128 columns, leaving five cells after each row
  // that must not be written.
  Map plain, padded(kMapCols + 5);
  ASSERT_EQ(pixels->CalMap(plain.view, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 0, 0.02,
                           true, {0.5, -0.25}),
            0);
  // CalMapPerSample must give exactly the cells of CalMap, although its view has another stride.
  ASSERT_EQ(pixels->CalMapPerSample(padded.view, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 0,
                                    0.02, true, {0.5, -0.25}),
            0);
  // Row 0 looks at the zenith, the lens's optical axis here.
  for (int x = 0; x < kMapCols; ++x) {
    // Offsets are added in pixels, so the principal point (479.5, 481) lands at (480, 480.75).
    EXPECT_NEAR(plain.At(x, 0).x(), 479.5 + 0.5, 1e-3);
    EXPECT_NEAR(plain.At(x, 0).y(), 481.0 - 0.25, 1e-3);
    // The nadir is behind the lens.
    EXPECT_EQ(plain.At(x, kMapRows - 1), Eigen::Vector2d(-1, -1));
  }
  for (int y = 0; y < kMapRows; ++y) {
    for (int x = 0; x < kMapCols; ++x) EXPECT_EQ(plain.At(x, y), padded.At(x, y));
    EXPECT_EQ(padded.view.Cell(kMapCols, y)[0], 7.0f);  // padding untouched
  }
}

TEST(GlidelockRenderTest, RefusesWithoutOrientations) {
  // A missing stabiliser and one that stores no orientation are refused alike, before a cell is
  // written.
  for (const testing::StabilizerPtr& stabiliser : {testing::StabilizerPtr(), testing::EmptyStabiliser()}) {
    auto renderer = Renderer(stabiliser);
    Map map;
    EXPECT_EQ(renderer->CalMap(map.view, kReference, kLens, 0, 0.01, true, {0, 0}), -1);
    for (float v : map.cells) ASSERT_EQ(v, 7.0f);
  }
  auto renderer = Renderer(testing::TurningCamera(1.0, Eigen::Vector3d::UnitZ()).stabilizer());
  // A refused compute type leaves the one in use as it was.
  EXPECT_EQ(renderer->InitCompute(METAL, kMapCols, kMapRows), -1);
  EXPECT_EQ(renderer->ComputeTypeInUse(), CPU);
  EXPECT_TRUE(IsComputeTypeAvailable(CPU));
  EXPECT_FALSE(IsComputeTypeAvailable(METAL));
  EXPECT_FALSE(IsComputeTypeAvailable(7));
}

// A mesh of 17 × 9 nodes over the 960-pixel lens image: nodes 64 and 128
// pixels apart, on a sphere grid of one cell per pixel.
constexpr int kNodeCols = 17, kNodeRows = 9;
// The last nodes lie at 16 · 64 = 8 · 128 = 1024, the last cell of a 1025-cell grid, so the bottom
// row of the mesh looks at the nadir.
constexpr double kNodeDx = 64, kNodeDy = 128;

// An offset mesh with its own storage of two int16_t per node, in sixteenths of a pixel. That type
// reaches about ±2048 px, more than the 1024 px the nodes span. Nodes start at 7 to show whether a
// call wrote to them.
struct Mesh {
  Mesh() : cells(2 * kNodeCols * kNodeRows, 7) { view = {cells.data(), kNodeRows, kNodeCols, kNodeCols}; }
  Eigen::Vector2d At(int64_t i, int64_t j) const { return {view.Cell(i, j)[0], view.Cell(i, j)[1]}; }
  std::vector<int16_t> cells;
  GridOffsetView view;
};

constexpr int kMeshGrid = 1025;

std::unique_ptr<GlidelockRender2> MeshRenderer(testing::StabilizerPtr stabiliser) {
  auto renderer = std::make_unique<GlidelockRender2>();
  renderer->InitProjection(Fisheye(), SphereGrid::ForMap(kMeshGrid, kMeshGrid, 0), kImage, kImage, false);
  renderer->SetStabilizer(std::move(stabiliser));
  return renderer;
}

// Takes a point in grid cells, which may be fractional, since a bent node seldom falls on a whole
// cell.
Eigen::Vector3d MeshDirection(const Eigen::Vector2d& point) {
  const SphereGrid grid = SphereGrid::ForMap(kMeshGrid, kMeshGrid, 0);
  const double lat = M_PI / 2 - grid.latStep * point.y(), lon = 2 * M_PI - grid.lonStep * point.x();
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

// Without readout every form is the lens projection of its (bent) grid point
// at the frame's rotation, less the node, plus or minus the offset.
TEST(GlidelockRenderTest, GridOffsetsAreTheProjectionLessTheNode) {
  auto camera = std::make_shared<testing::TurningCamera>(2.0, Eigen::Vector3d(0, 0, 1));
  const Eigen::Quaterniond rotation = kLens * camera->At(0.4) * kReference;
  const cvn::GeometryPtr lens = Fisheye();
  const GridCrop crop{512, 512, 900, 700, 16.0 / 9};
  const Eigen::Vector2d offset(0.75, -0.5);
  const GridOffsetVariant variants[] = {GridOffsetVariant::kPlain, GridOffsetVariant::kRefined,
                                        GridOffsetVariant::kRefinedDeformed, GridOffsetVariant::kDeformed};
  for (GridOffsetVariant variant : variants) {
    const bool refined = variant == GridOffsetVariant::kRefined || variant == GridOffsetVariant::kRefinedDeformed;
    const bool deformed = variant == GridOffsetVariant::kRefinedDeformed || variant == GridOffsetVariant::kDeformed;
    Mesh mesh;
    ASSERT_EQ(MeshRenderer(camera->stabilizer())->CalGridOffsetMap(mesh.view, variant, kReference, kLens, 0.4, 0.0, true, offset,
                                                     crop),
              0);
    int valid = 0, invalid = 0;
    for (int j = 0; j < kNodeRows; ++j) {
      for (int i = 0; i < kNodeCols; ++i) {
        const Eigen::Vector2d node(i * kNodeDx, j * kNodeDy);
        Eigen::Vector2d p;
        // Bending moves only the direction that is projected; the node subtracted below stays the
        // unbent one.
        if (!lens->Project(rotation * MeshDirection(deformed ? DeformGridPoint(node, crop) : node), p)) {
          EXPECT_EQ(mesh.At(i, j), Eigen::Vector2d(kInvalidOffset, kInvalidOffset));
          ++invalid;
          continue;
        }
        // The refined forms add the caller's offset and the others subtract it. The factor 16
        // turns pixels into mesh units.
        const Eigen::Vector2d d = (p - node + (refined ? offset : Eigen::Vector2d(-offset))) * 16;
        // Adding 0.5 and truncating rounds positive values to the nearest unit but negative ones
        // towards zero: 1.4 gives 1 and −1.4 gives 0. A norm of at most 1 allows one unit of
        // difference on one axis, not on both.
        EXPECT_LE((mesh.At(i, j) - Eigen::Vector2d(std::trunc(d.x() + 0.5), std::trunc(d.y() + 0.5))).norm(), 1.0)
            << static_cast<int>(variant) << " " << i << " " << j;
        ++valid;
      }
    }
    // Of the 153 nodes, enough must be inside and outside the field of view for both branches to
    // count.
    EXPECT_GT(valid, 30);
    EXPECT_GT(invalid, 20);
  }
  // The renderer's sample list for a mesh holds one sample past the readout.
  Mesh untouched;
  EXPECT_EQ(MeshRenderer(testing::EmptyStabiliser())
                ->CalGridOffsetMap(untouched.view, GridOffsetVariant::kPlain, kReference, kLens, 0, 0.01, true, {0, 0}),
            -1);
  EXPECT_EQ(MeshRenderer(nullptr)->CalGridOffsetMap(untouched.view, GridOffsetVariant::kRefined, kReference, kLens, 0,
                                                    0.01, true, {0, 0}),
            -1);
  for (int16_t v : untouched.cells) ASSERT_EQ(v, 7);
}

// With the camera turning during readout, a refined node's lens position is
// the projection at its own readout time, to the mesh's sixteenth of a pixel.
TEST(GlidelockRenderTest, RefinedGridOffsetsFollowTheReadout) {
  auto camera = std::make_shared<testing::TurningCamera>(11.0, Eigen::Vector3d(0.2, 1, 0.1));
  const cvn::GeometryPtr lens = Fisheye();
  for (bool alongRows : {true, false}) {
    Mesh mesh;
    const double frame = 1.0, readout = 0.03;
    ASSERT_EQ(MeshRenderer(camera->stabilizer())->CalGridOffsetMap(mesh.view, GridOffsetVariant::kRefined, kReference, kLens, frame,
                                                     readout, alongRows, {0, 0}),
              0);
    double worst = 0;
    int compared = 0;
    for (int j = 0; j < kNodeRows; ++j) {
      for (int i = 0; i < kNodeCols; ++i) {
        if (mesh.At(i, j).x() == kInvalidOffset) continue;
        const Eigen::Vector2d node(i * kNodeDx, j * kNodeDy);
        // Undoes the mesh encoding: a stored 24 means 1.5 px from the node. The caller's offset is
        // zero here, so nothing else has to be removed.
        const Eigen::Vector2d p = node + mesh.At(i, j) / 16;
        // This mesh is in pixels, so the position is divided by the image size to get the fraction
        // of the readout.
        const double tau = alongRows ? p.y() / kImage : p.x() / kImage;
        Eigen::Vector2d q;
        if (!lens->Project(kLens * camera->At(frame - readout / 2 + readout * tau) * kReference * MeshDirection(node),
                           q)) {
          continue;
        }
        worst = std::max(worst, (q - p).norm());
        ++compared;
      }
    }
    EXPECT_GT(compared, 30);
    EXPECT_LT(worst, 0.15) << alongRows;
  }
}

// The crop's corners and centre stay where the crop puts them; in between the
// grid bends by the sine across the longer side and the cubic across the
// shorter.
TEST(GlidelockRenderTest, DeformedGridPointsWithinTheCrop) {
  const double k1 = 0.065971654343409, k2 = 0.07823718750361, k3 = 0.058085490344373;
  const GridCrop wide{500, 300, 800, 400, 16.0 / 9}, tall{500, 300, 800, 400, 0.5};
  // The output is as high as the crop, and its width is that height times the aspect: about 711
  // for the wide crop and 200 for the tall one. Horizontal distances from the centre are scaled by
  // this width over 800.
  const double wideW = 400 * 16.0 / 9, tallW = 200;
  struct Case {
    GridCrop crop;
    Eigen::Vector2d in, out;
  };
  // The bend is applied before the horizontal scaling. For the wide crop, 200 px right of the
  // centre becomes 200 + 26.39, and times 711.11/800 that gives x ≈ 701.23. For the fifth case y
  // ends at 400 − 5.82 ≈ 394.18.
  const Case cases[] = {
      {wide, {500, 300}, {500, 300}},
      {wide, {100, 100}, {500 - wideW / 2, 100}},
      {wide, {900, 500}, {500 + wideW / 2, 500}},
      {wide, {700, 300}, {500 + (200 + k1 * 400) * wideW / 800, 300}},
      // h = 0.5, l = 0.5: (l + 1)·l·(l − 1) = −0.375.
      {wide, {700, 400}, {500 + (200 + k1 * 400) * wideW / 800, 300 + 100 - 0.375 * (k2 * 0.25 + k3) * 200}},
      {tall, {900, 100}, {500 + tallW / 2, 100}},
      {tall, {500, 400}, {500, 300 + 100 + k1 * 200}},
      {tall, {300, 300}, {500 + (-200 + 0.375 * k3 * 400) * tallW / 800, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_LT((DeformGridPoint(c.in, c.crop) - c.out).norm(), 1e-9) << c.in.transpose() << " " << c.crop.outputAspect;
  }
}

TEST(GlidelockRenderTest, MapPointFollowsTheMap) {
  auto camera = std::make_shared<testing::TurningCamera>(1.5, Eigen::Vector3d(1, 0, 0));
  auto renderer = Renderer(camera->stabilizer());
  Map map;
  ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, 2.0, 0.0, true, {0, 0}), 0);
  const Eigen::Vector2d p = renderer->MapPoint({40, 20}, kReference, kLens, 2.0, 0.0, true, {0, 0});
  // MapPoint works out a single point and must agree with the cell that CalMap wrote for the same
  // arguments.
  EXPECT_NEAR((p - map.At(40, 20)).norm(), 0, 1e-6);
  // Looks along the equator row for the first cell outside the field of view. MapPoint reports
  // such a direction as infinity, where the map holds (−1, −1).
  for (int x = 0; x < kMapCols; ++x) {
    if (map.At(x, kMapRows / 2) != Eigen::Vector2d(-1, -1)) continue;
    EXPECT_TRUE(std::isinf(renderer->MapPoint({x, kMapRows / 2}, kReference, kLens, 2.0, 0.0, true, {0, 0}).x()));
    return;
  }
  // Reached only when the row had no invalid cell, so the test cannot pass without checking the
  // infinite result.
  ADD_FAILURE() << "no cell behind the lens";
}

}  // namespace
}  // namespace glidelock
