// The arena of the atom table: headers and texts packed into 16 KiB chunks.
#pragma once

#include <cstdint>

#include "Core/Containers/Array.h"

namespace Kestrel {

class stringAtomTable;

class stringAtomBuffer {
 public:
  struct Header {
    stringAtomTable* table;
    int32_t hash;
    int32_t length;
    const char* str;
  };
  static constexpr int32_t chunkSize = 16384;

  stringAtomBuffer() = default;
  stringAtomBuffer(const stringAtomBuffer&) = delete;
  stringAtomBuffer& operator=(const stringAtomBuffer&) = delete;
  ~stringAtomBuffer();

  const Header* AddString(stringAtomTable* table, int32_t hash, const char* str);

 private:
  void allocChunk();

  Array<uint8_t*> chunks;
  uint8_t* curPointer = nullptr;
};

}  // namespace Kestrel
