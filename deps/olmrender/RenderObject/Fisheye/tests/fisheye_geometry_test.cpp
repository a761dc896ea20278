// The geometry of the fisheye spheres: the culling of triangles behind a
// frustum plane and the order of capture times.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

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

}  // namespace
}  // namespace olmrender
