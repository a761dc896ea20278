// Which attributes a vertex carries, in which formats and at which offsets.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Gfx/GfxTypes.h"

namespace Kestrel {

struct VertexStepFunction {
  using Code = uint8_t;
  enum : Code { PerVertex, PerInstance };
};

class VertexLayout {
 public:
  struct Component {
    Component() = default;
    Component(VertexAttr::Code attr, VertexFormat::Code format)
        : Attr(static_cast<uint8_t>(attr)), Format(static_cast<uint8_t>(format)) {}
    bool IsValid() const { return Attr != VertexAttr::InvalidVertexAttr; }
    int32_t ByteSize() const { return VertexFormat::ByteSize(Format); }
    bool operator==(const Component& rhs) const { return Attr == rhs.Attr && Format == rhs.Format; }
    uint8_t Attr = VertexAttr::InvalidVertexAttr;
    uint8_t Format = VertexFormat::InvalidVertexFormat;
  };

  VertexLayout();
  VertexLayout(std::initializer_list<Component> list);

  void Clear();
  bool Empty() const { return numComps == 0; }
  // Refused with a warning (nothing written) past 16 components, past 255
  // bytes per vertex or for an attribute outside the 16.
  VertexLayout& Add(const Component& comp);
  VertexLayout& Add(VertexAttr::Code attr, VertexFormat::Code format) { return Add(Component(attr, format)); }
  VertexLayout& Add(std::initializer_list<Component> list);
  VertexLayout& EnableInstancing();

  int32_t NumComponents() const { return numComps; }
  const Component& ComponentAt(int32_t index) const { return comps[index]; }
  int32_t ComponentIndexByVertexAttr(VertexAttr::Code attr) const;
  bool Contains(VertexAttr::Code attr) const { return ComponentIndexByVertexAttr(attr) != -1; }
  int32_t ByteSize() const { return byteSize; }
  int32_t ComponentByteOffset(int32_t index) const { return byteOffsets[index]; }
  // Equal count and size and all 16 component slots, offsets and attribute
  // entries; the step function and rate take no part.
  bool SameComponents(const VertexLayout& rhs) const;

  VertexStepFunction::Code StepFunction = VertexStepFunction::PerVertex;
  uint8_t StepRate = 1;

 private:
  Component comps[GfxConfig::MaxNumVertexComponents];
  uint8_t byteOffsets[GfxConfig::MaxNumVertexComponents];
  int8_t attrCompIndices[VertexAttr::NumVertexAttrs];
  uint8_t numComps = 0;
  uint8_t byteSize = 0;
};

}  // namespace Kestrel
