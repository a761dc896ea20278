// Builds one block of vertex and index data with its mesh setup. Callers set
// the public fields, call Begin, write every vertex through VertexWriter at
// VertexPointer() + i * Layout.ByteSize() + the component's byte offset and
// the indices at IndexPointer(), then call Build.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Buffer.h"
#include "Gfx/Setup/MeshSetup.h"

namespace Kestrel {

template <class SETUP>
struct SetupAndData {
  SETUP Setup;
  Buffer Data;
};

class MeshBuilder {
 public:
  MeshBuilder();

  MeshBuilder& Begin();
  SetupAndData<MeshSetup> Build();

  uint8_t* VertexPointer() const { return vertexPointer; }
  uint8_t* IndexPointer() const { return indexPointer; }
  uint8_t* EndPointer() const { return endPointer; }

  uint32_t NumVertices = 0;
  int32_t NumIndices = 0;
  IndexType::Code IndicesType = IndexType::Index16;
  VertexLayout Layout;
  Array<PrimitiveGroup> PrimitiveGroups;
  Usage::Code VertexUsage = Usage::Immutable;
  Usage::Code IndexUsage = Usage::Immutable;

 private:
  bool inBegin = false;
  MeshSetup setup = MeshSetup::FromData(Usage::Immutable, Usage::Immutable);
  Buffer data;
  uint8_t* vertexPointer = nullptr;
  uint8_t* indexPointer = nullptr;
  uint8_t* endPointer = nullptr;
};

}  // namespace Kestrel
