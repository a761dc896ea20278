// The one global table of interned texts: 1024 buckets of sorted entries.
#pragma once

#include <mutex>

#include "Core/Containers/Set.h"
#include "Core/String/stringAtomBuffer.h"

namespace Kestrel {

class stringAtomTable {
 public:
  struct Entry {
    const stringAtomBuffer::Header* header = nullptr;
    bool operator==(const Entry& rhs) const;
    bool operator<(const Entry& rhs) const;
  };
  // Must stay a power of two, because buckets are picked with hash & (numBuckets - 1).
  static constexpr int32_t numBuckets = 1024;

  static stringAtomTable* singletonPtr();

  const stringAtomBuffer::Header* Find(int32_t hash, const char* str);
  // Takes no lock, so the caller must hold it; this lets Add search and insert in one locked step.
  const stringAtomBuffer::Header* FindLocked(int32_t hash, const char* str) const;
  const stringAtomBuffer::Header* Add(int32_t hash, const char* str);
  int32_t NumAtoms();

 private:
  stringAtomTable();

  stringAtomBuffer buffer;
  int32_t count = 0;
  Set<Entry> buckets[numBuckets];
  // Guards buffer, count and buckets.
  std::mutex lock;
};

}  // namespace Kestrel
