// The grid plane: vertex positions, texture coordinates through the
// transform, and the two triangles of each cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Util/geometry_builder.h"

using namespace Kestrel;

namespace {

VertexLayout PositionUv() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

struct Vertex {
  float x, y, z, u, v;
};

Vertex VertexAt(const SetupAndData<MeshSetup>& mesh, int k) {
  Vertex out;
  std::memcpy(&out, mesh.Data.Data() + k * sizeof(Vertex), sizeof(Vertex));
  return out;
}

std::vector<uint16_t> Indices(const SetupAndData<MeshSetup>& mesh) {
  std::vector<uint16_t> out(static_cast<size_t>(mesh.Setup.NumIndices));
  std::memcpy(out.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, out.size() * 2);
  return out;
}

}  // namespace

TEST(BuildPlane, OneCellIsTheQuadOfTheRenderObjects) {
  const auto mesh = olmrender::BuildPlane(1, 1, PositionUv());
  ASSERT_EQ(mesh.Setup.NumVertices, 4);
  ASSERT_EQ(mesh.Setup.NumIndices, 6u);
  EXPECT_EQ(mesh.Setup.IndicesType, IndexType::Index16);
  const Vertex v3 = VertexAt(mesh, 3);
  EXPECT_EQ(v3.x, 1.0f);
  EXPECT_EQ(v3.y, 1.0f);
  EXPECT_EQ(v3.u, 1.0f);
  EXPECT_EQ(v3.v, 1.0f);
  EXPECT_EQ(VertexAt(mesh, 1).x, 1.0f);
  EXPECT_EQ(VertexAt(mesh, 1).y, -1.0f);
  EXPECT_EQ(Indices(mesh), (std::vector<uint16_t>{0, 3, 2, 0, 1, 3}));
  EXPECT_EQ(mesh.Setup.PrimitiveGroup(0).NumElements, 6);
}

TEST(BuildPlane, TheTransformMovesTextureCoordinatesAndCellsCountUp) {
  glm::mat3 rightHalf(1.0f);
  rightHalf[0][0] = 0.5f;
  rightHalf[2][0] = 0.5f;
  const auto mesh = olmrender::BuildPlane(2, 3, PositionUv(), rightHalf);
  ASSERT_EQ(mesh.Setup.NumVertices, 12);
  ASSERT_EQ(mesh.Setup.NumIndices, 36u);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 0).u, 0.5f);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 2).u, 1.0f);
  // Vertex k = column + (cols + 1) * row: k 4 is column 1 of row 1.
  EXPECT_FLOAT_EQ(VertexAt(mesh, 4).x, 0.0f);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 4).y, (1.0f / 3.0f - 0.5f) * 2.0f);
  const std::vector<uint16_t> idx = Indices(mesh);
  // The last cell: k = 1 + 3 * 2 = 7.
  EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()), (std::vector<uint16_t>{7, 11, 10, 7, 8, 11}));
}

TEST(BuildSphereCap, PatchFacesMinusY) {
  const float r = 2.0f;
  const auto mesh = olmrender::BuildSphereCap(r, 1.0f, 0.5f, 2, 2, PositionUv(), glm::mat4(1.0f));
  ASSERT_EQ(mesh.Setup.NumVertices, 9);
  ASSERT_EQ(mesh.Setup.NumIndices, 24u);
  const Vertex centre = VertexAt(mesh, 4);
  EXPECT_NEAR(centre.x, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(centre.y, -r);
  EXPECT_NEAR(centre.z, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(centre.u, 0.5f);
  EXPECT_FLOAT_EQ(centre.v, 0.5f);
  // Corner 0: sin of half the spans below the centre, on the sphere.
  const Vertex corner = VertexAt(mesh, 0);
  EXPECT_NEAR(corner.x, std::sin(-0.5f) * r, 1e-5);
  EXPECT_NEAR(corner.z, std::sin(-0.25f) * r, 1e-5);
  EXPECT_NEAR(corner.x * corner.x + corner.y * corner.y + corner.z * corner.z, r * r, 1e-4);
  const std::vector<uint16_t> idx = Indices(mesh);
  EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 3, 4, 0, 4, 1}));
}

TEST(BuildSphereCap, ModelMatrixMovesThePatch) {
  glm::mat4 m(1.0f);
  m[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);
  const auto mesh = olmrender::BuildSphereCap(1.0f, 0.5f, 0.5f, 2, 2, PositionUv(), m);
  const Vertex centre = VertexAt(mesh, 4);
  EXPECT_FLOAT_EQ(centre.x, 1.0f);
  EXPECT_FLOAT_EQ(centre.y, 1.0f);
  EXPECT_FLOAT_EQ(centre.z, 3.0f);
}
