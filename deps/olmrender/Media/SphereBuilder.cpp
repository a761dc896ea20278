/*
 * Builds an indexed triangle mesh of a sphere or half sphere in one pass over a grid of latitude
 * rows and longitude columns. BuildSphere first bounds the size, then gives the mesh builder its
 * layout, counts and index width before Begin, and fetches the vertex and index pointers after it.
 * Vertices are written in row order, and WriteIndices relies on that order to find the corners of
 * each cell by arithmetic alone.
 */
#include "Media/SphereBuilder.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <glm/vec4.hpp>

#include "Assets/Gfx/VertexWriter.h"
#include "Source/texture_transform.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

// The highest index is one less than the vertex count, so 65,536 vertices still fit: 255 x 255
// cells give 256 * 256 = 65,536 and 16-bit indices, 256 x 255 cells give 65,792 and 32-bit ones.
constexpr uint64_t kMaxIndex16Vertices = 65536;

// Splits each cell into triangles (a, a+1, b) and (a+1, b+1, b), where a is in row i and b right
// below it in row i + 1. With 4 slices, cell i = 1, j = 2 has a = 5 * 1 + 2 = 7 and b = 12, giving
// 7, 8, 12 and 8, 13, 12. Before any transform, both wind counter-clockwise seen from outside the
// sphere.
template <class Index>
void WriteIndices(uint8_t* out, unsigned slices, unsigned stacks) {
  auto* index = reinterpret_cast<Index*>(out);
  for (unsigned i = 0; i < stacks; ++i) {
    for (unsigned j = 0; j < slices; ++j) {
      const auto a = static_cast<Index>((slices + 1) * i + j);
      const auto b = static_cast<Index>((slices + 1) * (i + 1) + j);
      *index++ = a;
      *index++ = static_cast<Index>(a + 1);
      *index++ = b;
      *index++ = static_cast<Index>(a + 1);
      *index++ = static_cast<Index>(b + 1);
      *index++ = b;
    }
  }
}

}  // namespace

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphere(float radius, unsigned slices, unsigned stacks,
                                                      const Kestrel::VertexLayout& layout, int halfSphere,
                                                      ImageLayout imageLayout, const glm::mat4& transform) {
  const uint64_t numVertices = (uint64_t{slices} + 1) * (uint64_t{stacks} + 1);
  const uint64_t numIndices = uint64_t{slices} * stacks * 6;
  // The mesh builder counts its bytes in int32.
  constexpr uint64_t kMaxBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / 2;
  // Index bytes are counted at 4 each because the index width is chosen later.
  if (slices == 0 || stacks == 0 || numVertices * static_cast<uint64_t>(layout.ByteSize()) > kMaxBytes ||
      numIndices * 4 > kMaxBytes) {
    LLOG(ERROR) << "BuildSphere: refused a sphere of " << slices << " x " << stacks << " cells";
    return {};
  }

  Kestrel::MeshBuilder mb;
  mb.Layout = layout;
  mb.NumVertices = static_cast<uint32_t>(numVertices);
  mb.NumIndices = static_cast<int32_t>(numIndices);
  const bool wide = numVertices > kMaxIndex16Vertices;
  mb.IndicesType = wide ? Kestrel::IndexType::Index32 : Kestrel::IndexType::Index16;
  mb.PrimitiveGroups.Add(Kestrel::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();

  // Only the value 1 selects the half sphere; any other value gives the full one.
  const bool half = halfSphere == 1;
  const double thetaStep = M_PI / stacks;
  const double phiStep = (half ? M_PI : 2.0 * M_PI) / slices;
  const double phi0 = half ? M_PI / 2.0 : 0.0;
  const TextureTransform tex = MakeTextureTransformByOrientation(imageLayout);

  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uvIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (unsigned i = 0; i <= stacks; ++i) {
    const double theta = i * thetaStep;
    // The loop runs to j == slices inclusive: on a full sphere the last column repeats the
    // positions of the first, but with u = 1 instead of 0, so the picture does not run backwards
    // across the seam. The pole rows likewise repeat one point with different u.
    for (unsigned j = 0; j <= slices; ++j, vertex += stride) {
      const double phi = j * phiStep + phi0;
      // A negative component index means the layout lacks the attribute, which is then left
      // unwritten.
      if (posIndex >= 0) {
        const glm::vec4 p(static_cast<float>(-radius * std::sin(theta) * std::sin(phi)),
                          static_cast<float>(radius * std::cos(theta)),
                          static_cast<float>(radius * std::sin(theta) * std::cos(phi)), 1.0f);
        // Only x, y and z of the result are stored, with no division by w, so a projective
        // transform would not take full effect.
        const glm::vec4 q = transform * p;
        const auto format = static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(posIndex).Format);
        uint8_t* dst = vertex + layout.ComponentByteOffset(posIndex);
        if (format == Kestrel::VertexFormat::Float3)
          Kestrel::VertexWriter::Write(dst, format, q.x, q.y, q.z);
        else
          Kestrel::VertexWriter::Write(dst, format, q.x, q.y, q.z, 1.0f);
      }
      if (uvIndex >= 0) {
        const Eigen::Vector3f uv = tex * Eigen::Vector3f(static_cast<float>(j) / static_cast<float>(slices),
                                                          static_cast<float>(i) / static_cast<float>(stacks), 1.0f);
        Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(uvIndex),
                                     static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(uvIndex).Format),
                                     uv.x(), uv.y());
      }
    }
  }
  if (wide)
    WriteIndices<uint32_t>(mb.IndexPointer(), slices, stacks);
  else
    WriteIndices<uint16_t>(mb.IndexPointer(), slices, stacks);
  return mb.Build();
}

}  // namespace olmrender
