#include "Util/geometry_builder.h"

#include <cmath>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Assets/Gfx/VertexWriter.h"

namespace olmrender {

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildPlane(int cols, int rows, const Kestrel::VertexLayout& layout,
                                                     const glm::mat3& texTransform) {
  Kestrel::MeshBuilder mb;
  mb.Layout = layout;
  mb.NumVertices = static_cast<uint32_t>((cols + 1) * (rows + 1));
  mb.NumIndices = cols * rows * 6;
  mb.IndicesType = Kestrel::IndexType::Index16;
  mb.PrimitiveGroups.Add(Kestrel::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();

  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uvIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= rows; ++i) {
    for (int j = 0; j <= cols; ++j, vertex += stride) {
      const float o = static_cast<float>(j) / static_cast<float>(cols);
      const float t = static_cast<float>(i) / static_cast<float>(rows);
      if (posIndex >= 0) {
        const auto format = static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(posIndex).Format);
        uint8_t* dst = vertex + layout.ComponentByteOffset(posIndex);
        const float x = (o - 0.5f) * 2.0f, y = (t - 0.5f) * 2.0f;
        if (format == Kestrel::VertexFormat::Float3)
          Kestrel::VertexWriter::Write(dst, format, x, y, 0.0f);
        else
          Kestrel::VertexWriter::Write(dst, format, x, y, 0.0f, 1.0f);
      }
      if (uvIndex >= 0) {
        const glm::vec3 uv = texTransform * glm::vec3(o, t, 1.0f);
        Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(uvIndex), 
                                     static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(uvIndex).Format), uv.x,
                                     uv.y);
      }
    }
  }
  auto* index = reinterpret_cast<uint16_t*>(mb.IndexPointer());
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const auto k = static_cast<uint16_t>(j + (cols + 1) * i);
      const auto c = static_cast<uint16_t>(cols);
      *index++ = k;
      *index++ = static_cast<uint16_t>(k + c + 2);
      *index++ = static_cast<uint16_t>(k + c + 1);
      *index++ = k;
      *index++ = static_cast<uint16_t>(k + 1);
      *index++ = static_cast<uint16_t>(k + c + 2);
    }
  }
  return mb.Build();
}

Kestrel::SetupAndData<Kestrel::MeshSetup> BuildSphereCap(float radius, float hSpan, float vSpan, int cols, int rows,
                                                         const Kestrel::VertexLayout& layout, const glm::mat4& model) {
  Kestrel::MeshBuilder mb;
  mb.Layout = layout;
  mb.NumVertices = static_cast<uint32_t>((cols + 1) * (rows + 1));
  mb.NumIndices = cols * rows * 6;
  mb.IndicesType = Kestrel::IndexType::Index16;
  mb.PrimitiveGroups.Add(Kestrel::PrimitiveGroup(0, mb.NumIndices));
  mb.Begin();

  const int32_t stride = layout.ByteSize();
  const int32_t posIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::Position);
  const int32_t uvIndex = layout.ComponentIndexByVertexAttr(Kestrel::VertexAttr::TexCoord0);
  uint8_t* vertex = mb.VertexPointer();
  for (int i = 0; i <= rows; ++i) {
    const double s = std::sin(static_cast<double>(i * vSpan / rows) - vSpan / 2.0);
    for (int j = 0; j <= cols; ++j, vertex += stride) {
      const double a = std::sin(static_cast<double>(j * hSpan / cols) - hSpan / 2.0);
      const double y = -std::sqrt(1.0 - a * a - s * s) * radius;
      const glm::vec4 p = model * glm::vec4(static_cast<float>(a * radius), static_cast<float>(y),
                                            static_cast<float>(s * radius), 1.0f);
      if (posIndex >= 0) {
        const auto format = static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(posIndex).Format);
        uint8_t* dst = vertex + layout.ComponentByteOffset(posIndex);
        if (format == Kestrel::VertexFormat::Float3)
          Kestrel::VertexWriter::Write(dst, format, p.x, p.y, p.z);
        else
          Kestrel::VertexWriter::Write(dst, format, p.x, p.y, p.z, 1.0f);
      }
      if (uvIndex >= 0)
        Kestrel::VertexWriter::Write(vertex + layout.ComponentByteOffset(uvIndex),
                                     static_cast<Kestrel::VertexFormat::Code>(layout.ComponentAt(uvIndex).Format),
                                     static_cast<float>(j) / static_cast<float>(cols),
                                     static_cast<float>(i) / static_cast<float>(rows));
    }
  }
  auto* index = reinterpret_cast<uint16_t*>(mb.IndexPointer());
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const auto k = static_cast<uint16_t>(j + (cols + 1) * i);
      const auto c = static_cast<uint16_t>(cols);
      *index++ = k;
      *index++ = static_cast<uint16_t>(k + c + 1);
      *index++ = static_cast<uint16_t>(k + c + 2);
      *index++ = k;
      *index++ = static_cast<uint16_t>(k + c + 2);
      *index++ = static_cast<uint16_t>(k + 1);
    }
  }
  return mb.Build();
}

}  // namespace olmrender
