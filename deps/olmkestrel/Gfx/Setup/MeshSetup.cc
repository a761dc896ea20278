/*
 * Creates mesh descriptions, one factory for each source of the data: memory, an empty buffer, a
 * full-screen quad or a file. Each factory sets the private flag that the ShouldSetup methods
 * report, and primitive groups may be added afterwards where that flag allows it.
 */
#include "Gfx/Setup/MeshSetup.h"

#include "Core/Assertion.h"

namespace Kestrel {

MeshSetup MeshSetup::FromData(Usage::Code vertexUsage, Usage::Code indexUsage) {
  MeshSetup setup;
  setup.VertexUsage = vertexUsage;
  setup.IndexUsage = indexUsage;
  setup.setupFromData = true;
  return setup;
}

MeshSetup MeshSetup::FromData(const MeshSetup& blueprint) {
  MeshSetup setup(blueprint);
  // The copy keeps the blueprint's layout, groups and other flags; only this flag is forced on.
  setup.setupFromData = true;
  return setup;
}

MeshSetup MeshSetup::Empty(int32_t numVertices, Usage::Code vertexUsage, IndexType::Code indexType,
                           int32_t numIndices, Usage::Code indexUsage) {
  MeshSetup setup;
  setup.NumVertices = numVertices;
  setup.VertexUsage = vertexUsage;
  setup.IndicesType = indexType;
  setup.NumIndices = static_cast<uint32_t>(numIndices);
  setup.IndexUsage = indexUsage;
  // An offset of 0 would point at the start of real data, so -1 marks that there is none.
  setup.VertexDataOffset = -1;
  setup.IndexDataOffset = -1;
  setup.setupEmpty = true;
  return setup;
}

MeshSetup MeshSetup::FullScreenQuad(bool flipV) {
  MeshSetup setup;
  setup.FlipV = flipV;
  setup.Layout.Add(VertexAttr::Position, VertexFormat::Float3).Add(VertexAttr::TexCoord0, VertexFormat::Float2);
  setup.setupFullScreenQuad = true;
  return setup;
}

MeshSetup MeshSetup::FromFile(const Kestrel::Locator& loc, Id placeholder) {
  MeshSetup setup;
  setup.Locator = loc;
  setup.Placeholder = placeholder;
  setup.setupFromFile = true;
  return setup;
}

void MeshSetup::AddPrimitiveGroup(const struct PrimitiveGroup& group) {
  o_assert(this->setupEmpty || this->setupFromData);
  // The eighth group goes to index 7; a ninth fails here.
  o_assert(this->numPrimGroups < GfxConfig::MaxNumPrimGroups);
  primGroups[numPrimGroups++] = group;
}

const struct PrimitiveGroup& MeshSetup::PrimitiveGroup(int32_t index) const {
  o_assert((index >= 0) && (index < GfxConfig::MaxNumPrimGroups));
  return primGroups[index];
}

}  // namespace Kestrel
