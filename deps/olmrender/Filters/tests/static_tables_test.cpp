// The render library's tables: layouts, quaternions, colour matrices, the
// ico-sphere meshes read back by the mesh importer, and the same-frame test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Algo/MeshImporter.h"
#include "Filters/RenderStaticTables.h"

using namespace olmrender;

namespace {

// The tables are read as x, y, z, w, while this constructor takes w first, hence the fourth
// element leads.
glm::quat Quat(const std::array<float, 4>& q) { return glm::quat(q[3], q[0], q[1], q[2]); }

// Sets just the three fields the cases below vary; a test that needs another field to differ sets
// it itself.
cvn::MediaSampleMeta Meta(int serial, int clip, double timeMs) {
  cvn::MediaSampleMeta meta;
  meta.auxInt2 = serial;
  meta.clipIndex = clip;
  meta.srcTimeMs = timeMs;
  return meta;
}

}  // namespace

TEST(RenderStaticTables, VertexLayouts) {
  EXPECT_EQ(kPosTexVertexLayout.ByteSize(), 20);
  EXPECT_EQ(kPosTex2VertexLayout.ByteSize(), 28);
  EXPECT_EQ(kRotationVertexLayout.ByteSize(), 36);
  // The third component starts at 20, which is the full size of the first layout, and its 8 bytes
  // bring the total to 28.
  EXPECT_EQ(kPosTex2VertexLayout.ComponentByteOffset(2), 20);
  EXPECT_EQ(kRotationVertexLayout.ComponentByteOffset(1), 12);
  EXPECT_EQ(kRotationVertexLayout.ComponentAt(0).Attr, Kestrel::VertexAttr::Instance0);
}

