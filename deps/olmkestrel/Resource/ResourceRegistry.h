// Maps shared locators and labels to resource Ids.
#pragma once

#include "Core/Containers/Array.h"
#include "Core/Containers/Map.h"
#include "Resource/Id.h"
#include "Resource/Locator.h"
#include "Resource/ResourceLabel.h"

namespace Kestrel {

class ResourceRegistry {
 public:
  struct Entry {
    Kestrel::Locator locator;
    Id id;
    ResourceLabel label;
  };

  void Setup(int32_t capacity);
  void Discard();
  bool IsValid() const { return Valid; }

  void Add(const Locator& loc, const Id& id, const ResourceLabel& label);
  Id Lookup(const Locator& loc) const;
  // Removes the label's entries (all with ResourceLabel::All; shared shaders
  // survive a single label) and returns their Ids, last entry first.
  Array<Id> Remove(const ResourceLabel& label);
  bool Contains(const Id& id) const { return idIndexMap.Contains(id); }
  const Entry* LookupEntry(const Id& id) const;
  const Entry* LookupEntry(const Locator& loc) const;
  ResourceLabel LookupLabel(const Id& id) const;
  int32_t NumEntries() const { return entries.Size(); }
  Id IdAt(int32_t index) const { return entries[index].id; }

 private:
  void rewriteIndex(int32_t from, int32_t to, const Entry& moved);

  bool Valid = false;
  Array<Entry> entries;
  Map<Locator, int32_t> locatorIndexMap;
  Map<Id, int32_t> idIndexMap;
};

}  // namespace Kestrel
