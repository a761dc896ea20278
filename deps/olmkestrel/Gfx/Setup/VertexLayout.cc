/*
 * Keeps the list of vertex components tightly packed, in the order they were added. Each accepted
 * component records its byte offset and an entry in a table from attribute to index, so lookups by
 * attribute need no search.
 */
#include "Gfx/Setup/VertexLayout.h"

#include "Core/Log.h"

namespace Kestrel {

// The offset and index arrays have no initialisers of their own, so both constructors must run
// Clear() before anything is added.
VertexLayout::VertexLayout() { Clear(); }

VertexLayout::VertexLayout(std::initializer_list<Component> list) {
  Clear();
  Add(list);
}

void VertexLayout::Clear() {
  StepFunction = VertexStepFunction::PerVertex;
  StepRate = 1;
  for (uint8_t& o : byteOffsets) o = 0;
  // -1 stands for an attribute that is absent; 0 would point to the first component.
  for (int8_t& i : attrCompIndices) i = -1;
  numComps = 0;
  byteSize = 0;
}

VertexLayout& VertexLayout::Add(const Component& comp) {
  const int32_t size = VertexFormat::ByteSize(comp.Format);  // fatal for an invalid format
  if (numComps >= GfxConfig::MaxNumVertexComponents || comp.Attr >= VertexAttr::NumVertexAttrs ||
      byteSize + size > 255) {
    Log::Warn("VertexLayout::Add(): component refused (attr %d, format %d, %d components, %d bytes)\n", comp.Attr,
              comp.Format, numComps, byteSize);
    return *this;
  }
  comps[numComps] = comp;
  attrCompIndices[comp.Attr] = static_cast<int8_t>(numComps);
  // The offset is the size before this component is added: sizes 12 and 8 give offsets 0 and 12
  // and a total of 20.
  byteOffsets[numComps] = byteSize;
  byteSize = static_cast<uint8_t>(byteSize + size);
  ++numComps;
  return *this;
}

VertexLayout& VertexLayout::Add(std::initializer_list<Component> list) {
  // A refused component is skipped, and those after it are still tried.
  for (const Component& c : list) Add(c);
  return *this;
}

// Applies to the whole layout and may come before or after Add, but Clear() undoes it.
VertexLayout& VertexLayout::EnableInstancing() {
  StepFunction = VertexStepFunction::PerInstance;
  StepRate = 1;
  return *this;
}

int32_t VertexLayout::ComponentIndexByVertexAttr(VertexAttr::Code attr) const {
  // Checked here because Contains() passes its argument straight on; out of range counts as
  // absent.
  if (attr < 0 || attr >= VertexAttr::NumVertexAttrs) return -1;
  return attrCompIndices[attr];
}

bool VertexLayout::SameComponents(const VertexLayout& rhs) const {
  if (numComps != rhs.numComps || byteSize != rhs.byteSize) return false;
  for (int i = 0; i < GfxConfig::MaxNumVertexComponents; ++i) {
    if (!(comps[i] == rhs.comps[i])) return false;
    if (byteOffsets[i] != rhs.byteOffsets[i]) return false;
  }
  for (int i = 0; i < VertexAttr::NumVertexAttrs; ++i)
    if (attrCompIndices[i] != rhs.attrCompIndices[i]) return false;
  return true;
}

}  // namespace Kestrel
