// The grid plane: vertex positions, texture coordinates through the
// transform, and the two triangles of each cell.
#include <gtest/gtest.h>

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
