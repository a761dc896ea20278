/*
 * Builds indexed triangle meshes for drawing flat and fisheye pictures: a plane, a patch of a
 * sphere, and whole spheres textured from one or two lenses. Each builder starts a grid with
 * BeginGrid, writes its vertices row by row in the caller's layout, then its indices, and hands
 * over the result of Build. The vertex order, column + (cols + 1) * row, is what the index writers
 * rely on, so both must change together. Cell counts must be at least 1, since they are used as
 * divisors.
 */
#include "Util/geometry_builder.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Assets/Gfx/VertexWriter.h"
#include "Core/Assertion.h"
#include "Source/texture_transform.h"

namespace olmrender {

namespace {

constexpr float kPi = 3.14159265358979f;

// A builder begun for a grid of cols x rows cells: (cols + 1) x (rows + 1)
// vertices, two 16-bit triangles per cell, one primitive group.
Kestrel::MeshBuilder BeginGrid(int cols, int rows, const Kestrel::VertexLayout& layout) {
  // A 4 x 2 grid gets 5 * 3 = 15 vertices and 4 * 2 * 6 = 48 indices. Indices are 16-bit, so (cols
  // + 1) * (rows + 1) must not pass 65536, which a 255 x 255 grid reaches exactly. The pointers
  // into the vertex and index data are taken only after Begin.
  Kestrel::MeshBuilder mb;
  mb.Layout = layout;
  mb.NumVertices = static_cast<uint32_t>((cols + 1) * (rows + 1));
  mb.NumIndices = cols * rows * 6;
  mb.IndicesType = Kestrel::IndexType::Index16;
  mb.PrimitiveGroups.Add(Kestrel::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();
  return mb;
}

// The direction of ring i, column j, at radius r.
glm::vec4 SphereDirection(float radius, int i, int j, int slices, int stacks) {
  // Ring 0 is the +y pole and ring `stacks` the -y pole; column 0 faces +z, and the columns turn
  // from there towards -x. With 4 slices and 2 stacks, ring 1, column 1 is (-radius, 0, 0). The
  // fourth component is 0, so a matrix applied to the result turns or scales it but never moves
  // it.
  const float theta = static_cast<float>(i) * kPi / static_cast<float>(stacks);
  const float phi = static_cast<float>(j) * 2.0f * kPi / static_cast<float>(slices);
  return glm::vec4(-std::sin(phi) * std::sin(theta) * radius, std::cos(theta) * radius,
                   std::cos(phi) * std::sin(theta) * radius, 0.0f);
}

// `index` must be a component the layout has; callers test it for a negative value or assert the
// attribute first.
void WriteAttribute(uint8_t* vertex, const Kestrel::VertexLayout& layout, int32_t index, float a, float b) {
  Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(index),
                               static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(index).Format), a, b);
}

void WritePosition(uint8_t* vertex, const Kestrel::VertexLayout& layout, int32_t index, const glm::vec4& p) {
  const auto format = static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(index).Format);
  uint8_t* dst = vertex + layout.ComponentByteOffset(index);
  // Other formats get a fourth component of 1 whatever p.w holds, which matters for sphere
  // directions, whose w is 0.
  if (format == Kestrel::VertexFormat::Float3)
    Kestrel::VertexWriter::Write(dst, format, p.x, p.y, p.z);
  else
    Kestrel::VertexWriter::Write(dst, format, p.x, p.y, p.z, 1.0f);
}

glm::vec2 Transformed(const TextureTransform& t, float u, float v) {
  // The third coordinate of 1 lets the transform's translation take effect; the third of the
  // result is dropped.
  const Eigen::Vector3f out = t * Eigen::Vector3f(u, v, 1.0f);
  return {out.x(), out.y()};
}

// Two triangles per cell of a cols x rows grid, vertex k = column + (cols + 1)
// * row: (k, k + cols + 2, k + cols + 1) and (k, k + 1, k + cols + 2), or each
// with its last two corners swapped.
void WriteGridIndices(Kestrel::MeshBuilder& mb, int cols, int rows, bool reversed) {
  // With cols = 2 the first cell gives (0, 4, 3) and (0, 1, 4), or reversed (0, 3, 4) and (0, 4,
  // 1). Swapping two corners flips the side from which a triangle counts as front-facing.
  auto* index = reinterpret_cast<uint16_t*>(mb.IndexPointer());
  auto triangle = [&](int a, int b, int c) {
    *index++ = static_cast<uint16_t>(a);
    *index++ = static_cast<uint16_t>(reversed ? c : b);
    *index++ = static_cast<uint16_t>(reversed ? b : c);
  };
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const int k = j + (cols + 1) * i;
      triangle(k, k + cols + 2, k + cols + 1);
      triangle(k, k + 1, k + cols + 2);
    }
  }
}

