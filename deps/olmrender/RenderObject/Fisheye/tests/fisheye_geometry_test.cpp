// The geometry of the fisheye spheres: the culling of triangles behind a
// frustum plane, the order of capture times and the lens weight across the
// seam.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "RenderObject/Fisheye/SphereCulling.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"

namespace olmrender {
namespace {

TEST(SphereCulling, DropsOnlyTrianglesWhollyBehindOnePlaneByTheMargin) {
  // A 90-degree view along -z: a triangle ahead, one behind, one straddling the left plane.
  const glm::mat4 clip = glm::perspective(1.5707964f, 1.0f, 0.01f, 100.0f);
  const std::vector<glm::vec3> positions = {{0, 0, -1},     {0.1f, 0, -1},  {0, 0.1f, -1}, {0, 0, 1},
                                            {0.1f, 0, 1},   {0, 0.1f, 1},   {-1.5f, 0, -1}, {-0.5f, 0, -1},
                                            {-1.5f, 0.1f, -1}};
  const std::vector<SphereTriangle> triangles = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  EXPECT_EQ(VisibleIndices(triangles, positions, clip, true, 0.0f),
            (std::vector<uint16_t>{0, 1, 2, 6, 7, 8}));
  EXPECT_EQ(VisibleIndices(triangles, positions, clip, false, 0.0f).size(), 9u) << "culling off keeps all";
  // Just behind the near plane: kept within the margin, dropped without it.
  const std::vector<glm::vec3> near = {{0, 0, 0.05f}, {0.01f, 0, 0.05f}, {0, 0.01f, 0.05f}};
  EXPECT_EQ(VisibleIndices({{0, 1, 2}}, near, clip, true, 0.2f).size(), 3u);
  EXPECT_TRUE(VisibleIndices({{0, 1, 2}}, near, clip, true, 0.0f).empty());
}

TEST(CaptureTimes, AscendingWithEqualTimesInTheirOrder) {
  EXPECT_EQ(OrderByTime({3.0, 1.0, 2.0, 1.0}), (std::vector<size_t>{1, 3, 2, 0}));
  EXPECT_TRUE(OrderByTime({}).empty());
  EXPECT_EQ(StabilizerQuaternions(nullptr, {1.0, 2.0}).size(), 2u) << "identities without a stabiliser";
}

TEST(GridVertexCount, WithinWhatSixteenBitIndicesAddress) {
  const struct Case {
    int cols, rows;
    size_t count;
  } cases[] = {{100, 50, 5151}, {50, 50, 2601}, {255, 255, 65536}, {256, 255, 0}, {300, 255, 0},
               {0, 50, 0},     {100, 0, 0},    {-1, 50, 0},       {1, 1, 4}};
  for (const Case& c : cases) EXPECT_EQ(GridVertexCount(c.cols, c.rows), c.count) << c.cols << " x " << c.rows;
}

TEST(LensBlendWeight, RampsAcrossTheBandAndIsAHardSeamWithoutOne) {
  struct Case {
    float angle, blend, weight;
  } cases[] = {
      {90.0f, 10.0f, 0.5f},  {85.0f, 10.0f, 1.0f}, {95.0f, 10.0f, 0.0f}, {88.0f, 10.0f, 0.7f},
      {30.0f, 10.0f, 1.0f},  {150.0f, 10.0f, 0.0f},
      // No band: lens 1 up to the seam, lens 2 past it, both halves on it.
      {89.99f, 0.0f, 1.0f}, {90.01f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 1.0f}, {180.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float w = LensBlendWeight(c.angle, c.blend);
    EXPECT_FALSE(std::isnan(w)) << c.angle << " deg, band " << c.blend;
    EXPECT_NEAR(w, c.weight, 1e-5f) << c.angle << " deg, band " << c.blend;
  }
}

}  // namespace
}  // namespace olmrender
