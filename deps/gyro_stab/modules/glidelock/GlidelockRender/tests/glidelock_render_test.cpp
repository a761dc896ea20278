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

cvn::GeometryPtr Fisheye() {
  cvn::GeometryPtr lens =
      cvn::CreateLensGeometry({479.5, 481.0, 1, 0.01, -0.03, 0.002, 0, kImage, kImage, 290, 290, 0}, 0);
  lens->SetFov(200 * M_PI / 180);
  return lens;
}

struct Map {
  explicit Map(int64_t stride = kMapCols) : cells(static_cast<size_t>(2 * stride * kMapRows), 7.0f) {
    view = {cells.data(), kMapRows, kMapCols, stride};
  }
  Eigen::Vector2d At(int64_t x, int64_t y) const { return {view.Cell(x, y)[0], view.Cell(x, y)[1]}; }
  std::vector<float> cells;
  WarpMapView view;
};

const Eigen::Quaterniond kLens(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitY()));
const Eigen::Quaterniond kReference(Eigen::AngleAxisd(0.3, Eigen::Vector3d(1, 1, 0).normalized()));

std::unique_ptr<GlidelockRender2> Renderer(std::shared_ptr<OrientationSource> stabiliser, bool normalise = true) {
  auto renderer = std::make_unique<GlidelockRender2>();
  renderer->InitProjection(Fisheye(), SphereGrid::ForMap(kMapCols, kMapRows, 0), kImage, kImage, normalise);
  renderer->SetStabilizer(std::move(stabiliser));
  return renderer;
}

Eigen::Vector3d GridDirection(double x, double y) {
  const SphereGrid grid = SphereGrid::ForMap(kMapCols, kMapRows, 0);
  const double lat = M_PI / 2 - grid.latStep * y, lon = 2 * M_PI - grid.lonStep * x;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

TEST(GlidelockRenderTest, WithoutReadoutTimeTheMapIsOneRotation) {
  auto camera = std::make_shared<testing::TurningCamera>(2.0, Eigen::Vector3d(0, 0, 1));
  auto renderer = Renderer(camera);
  Map map;
  ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, 0.4, 0.0, true, {0, 0}), 0);
  const Eigen::Quaterniond rotation = kLens * camera->At(0.4) * kReference;
  const cvn::GeometryPtr lens = Fisheye();
  int valid = 0, invalid = 0;
  for (int y = 0; y < kMapRows; ++y) {
    for (int x = 0; x < kMapCols; ++x) {
      Eigen::Vector2d p;
      if (lens->Project(rotation * GridDirection(x, y), p)) {
        EXPECT_NEAR(map.At(x, y).x(), p.x() / kImage, 1e-6);
        EXPECT_NEAR(map.At(x, y).y(), p.y() / kImage, 1e-6);
        ++valid;
      } else {
        EXPECT_EQ(map.At(x, y), Eigen::Vector2d(-1, -1));
        ++invalid;
      }
    }
  }
  EXPECT_GT(valid, 1000);
  EXPECT_GT(invalid, 500);
}

// With the camera turning during readout, every cell holds the position
// whose own readout time's orientation projects its direction onto it.
TEST(GlidelockRenderTest, RollingShutterPositionsAreSelfConsistent) {
  auto camera = std::make_shared<testing::TurningCamera>(11.0, Eigen::Vector3d(0.2, 1, 0.1));
  for (bool alongRows : {true, false}) {
    auto renderer = Renderer(camera);
    Map map;
    const double frame = 1.0, readout = 0.03;
    ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, frame, readout, alongRows, {0, 0}), 0);
    const cvn::GeometryPtr lens = Fisheye();
    double worst = 0;
    for (int y = 0; y < kMapRows; ++y) {
      for (int x = 0; x < kMapCols; ++x) {
        const Eigen::Vector2d cell = map.At(x, y);
        if (cell == Eigen::Vector2d(-1, -1)) continue;
        const double tau = alongRows ? cell.y() : cell.x();
        const Eigen::Quaterniond rotation = kLens * camera->At(frame - readout / 2 + readout * tau) * kReference;
        Eigen::Vector2d p;
        if (!lens->Project(rotation * GridDirection(x, y), p)) continue;
        worst = std::max(worst, (p - cell * kImage).norm());
      }
    }
    // A whip pan of about 100 px per readout: the refinement has to run
    // until the position settles, one pass leaves half a pixel.
    EXPECT_LT(worst, 0.06) << alongRows;
  }
}

TEST(GlidelockRenderTest, PixelsOffsetsAndStrides) {
  auto camera = std::make_shared<testing::TurningCamera>(0.0, Eigen::Vector3d(0, 0, 1));
  auto pixels = Renderer(camera, false);
  Map plain, padded(kMapCols + 5);
  ASSERT_EQ(pixels->CalMap(plain.view, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 0, 0.02,
                           true, {0.5, -0.25}),
            0);
  ASSERT_EQ(pixels->CalMapPerSample(padded.view, Eigen::Quaterniond::Identity(), Eigen::Quaterniond::Identity(), 0,
                                    0.02, true, {0.5, -0.25}),
            0);
  // Row 0 looks at the zenith, the lens's optical axis here.
  for (int x = 0; x < kMapCols; ++x) {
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
  for (std::shared_ptr<OrientationSource> stabiliser :
       {std::shared_ptr<OrientationSource>(), std::shared_ptr<OrientationSource>(std::make_shared<testing::EmptyStabiliser>())}) {
    auto renderer = Renderer(stabiliser);
    Map map;
    EXPECT_EQ(renderer->CalMap(map.view, kReference, kLens, 0, 0.01, true, {0, 0}), -1);
    for (float v : map.cells) ASSERT_EQ(v, 7.0f);
  }
  auto renderer = Renderer(std::make_shared<testing::TurningCamera>(1.0, Eigen::Vector3d::UnitZ()));
  EXPECT_EQ(renderer->InitCompute(METAL, kMapCols, kMapRows), -1);
  EXPECT_EQ(renderer->ComputeTypeInUse(), CPU);
  EXPECT_TRUE(IsComputeTypeAvailable(CPU));
  EXPECT_FALSE(IsComputeTypeAvailable(METAL));
  EXPECT_FALSE(IsComputeTypeAvailable(7));
}

TEST(GlidelockRenderTest, MapPointFollowsTheMap) {
  auto camera = std::make_shared<testing::TurningCamera>(1.5, Eigen::Vector3d(1, 0, 0));
  auto renderer = Renderer(camera);
  Map map;
  ASSERT_EQ(renderer->CalMap(map.view, kReference, kLens, 2.0, 0.0, true, {0, 0}), 0);
  const Eigen::Vector2d p = renderer->MapPoint({40, 20}, kReference, kLens, 2.0, 0.0, true, {0, 0});
  EXPECT_NEAR((p - map.At(40, 20)).norm(), 0, 1e-6);
  for (int x = 0; x < kMapCols; ++x) {
    if (map.At(x, kMapRows / 2) != Eigen::Vector2d(-1, -1)) continue;
    EXPECT_TRUE(std::isinf(renderer->MapPoint({x, kMapRows / 2}, kReference, kLens, 2.0, 0.0, true, {0, 0}).x()));
    return;
  }
  ADD_FAILURE() << "no cell behind the lens";
}

}  // namespace
}  // namespace glidelock
