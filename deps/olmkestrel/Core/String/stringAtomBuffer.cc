/*
 * Lays each Header and its text side by side in the current chunk and starts a new chunk when the
 * next pair does not fit. Nothing is moved or freed before the destructor runs, so Header pointers
 * stay good as long as the buffer lives. It takes no lock of its own; stringAtomTable::Add calls
 * it under the table's lock.
 */
#include "Core/String/stringAtomBuffer.h"

#include <cerrno>
#include <cstring>

#include "Core/Assertion.h"
#include "Core/Memory/Memory.h"

namespace Kestrel {

namespace {
// Copies len characters and a NUL into room bytes at dst; ERANGE, copying
// nothing, when they do not fit.
int copyBounded(char* dst, size_t room, const char* src, size_t len) {
  if (len >= room) return ERANGE;
  std::memcpy(dst, src, len);
  dst[len] = 0;
  return 0;
}
}  // namespace

stringAtomBuffer::~stringAtomBuffer() {
  for (uint8_t* chunk : chunks) Memory::Free(chunk);
}

void stringAtomBuffer::allocChunk() {
  curPointer = static_cast<uint8_t*>(Memory::Alloc(chunkSize));
  chunks.Add(curPointer);
}

const stringAtomBuffer::Header* stringAtomBuffer::AddString(stringAtomTable* table, int32_t hash,
                                                            const char* str) {
  o_assert(nullptr != table);
  o_assert(nullptr != str);
  if (!curPointer) allocChunk();
  const size_t len = std::strlen(str);
  const size_t requiredSize = sizeof(Header) + len + 1;
  // An entry is not split over chunks, so a Header with its text and NUL must fit in one.
  o_assert(requiredSize < this->chunkSize);
  if (curPointer + requiredSize >= chunks.Back() + chunkSize) allocChunk();
  Header* head = reinterpret_cast<Header*>(curPointer);
  char* text = reinterpret_cast<char*>(head + 1);
  head->table = table;
  head->hash = hash;
  head->length = static_cast<int32_t>(len);
  head->str = text;
  const size_t room = static_cast<size_t>(chunks.Back() + chunkSize - reinterpret_cast<uint8_t*>(text));
  const int res = copyBounded(text, room, str, len);
  o_assert(0 == res);
  const uintptr_t next = reinterpret_cast<uintptr_t>(curPointer + requiredSize);
  // Rounds up so that the next Header starts on a 16-byte boundary: from an aligned start and with
  // a 24-byte Header, "abc" needs 28 bytes and the pointer moves on by 32.
  curPointer = reinterpret_cast<uint8_t*>((next + 15) & ~uintptr_t(15));
  return head;
}

}  // namespace Kestrel