TEST(RenderStaticTables, CoordinateQuaternionsAreInverseRotations) {
  const glm::quat q = Quat(kCoordinateTransformQuat);
  const glm::quat product = Quat(kCoordinateTransformQuatInverse) * q;
  // The sign counts: -1 would describe the same rotation, but it fails here.
  EXPECT_NEAR(product.w, 1.0f, 1e-6f);
  EXPECT_NEAR(glm::length(glm::vec3(product.x, product.y, product.z)), 0.0f, 1e-6f);
  const glm::mat3 m = glm::mat3_cast(q);
  // The product above would still be the identity if the two tables were swapped, so the direction
  // is pinned by the axes: x goes to -y, y to z and z to -x.
  const glm::vec3 x = m * glm::vec3(1, 0, 0), y = m * glm::vec3(0, 1, 0), z = m * glm::vec3(0, 0, 1);
  EXPECT_NEAR(glm::distance(x, glm::vec3(0, -1, 0)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(y, glm::vec3(0, 0, 1)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(z, glm::vec3(-1, 0, 0)), 0.0f, 1e-6f);
  EXPECT_STREQ(kLogoObjectName, "LogoObject");
}

TEST(RenderStaticTables, ColourMatricesKeepGreyGrey) {
  for (const auto* m : {&kRgbToYuvMatBt601, &kRgbToYuvMatBt709}) {
    const glm::mat4 rgbToYuv = glm::make_mat4(m->data());
    // One output component a column: component k = dot(column k, (1, 1, 1, 1)).
    const glm::vec4 white(1, 1, 1, 1);
    // The fourth 1 brings each column's constant term into the sum. White must give full luma and
    // chroma of zero, so chroma is centred on 0 and not on 0.5.
    EXPECT_NEAR(glm::dot(rgbToYuv[0], white), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(rgbToYuv[1], white), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::dot(rgbToYuv[2], white), 0.0f, 1e-5f);
  }
  for (const auto* m : {&kYuvToRgbMatBt601, &kYuvToRgbMatBt709}) {
    // These matrices are applied as matrix times column vector, unlike the pair above. With zero
    // chroma, a luma of 0.6 has to reach all three channels unchanged.
    const glm::vec4 rgb = glm::make_mat4(m->data()) * glm::vec4(0.6f, 0.0f, 0.0f, 1.0f);
    EXPECT_NEAR(rgb.r, 0.6f, 1e-6f);
    EXPECT_NEAR(rgb.g, 0.6f, 1e-6f);
    EXPECT_NEAR(rgb.b, 0.6f, 1e-6f);
  }
}

TEST(RenderStaticTables, IcoSpheresReadBackAsUnitSpheres) {
  // The counts fit a closed mesh with shared vertices: vertices less half the triangles is 2, as
  // in 642 - 640 and 2562 - 2560.
  struct Case {
    int level;
    int32_t bytes;
    size_t vertices, triangles;
  };
  // Level 0 alone expects the small mesh; 1, 2 and the out-of-range -1 expect the large one.
  for (const Case& c : {Case{0, kIcoSphereSmallMeshSize, 642, 1280}, Case{1, kIcoSphereLargeMeshSize, 2562, 5120},
                        Case{2, kIcoSphereLargeMeshSize, 2562, 5120}, Case{-1, kIcoSphereLargeMeshSize, 2562, 5120}}) {
    const auto& blob = IcoSphereMeshForLevel(c.level);
    ASSERT_EQ(static_cast<int32_t>(blob.size()), c.bytes) << c.level;
    auto importer = MeshImporter::FromMeshBuffer(
        awl::ReadOnlyBufferRef(awl::WritableBufferRef(blob.data(), static_cast<int>(blob.size()))));
    ASSERT_TRUE(importer->Parse());
    ASSERT_EQ(importer->Vertices().size(), c.vertices);
    ASSERT_EQ(importer->Triangles().size(), c.triangles);
    EXPECT_EQ(importer->Vertices()[0], (std::array<float, 3>{0.0f, -1.0f, 0.0f}));
    for (const auto& v : importer->Vertices()) {
      EXPECT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 1e-3f);
    }
    const auto& v = importer->Vertices();
    for (const auto& t : importer->Triangles()) {
      // The cast turns a negative index into a huge one, so a single comparison rejects both ends
      // before the indices are used below.
      for (int32_t i : t) ASSERT_LT(static_cast<size_t>(i), c.vertices);
      const glm::vec3 a = glm::make_vec3(v[t[0]].data()), b = glm::make_vec3(v[t[1]].data()),
                      d = glm::make_vec3(v[t[2]].data());
      // The cross product is the face normal and a + b + d points from the origin through the
      // face's centre. A triangle without area gives 0 and fails too.
      ASSERT_GT(glm::dot(glm::cross(b - a, d - a), a + b + d), 0.0f) << "counter-clockwise seen from outside";
    }
  }
}

TEST(RenderStaticTables, SameSampleMeta) {
  struct Case {
    cvn::MediaSampleMeta current, cached;
    bool same;
  };
  // Each ordered comparison with NaN is false, so a test that only rejects differences of 0.001 or
  // more would let a NaN time pass as equal.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A serial or clip of -1 matches nothing, not even itself, and a time difference of 0.001 is
  // already too much while 0.0009 is not.
  const std::vector<Case> cases = {
      {Meta(1, 0, 0.0), Meta(1, 0, 0.0), true},
      {Meta(1, -1, 0.0), Meta(1, -1, 0.0), false},
      {Meta(-1, 0, 0.0), Meta(-1, 0, 0.0), false},
      {Meta(1, 0, 0.0), Meta(1, 0, 0.001), false},
      {Meta(1, 0, 0.0), Meta(1, 0, 0.0009), true},
      {Meta(1, 0, nan), Meta(1, 0, 0.0), false},
      {Meta(1, 0, 0.0), Meta(2, 0, 0.0), false},
      {Meta(1, 0, 0.0), Meta(1, 1, 0.0), false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(IsSameSampleMeta(cases[i].current, cases[i].cached), cases[i].same) << i;
  }
  // Differs from its partner in auxIndex alone, which must be enough to tell them apart.
  cvn::MediaSampleMeta other = Meta(1, 0, 0.0);
  other.auxIndex = 3;
  EXPECT_FALSE(IsSameSampleMeta(Meta(1, 0, 0.0), other));
}