// Two triangles per cell, each ring closing on its column 0.
void WriteSphereIndices(Kestrel::MeshBuilder& mb, int slices, int stacks) {
  auto* index = reinterpret_cast<uint16_t*>(mb.IndexPointer());
  const int n = slices + 1;
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      // The last column's vertices are written but never indexed, because column 0 has the same
      // direction. With 4 slices (n = 5), the last cell of ring 0 has j = 3 and next = 0, giving
      // (3, 0, 8) and (0, 5, 8). At each pole one triangle per cell has two corners on the same
      // point and covers nothing.
      const int next = j + 1 == slices ? 0 : j + 1;
      *index++ = static_cast<uint16_t>(j + n * i);
      *index++ = static_cast<uint16_t>(next + n * i);
      *index++ = static_cast<uint16_t>(j + n * (i + 1));
      *index++ = static_cast<uint16_t>(next + n * i);
      *index++ = static_cast<uint16_t>(next + n * (i + 1));
      *index++ = static_cast<uint16_t>(j + n * (i + 1));
    }
  }
}

// The lens frames' axes against the sphere's: a quarter turn about x, then about y.
glm::mat4 LensAxes() {
  // glm::rotate multiplies on the right, so a vector meets the y turn first. Together they map (x,
  // y, z) to (z, x, y): the sphere's +y pole lands on the lens frame's +z axis.
  return glm::rotate(glm::rotate(glm::mat4(1.0f), kPi / 2.0f, glm::vec3(1, 0, 0)), kPi / 2.0f, glm::vec3(0, 1, 0));
}

}  // namespace

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildPlane(int cols, int rows, const Kestrel::VertexLayout& layout,
                                                     const glm::mat3& texTransform) {
  Kestrel::MeshBuilder mb = BeginGrid(cols, rows, layout);
  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uvIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= cols; ++j, vertex += stride) {
      // o and t run from 0 to 1, and the position spreads them over -1 to 1: with 2 columns, x is
      // -1, 0 and 1.
      const float o = static_cast<float>(j) / static_cast<float>(cols);
      const float t = static_cast<float>(i) / static_cast<float>(rows);
      if (posIndex >= 0)
        WritePosition(vertex, layout, posIndex, glm::vec4((o - 0.5f) * 2.0f, (t - 0.5f) * 2.0f, 0.0f, 1.0f));
      if (uvIndex >= 0) {
        // Only x and y are kept, without a division by the third component, so the matrix must be
        // affine.
        const glm::vec3 uv = texTransform * glm::vec3(o, t, 1.0f);
        WriteAttribute(vertex, layout, uvIndex, uv.x, uv.y);
      }
    }
  }
  WriteGridIndices(mb, cols, rows, false);
  return mb.Build();
}

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphereCap(float radius, float hSpan, float vSpan, int cols, int rows,
                                                         const Kestrel::VertexLayout& layout, const glm::mat4& model) {
  Kestrel::MeshBuilder mb = BeginGrid(cols, rows, layout);
  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uvIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= rows; ++i) {
    // Rows and columns are evenly spaced in angle, from minus half the span to plus half, and
    // sines turn the angles into offsets from the centre.
    const double s = std::sin(static_cast<double>(i * vSpan / rows) - vSpan / 2.0);
    for (int j = 0; j <= cols; ++j, vertex += stride) {
      const double a = std::sin(static_cast<double>(j * hSpan / cols) - hSpan / 2.0);
      // The point is put on the sphere at negative y. The squares of a and s must not sum to more
      // than 1, or the root is not a number: spans of 60 degrees give 0.25 + 0.25 at a corner, so
      // y is about -0.707 * radius.
      const double y = -std::sqrt(1.0 - a * a - s * s) * radius;
      const glm::vec4 p = model * glm::vec4(static_cast<float>(a * radius), static_cast<float>(y),
                                            static_cast<float>(s * radius), 1.0f);
      if (posIndex >= 0) WritePosition(vertex, layout, posIndex, p);
      if (uvIndex >= 0)
        WriteAttribute(vertex, layout, uvIndex, static_cast<float>(j) / static_cast<float>(cols),
                       static_cast<float>(i) / static_cast<float>(rows));
    }
  }
  // Reversed so that the triangles run counter-clockwise seen from the sphere's centre, as long as
  // `model` does not mirror.
  WriteGridIndices(mb, cols, rows, true);
  return mb.Build();
}

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildDoubleFisheyeSphere(float radius, int slices, int stacks,
                                                                   const Kestrel::VertexLayout& layout,
                                                                   const FisheyeModel& lenses,
                                                                   const glm::mat4& model, ImageLayout imageLayout) {
  using Kestrel::VertexAttr;
  // Both attributes are written below without a test for a negative index, unlike the position,
  // which may be absent.
  o_assert(layout.Contains(VertexAttr::TexCoord0));
  o_assert(layout.Contains(VertexAttr::TexCoord1));
  const glm::mat4 left = lenses.GetLeftRotateMatrix() * LensAxes();
  // A direction goes through LensAxes first, then half a turn about z, which negates x and y, then
  // the right lens's own rotation.
  const glm::mat4 right = glm::rotate(lenses.GetRightRotateMatrix(), kPi, glm::vec3(0, 0, 1)) * LensAxes();
  // Lens 0 and lens 1 each get their own placement for this image layout; only the left one can be
  // flipped.
  const TextureTransform leftPlace = MakeFisheyeLensTextureTransform(imageLayout, 0, lenses.horizontalFlipLeft_);
  const TextureTransform rightPlace = MakeFisheyeLensTextureTransform(imageLayout, 1, false);

  Kestrel::MeshBuilder mb = BeginGrid(slices, stacks, layout);
  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uv0 = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  const int32_t uv1 = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord1);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= stacks; ++i) {
    for (int j = 0; j <= slices; ++j, vertex += stride) {
      // `model` turns the vertex before both the position and the lens lookups use it, so each
      // point shows what the lenses saw in its final direction.
      const glm::vec4 w = model * SphereDirection(radius, i, j, slices, stacks);
      if (posIndex >= 0) WritePosition(vertex, layout, posIndex, w);
      float u = 0.0f, v = 0.0f;
      const glm::vec4 a = left * w;
      lenses.SpherePosToLeftImagePos(a.x, a.y, a.z, &u, &v);
      const glm::vec2 t0 = Transformed(leftPlace, u, v);
      WriteAttribute(vertex, layout, uv0, t0.x, t0.y);
      const glm::vec4 b = right * w;
      lenses.SpherePosToRightImagePos(b.x, b.y, b.z, &u, &v);
      const glm::vec2 t1 = Transformed(rightPlace, u, v);
      WriteAttribute(vertex, layout, uv1, t1.x, t1.y);
    }
  }
  WriteSphereIndices(mb, slices, stacks);
  return mb.Build();
}

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSingleFisheyeSphere(float radius, int slices, int stacks,
                                                                   const Kestrel::VertexLayout& layout,
                                                                   const FisheyeImageModel& lens,
                                                                   const glm::mat4& model) {
  using Kestrel::VertexAttr;
  o_assert(layout.Contains(VertexAttr::TexCoord0));
  // Here `model` enters only the lens lookup; the written position stays unturned, so the picture
  // turns on a fixed sphere.
  const glm::mat4 toLens = lens.RotateMatrix() * LensAxes() * model;
  Kestrel::MeshBuilder mb = BeginGrid(slices, stacks, layout);
  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uv0 = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= stacks; ++i) {
    for (int j = 0; j <= slices; ++j, vertex += stride) {
      const glm::vec4 p = SphereDirection(radius, i, j, slices, stacks);
      if (posIndex >= 0) WritePosition(vertex, layout, posIndex, p);
      const glm::vec4 a = toLens * p;
      float u = 0.0f, v = 0.0f;
      lens.SpherePosToImagePos(a.x, a.y, a.z, &u, &v);
      WriteAttribute(vertex, layout, uv0, u, v);
    }
  }
  WriteSphereIndices(mb, slices, stacks);
  return mb.Build();
}

}  // namespace olmrender
