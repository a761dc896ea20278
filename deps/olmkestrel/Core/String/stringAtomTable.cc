/*
 * Finds and adds interned texts in buckets chosen by the low bits of the hash, with the texts
 * themselves kept in the buffer. Find and Add take the lock and share FindLocked, which expects it
 * to be held.
 */
#include "Core/String/stringAtomTable.h"

#include <cstring>

namespace Kestrel {

bool stringAtomTable::Entry::operator==(const Entry& rhs) const {
  return header->hash == rhs.header->hash && std::strcmp(header->str, rhs.header->str) == 0;
}

bool stringAtomTable::Entry::operator<(const Entry& rhs) const {
  return std::strcmp(header->str, rhs.header->str) < 0;
}

stringAtomTable::stringAtomTable() {
  for (Set<Entry>& bucket : buckets) bucket.SetGrowth(16, 1 << 16);
}

stringAtomTable* stringAtomTable::singletonPtr() {
  static stringAtomTable* table = new stringAtomTable();  // never destroyed: atoms live in static data
  return table;
}

const stringAtomBuffer::Header* stringAtomTable::Find(int32_t hash, const char* str) {
  std::lock_guard<std::mutex> guard(lock);
  return FindLocked(hash, str);
}

const stringAtomBuffer::Header* stringAtomTable::FindLocked(int32_t hash, const char* str) const {
  // The mask works because numBuckets is a power of two, and it keeps negative hashes in range: -1
  // gives bucket 1023.
  const Set<Entry>& bucket = buckets[hash & (numBuckets - 1)];
  stringAtomBuffer::Header probe{nullptr, hash, 0, str};
  const Entry key{&probe};
  const int32_t i = bucket.LowerBound(key);
  if (i >= bucket.Size()) return nullptr;
  const Entry* ptr = &bucket[i];
  o_assert(nullptr != ptr->header);
  // LowerBound gives the first entry not less than the key, which may be a later text, so equality
  // is still checked.
  if (ptr->header->hash == hash && std::strcmp(ptr->header->str, str) == 0) return ptr->header;
  return nullptr;
}

const stringAtomBuffer::Header* stringAtomTable::Add(int32_t hash, const char* str) {
  std::lock_guard<std::mutex> guard(lock);
  // Looks again, since the text may have been added after the caller's Find gave up the lock.
  // Calling Find here would lock the mutex twice on one thread.
  if (const stringAtomBuffer::Header* found = FindLocked(hash, str)) return found;
  const stringAtomBuffer::Header* newHeader = buffer.AddString(this, hash, str);
  o_assert(nullptr != newHeader);
  ++count;
  buckets[hash & (numBuckets - 1)].Insert(Entry{newHeader});
  return newHeader;
}

int32_t stringAtomTable::NumAtoms() {
  std::lock_guard<std::mutex> guard(lock);
  return count;
}

}  // namespace Kestrel
