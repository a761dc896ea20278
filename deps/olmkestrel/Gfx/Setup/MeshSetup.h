// How a mesh is created and the primitive groups it is drawn in.
#pragma once

#include "Gfx/Setup/VertexLayout.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"

namespace Kestrel {

struct PrimitiveGroup {
  // Has to be spelled out because the constructor below suppresses the implicit one, which the
  // primGroups array needs.
  PrimitiveGroup() = default;
  PrimitiveGroup(int32_t baseElement, int32_t numElements) : BaseElement(baseElement), NumElements(numElements) {}
  int32_t BaseElement = 0;
  int32_t NumElements = 0;
};

class MeshSetup {
 public:
  static MeshSetup FromData(Usage::Code vertexUsage = Usage::Immutable, Usage::Code indexUsage = Usage::Immutable);
  static MeshSetup FromData(const MeshSetup& blueprint);
  static MeshSetup Empty(int32_t numVertices, Usage::Code vertexUsage, IndexType::Code indexType,
                         int32_t numIndices, Usage::Code indexUsage);
  static MeshSetup FullScreenQuad(bool flipV = false);
  static MeshSetup FromFile(const Locator& loc, Id placeholder = Id());

  // The keyword struct is required: the method PrimitiveGroup hides the type of that name inside
  // this class.
  void AddPrimitiveGroup(const struct PrimitiveGroup& group);
  int32_t NumPrimitiveGroups() const { return numPrimGroups; }
  // The group at an index below the capacity (a zero group past the count).
  const struct PrimitiveGroup& PrimitiveGroup(int32_t index) const;

  // The flags are private and set by the factories, so a default-constructed setup answers false
  // to all four questions.
  bool ShouldSetupFromFile() const { return setupFromFile; }
  bool ShouldSetupFromData() const { return setupFromData; }
  bool ShouldSetupEmpty() const { return setupEmpty; }
  bool ShouldSetupFullScreenQuad() const { return setupFullScreenQuad; }

  // -1 is no Usage code and means not set. FullScreenQuad and FromFile leave both usages that way.
  Usage::Code VertexUsage = -1;
  Usage::Code IndexUsage = -1;
  VertexLayout Layout;
  int32_t NumVertices = 0;
  // Unsigned, unlike NumVertices, so Empty must not be given a negative count: -1 would turn into
  // 4294967295.
  uint32_t NumIndices = 0;
  IndexType::Code IndicesType = IndexType::None;
  bool FlipV = false;
  Kestrel::Locator Locator = Locator::NonShared();
  Id Placeholder;
  int32_t VertexDataOffset = 0;
  int32_t IndexDataOffset = 0;

 private:
  int32_t numPrimGroups = 0;
  // Held inside the object, so copying a setup copies its groups too. Only the first numPrimGroups
  // entries were added; the rest stay zero.
  struct PrimitiveGroup primGroups[GfxConfig::MaxNumPrimGroups];
  bool setupFromFile = false;
  bool setupFromData = false;
  bool setupEmpty = false;
  bool setupFullScreenQuad = false;
};

struct VertexBufferAttrs {
  int32_t NumVertices = 0;
  VertexLayout Layout;
  Usage::Code BufferUsage = -1;
  // Four vertices of 20 bytes each take 80 bytes.
  int32_t ByteSize() const { return NumVertices * Layout.ByteSize(); }
};

struct IndexBufferAttrs {
  int32_t NumIndices = 0;
  IndexType::Code Type = -1;
  Usage::Code BufferUsage = -1;
  // Set Type first, because its default of -1 is an error in IndexType::ByteSize. Six Index16
  // indices take 6 * 2 = 12 bytes.
  int32_t ByteSize() const { return NumIndices * IndexType::ByteSize(Type); }
};

}  // namespace Kestrel
