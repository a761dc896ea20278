// The equirectangular sphere mesh: poles, seam, half sphere, index width.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "Media/SphereBuilder.h"

using namespace Kestrel;

namespace {

// Builds small sphere meshes and reads single vertices and indices back out of the raw mesh data
// to check them against values worked out by hand. Vertices are numbered row by row from the top
// pole, with slices + 1 to a row, which is how the tests pick the poles, the equator and the seam.
// The vertex layout made here and the struct used for reading must describe the same bytes.
VertexLayout PositionUv() {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  return layout;
}

// Five packed floats, 20 bytes, in the order of PositionUv. It can't be used to read a mesh built
// with another layout.
struct Vertex {
  float x, y, z, u, v;
};

// Relies on the vertices starting at byte 0 of the data; k is not checked against the vertex
// count.
Vertex VertexAt(const SetupAndData<MeshSetup>& mesh, int k) {
  Vertex out;
  std::memcpy(&out, mesh.Data.Data() + k * sizeof(Vertex), sizeof(Vertex));
  return out;
}

// Index must have the width that the mesh's IndicesType names, or the copy reads the wrong number
// of bytes.
template <class Index>
std::vector<Index> Indices(const SetupAndData<MeshSetup>& mesh) {
  std::vector<Index> out(static_cast<size_t>(mesh.Setup.NumIndices));
  std::memcpy(out.data(), mesh.Data.Data() + mesh.Setup.IndexDataOffset, out.size() * sizeof(Index));
  return out;
}

}  // namespace

// The seam column is stored twice, with u = 0 and u = 1, so there are 5 x 3 = 15 vertices, and 4 x
// 2 cells of two triangles give 48 indices.
TEST(BuildSphere, FourByTwoFullSphere) {
  const float r = 2.0f;
  const auto mesh = olmrender::BuildSphere(r, 4, 2, PositionUv(), 0, 0, glm::mat4(1.0f));
  ASSERT_EQ(mesh.Setup.NumVertices, 15);
  ASSERT_EQ(mesh.Setup.NumIndices, 48);
  EXPECT_EQ(mesh.Setup.IndicesType, IndexType::Index16);
  EXPECT_EQ(mesh.Setup.PrimitiveGroup(0).NumElements, 48);

  const Vertex top = VertexAt(mesh, 0);
  EXPECT_FLOAT_EQ(top.y, r);
  EXPECT_NEAR(top.x, 0.0f, 1e-6);
  EXPECT_EQ(top.u, 0.0f);
  EXPECT_EQ(top.v, 0.0f);
  const Vertex bottom = VertexAt(mesh, 14);
  EXPECT_NEAR(bottom.x, 0.0f, 1e-5);
  EXPECT_FLOAT_EQ(bottom.y, -r);
  EXPECT_NEAR(bottom.z, 0.0f, 1e-5);
  EXPECT_EQ(bottom.u, 1.0f);
  EXPECT_EQ(bottom.v, 1.0f);
  // Equator: column 0 faces +z, column 1 (phi = pi/2) faces -x.
  EXPECT_NEAR(VertexAt(mesh, 5).z, r, 1e-6);
  EXPECT_NEAR(VertexAt(mesh, 6).x, -r, 1e-6);

  const auto idx = Indices<uint16_t>(mesh);
  // The first cell has corners 0, 1, 5 and 6, since the next row starts five vertices on.
  EXPECT_EQ(std::vector<uint16_t>(idx.begin(), idx.begin() + 6), (std::vector<uint16_t>{0, 1, 5, 1, 6, 5}));
  EXPECT_EQ(std::vector<uint16_t>(idx.end() - 6, idx.end()), (std::vector<uint16_t>{8, 9, 13, 9, 14, 13}));
}

// The four slices cover only phi from pi / 2 to 3pi / 2, in steps of pi / 4.
TEST(BuildSphere, HalfSphereLiesOnMinusZ) {
  const auto mesh = olmrender::BuildSphere(1.0f, 4, 2, PositionUv(), 1, 0, glm::mat4(1.0f));
  // Equator row 1, middle column 2 (phi = pi).
  EXPECT_NEAR(VertexAt(mesh, 7).z, -1.0f, 1e-6);
  EXPECT_NEAR(VertexAt(mesh, 5).x, -1.0f, 1e-6);  // phi = pi / 2
  EXPECT_NEAR(VertexAt(mesh, 9).x, 1.0f, 1e-6);   // phi = 3pi / 2
}

TEST(BuildSphere, TransformAndImageLayoutApply) {
  const glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f));
  const auto mesh = olmrender::BuildSphere(1.0f, 4, 2, PositionUv(), 0, 4, shift);  // layout 4: right half
  // The equator's first vertex is at z = 1 before the shift by -3.
  EXPECT_NEAR(VertexAt(mesh, 5).z, -2.0f, 1e-6);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 0).u, 0.5f);
  EXPECT_FLOAT_EQ(VertexAt(mesh, 4).u, 1.0f);
}

TEST(BuildSphere, PositionsOnlyWithoutTextureCoordinates) {
  VertexLayout layout;
  layout.Add(VertexAttr::Position, VertexFormat::Float3);
  const auto mesh = olmrender::BuildSphere(1.0f, 4, 2, layout, 0, 0, glm::mat4(1.0f));
  ASSERT_EQ(mesh.Setup.NumVertices, 15);
  // The index data starts at the vertex bytes rounded up to a multiple of four; 15 * 12 = 180
  // already is one.
  EXPECT_EQ(mesh.Setup.IndexDataOffset, (15 * 12 + 3) & ~3);
}

TEST(BuildSphere, PastSixteenBitsIndicesWiden) {
  struct Case {
    unsigned slices, stacks;
    IndexType::Code type;
  };
  // 255 x 255 = 65,536 vertices still fit; 256 x 256 = 66,049 do not.
  for (const Case c : {Case{255, 255, IndexType::Index16}, Case{256, 256, IndexType::Index32}}) {
    const auto mesh = olmrender::BuildSphere(1.0f, c.slices, c.stacks, PositionUv(), 0, 0, glm::mat4(1.0f));
    EXPECT_EQ(mesh.Setup.IndicesType, c.type) << c.slices;
    if (c.type == IndexType::Index32) {
      const auto idx = Indices<uint32_t>(mesh);
      // The last cell of the last row reaches the last vertex.
      EXPECT_EQ(idx[idx.size() - 2], mesh.Setup.NumVertices - 1);
    }
  }
}

// Zero slices or stacks leave no cells, and 100,000 of each would need about ten billion vertices,
// more than a 32-bit index can number. Refusal shows as a mesh with no vertices.
TEST(BuildSphere, EmptyOrHugeMeshesAreRefused) {
  for (const auto& [slices, stacks] :
       std::vector<std::pair<unsigned, unsigned>>{{0, 2}, {4, 0}, {100000, 100000}}) {
    const auto mesh = olmrender::BuildSphere(1.0f, slices, stacks, PositionUv(), 0, 0, glm::mat4(1.0f));
    EXPECT_EQ(mesh.Setup.NumVertices, 0) << slices << " x " << stacks;
  }
}
