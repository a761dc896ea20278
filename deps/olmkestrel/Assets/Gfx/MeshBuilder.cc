#include "Assets/Gfx/MeshBuilder.h"

#include <utility>

#include "Core/Assertion.h"

namespace Kestrel {

MeshBuilder::MeshBuilder() { PrimitiveGroups.SetGrowth(16, 65536); }

MeshBuilder& MeshBuilder::Begin() {
  o_assert(!this->inBegin);
  o_assert(this->NumVertices > 0);
  o_assert(!this->Layout.Empty());
  inBegin = true;
  setup = MeshSetup::FromData(VertexUsage, IndexUsage);
  setup.Layout = Layout;
  setup.NumVertices = static_cast<int32_t>(NumVertices);
  setup.NumIndices = static_cast<uint32_t>(NumIndices);
  setup.IndicesType = IndicesType;
  for (int32_t i = 0; i < PrimitiveGroups.Size(); ++i) setup.AddPrimitiveGroup(PrimitiveGroups[i]);
  const int32_t vertexBytes = (Layout.ByteSize() * static_cast<int32_t>(NumVertices) + 3) & ~3;
  const int32_t indexBytes = IndexType::ByteSize(IndicesType) * NumIndices;
  setup.VertexDataOffset = 0;
  if (indexBytes > 0) setup.IndexDataOffset = vertexBytes;
  vertexPointer = data.Add(vertexBytes + indexBytes);
  indexPointer = vertexPointer + vertexBytes;
  endPointer = indexPointer + indexBytes;
  return *this;
}

SetupAndData<MeshSetup> MeshBuilder::Build() {
  o_assert(this->inBegin);
  inBegin = false;
  SetupAndData<MeshSetup> result{setup, std::move(data)};
  vertexPointer = indexPointer = endPointer = nullptr;
  setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
  return result;
}

}  // namespace Kestrel
