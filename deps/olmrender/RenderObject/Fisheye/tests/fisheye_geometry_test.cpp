// The geometry of the fisheye spheres: the ico-spheres' counts and winding,
// the culling of triangles behind a frustum plane and the order of capture
// times.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Algo/MeshImporter.h"
#include "RenderObject/Fisheye/IcoSphere.h"
#include "RenderObject/Fisheye/SphereCulling.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"

namespace olmrender {
namespace {

TEST(IcoSphere, CountsWindingAndTheFirstVertex) {
  struct Case {
    int subdivisions;
    size_t vertices, triangles;
  };
  for (const Case& c : {Case{3, 642, 1280}, Case{4, 2562, 5120}}) {
    const IcoSphere s = IcoSphere::Make(c.subdivisions);
    EXPECT_EQ(s.vertices.size(), c.vertices);
    EXPECT_EQ(s.triangles.size(), c.triangles);
    EXPECT_EQ(s.vertices[0], glm::vec3(0.0f, -1.0f, 0.0f));
    for (const glm::vec3& v : s.vertices) EXPECT_NEAR(glm::length(v), 1.0f, 1e-5f);
    for (const SphereTriangle& t : s.triangles) {
      const glm::vec3 &a = s.vertices[t[0]], &b = s.vertices[t[1]], &d = s.vertices[t[2]];
      EXPECT_GT(glm::dot(glm::cross(b - a, d - a), a + b + d), 0.0f) << "counter-clockwise seen from outside";
    }
  }
}

// The stored ico-spheres, as the sphere object reads them: the binary mesh
// format of the two levels, the mesh that Make builds.
TEST(IcoSphere, StoredMeshesReadBackThroughTheImporter) {
  struct Case {
    int level;
    int subdivisions;
    int bytes;
  };
  for (const Case& c : {Case{0, 3, 23128}, Case{1, 4, 92248}, Case{2, 4, 92248}}) {
    const awl::ReadOnlyBufferRef bytes = IcoSphere::StoredMesh(c.level);
    EXPECT_EQ(bytes.Size(), c.bytes) << c.level;
    const std::unique_ptr<MeshImporter> importer = MeshImporter::FromMeshBuffer(bytes);
    ASSERT_TRUE(importer->Parse()) << c.level;
    const IcoSphere made = IcoSphere::Make(c.subdivisions);
    ASSERT_EQ(importer->Vertices().size(), made.vertices.size());
    ASSERT_EQ(importer->Triangles().size(), made.triangles.size());
    for (size_t i = 0; i < made.vertices.size(); ++i) {
      const auto& v = importer->Vertices()[i];
      EXPECT_EQ(glm::vec3(v[0], v[1], v[2]), made.vertices[i]) << i;
    }
    for (size_t i = 0; i < made.triangles.size(); ++i) {
      const auto& t = importer->Triangles()[i];
      EXPECT_TRUE(t[0] == made.triangles[i][0] && t[1] == made.triangles[i][1] && t[2] == made.triangles[i][2]) << i;
    }
  }
}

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
