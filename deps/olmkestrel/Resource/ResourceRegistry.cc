/*
 * Keeps the entries in a dense array and finds them through two maps that hold array indices, one
 * keyed by Id and one by shared locator. Add appends, and a lookup goes from key to index to
 * entry. Remove fills a hole with the last entry, so an index can change hands and rewriteIndex
 * must then repoint the maps. A pointer from LookupEntry refers into the array and must not be
 * kept across an Add or Remove.
 */
#include "Resource/ResourceRegistry.h"

#include "Core/Assertion.h"

namespace Kestrel {

void ResourceRegistry::Setup(int32_t capacity) {
  Valid = true;
  entries.Reserve(capacity);
  locatorIndexMap.Reserve(capacity);
  idIndexMap.Reserve(capacity);
}

void ResourceRegistry::Discard() {
  entries.Clear();
  locatorIndexMap.Clear();
  idIndexMap.Clear();
  Valid = false;
}

void ResourceRegistry::Add(const Locator& loc, const Id& id, const ResourceLabel& label) {
  o_assert(!this->idIndexMap.Contains(id));
  entries.Add(Entry{loc, id, label});
  const int32_t index = entries.Size() - 1;
  // A non-shared locator stays out of the map, so such an entry can be reached by Id or label but
  // not by locator.
  if (loc.IsShared()) locatorIndexMap.Add(loc, index);
  idIndexMap.Add(id, index);
}

Id ResourceRegistry::Lookup(const Locator& loc) const {
  if (!loc.IsShared()) return Id::InvalidId();
  const int32_t i = locatorIndexMap.FindIndex(loc);
  if (i == InvalidIndex) return Id::InvalidId();
  return entries[locatorIndexMap.ValueAtIndex(i)].id;
}

Array<Id> ResourceRegistry::Remove(const ResourceLabel& label) {
  Array<Id> removed;
  removed.SetGrowth(16, 1 << 16);
  // Reserves for at most 256 Ids up front: 40 entries reserve 40, 1000 entries reserve 256.
  removed.Reserve(entries.Size() < 256 ? entries.Size() : 256);
  // Walking down means the entry moved into slot i has already been examined and kept. With A, B,
  // C and only B matching, C moves to slot 1 and the walk goes on at 0.
  for (int32_t i = entries.Size() - 1; i >= 0; --i) {
    // A copy, because slot i may be overwritten below while the locator and Id are still needed.
    const Entry entry = entries[i];
    const bool sharedShader = entry.locator.IsShared() && entry.id.Type == GfxResourceType::Shader;
    const bool matches = label == ResourceLabel::All || (entry.label == label && !sharedShader);
    if (!matches) continue;
    removed.Add(entry.id);
    const int32_t last = entries.Size() - 1;
    idIndexMap.Erase(entry.id);
    if (entry.locator.IsShared()) locatorIndexMap.Erase(entry.locator);
    if (i != last) {
      entries[i] = entries[last];
      rewriteIndex(last, i, entries[i]);
    }
    entries.Erase(last);
  }
  return removed;
}

// The map items of the entry moved from index `from` now point at `to`.
void ResourceRegistry::rewriteIndex(int32_t from, int32_t to, const Entry& moved) {
  const int32_t idItem = idIndexMap.FindIndex(moved.id);
  // The check against the old index leaves an item alone that already points elsewhere.
  if (idItem != InvalidIndex && idIndexMap.ValueAtIndex(idItem) == from) idIndexMap.ValueAtIndex(idItem) = to;
  if (!moved.locator.IsShared()) return;
  for (int32_t k = locatorIndexMap.LowerBound(moved.locator);
       k < locatorIndexMap.Size() && locatorIndexMap.KeyAtIndex(k) == moved.locator; ++k) {
    if (locatorIndexMap.ValueAtIndex(k) == from) {
      locatorIndexMap.ValueAtIndex(k) = to;
      break;
    }
  }
}

const ResourceRegistry::Entry* ResourceRegistry::LookupEntry(const Id& id) const {
  const int32_t i = idIndexMap.FindIndex(id);
  return i == InvalidIndex ? nullptr : &entries[idIndexMap.ValueAtIndex(i)];
}

const ResourceRegistry::Entry* ResourceRegistry::LookupEntry(const Locator& loc) const {
  if (!loc.IsShared()) return nullptr;
  const int32_t i = locatorIndexMap.FindIndex(loc);
  return i == InvalidIndex ? nullptr : &entries[locatorIndexMap.ValueAtIndex(i)];
}

ResourceLabel ResourceRegistry::LookupLabel(const Id& id) const {
  const Entry* entry = LookupEntry(id);
  return entry ? entry->label : ResourceLabel(ResourceLabel::Invalid);
}

}  // namespace Kestrel
