// The geometry of the fisheye spheres: the culling of triangles outside the
// frustum, the order of capture times, the lens weight across the
// seam and the blend space of a stitched pair.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

#include "RenderObject/Fisheye/FisheyeLensFrames.h"
#include "RenderObject/Fisheye/SphereCulling.h"
#include "RenderObject/Fisheye/VertexRotationBuffer.h"
#include "TemplateBlender/stitch_rotation.h"
#include "dual_fisheye_scene.h"

namespace olmrender {
namespace {

TEST(SphereCulling, DropsTrianglesWhoseThreeVerticesAllLieOutsideByTheMargin) {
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

  // Each vertex is tested on its own against the whole frustum: a triangle
  // whose vertices lie outside different planes goes, even though no single
  // plane has all three behind it. At z = -1 the side planes stand at |x| = 1
  // and |y| = 1, each 1/sqrt(2) from a point 1 further out.
  const struct Case {
    const char* what;
    std::vector<glm::vec3> corners;
    float margin;
    bool kept;
  } cases[] = {
      {"left, right and top", {{-2, -0.5f, -1}, {2, -0.5f, -1}, {0, 2, -1}}, 0.0f, false},
      {"left, right and top, within the margin", {{-2, -0.5f, -1}, {2, -0.5f, -1}, {0, 2, -1}}, 0.2f, false},
      {"one just past the right plane", {{-2, 0, -1}, {1.1f, 0, -1}, {0, 2, -1}}, 0.0f, false},
      {"that one within the margin", {{-2, 0, -1}, {1.1f, 0, -1}, {0, 2, -1}}, 0.2f, true},
      {"one exactly on the right plane", {{-2, 0, -2}, {2, 0, -2}, {0, 4, -2}}, 0.0f, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VisibleIndices({{0, 1, 2}}, c.corners, clip, true, c.margin).size(), c.kept ? 3u : 0u) << c.what;
  }
}

// Each attribute lands at its component's place, whatever order the layout
// gives them in.
TEST(SphereMesh, AttributesAtTheirLayoutPlaces) {
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::TexCoord1, Kestrel::VertexFormat::Float2);
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  const std::vector<glm::vec3> positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::vector<glm::vec2> lens0 = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};
  const std::vector<glm::vec2> lens1 = {{-1, -2}, {-3, -4}, {-5, -6}};
  const auto mesh = BuildSphereMesh(layout, positions, {&lens0, &lens1}, {SphereTriangle{{0, 1, 2}}});
  ASSERT_EQ(layout.ByteSize(), 28);
  ASSERT_GE(mesh.Data.Size(), 3 * 28 + 6);
  const auto* bytes = mesh.Data.Data();
  const auto at = [bytes](int offset) {
    float v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
  };
  for (int k = 0; k < 3; ++k) {
    const int base = 28 * k;
    EXPECT_EQ(at(base + 0), lens1[k].x);
    EXPECT_EQ(at(base + 4), lens1[k].y);
    EXPECT_EQ(at(base + 8), positions[k].x);
    EXPECT_EQ(at(base + 16), positions[k].z);
    EXPECT_EQ(at(base + 20), lens0[k].x);
    EXPECT_EQ(at(base + 24), lens0[k].y);
  }
  uint16_t indices[3];
  std::memcpy(indices, bytes + mesh.Setup.IndexDataOffset, sizeof indices);
  EXPECT_EQ(indices[2], 2);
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

TEST(BlendSpaceMatrix, TheStitchRotationTransposedOrTheIdentity) {
  using cvn::stitcher::testing::backToBackRig;
  // Lens type 21 needs no stitch rotation: the identity.
  EXPECT_EQ(BlendSpaceMatrix(backToBackRig(200, 21).offsetText()), glm::mat4(1.0f));
  auto tilted = backToBackRig(200, 33);
  tilted.lenses[0].rotY = 4.0f;
  tilted.lenses[1].rotY = 4.0f;
  cv::Mat rotation;
  cvn::stitcher::calcStitchRotation(tilted.offsetText(), rotation);
  ASSERT_EQ(rotation.type(), CV_32F);
  ASSERT_GT(cv::norm(rotation, cv::Mat::eye(3, 3, CV_32F)), 0.01) << "a rotation that shows";
  const glm::mat4 q = BlendSpaceMatrix(tilted.offsetText());
  // Row r of the rotation is column r of the blend-space matrix.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(q[r][c], rotation.at<float>(r, c)) << r << ", " << c;
    EXPECT_EQ(q[r][3], 0.0f);
    EXPECT_EQ(q[3][r], 0.0f);
  }
  EXPECT_EQ(q[3][3], 1.0f);
}

}  // namespace
}  // namespace olmrender
