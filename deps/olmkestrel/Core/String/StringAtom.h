// An interned text: one stored copy per distinct text for the life of the
// process, so atoms compare by identity.
#pragma once

#include "Core/String/stringAtomBuffer.h"

namespace Kestrel {

class String;

class StringAtom {
 public:
  StringAtom() = default;
  StringAtom(const char* str);    // NOLINT: texts convert implicitly
  StringAtom(const String& str);  // NOLINT
  StringAtom(const StringAtom& rhs) { copy(rhs); }
  StringAtom& operator=(const StringAtom& rhs) {
    copy(rhs);
    return *this;
  }
  StringAtom& operator=(const String& str);

  const char* AsCStr() const;
  String AsString() const;
  bool Empty() const { return data == nullptr; }
  bool IsValid() const { return data != nullptr; }

  bool operator==(const StringAtom& rhs) const { return data == rhs.data; }
  bool operator!=(const StringAtom& rhs) const { return data != rhs.data; }
  bool operator==(const char* str) const;
  bool operator!=(const char* str) const { return !(*this == str); }
  // Order of the stored copies in memory, stable for the process' life.
  bool operator<(const StringAtom& rhs) const;

  // Jenkins's one-at-a-time hash, each byte added as a signed 8-bit value.
  static int32_t HashForString(const char* str);

 private:
  void copy(const StringAtom& rhs);
  void setupFromCString(const char* str);

  const stringAtomBuffer::Header* data = nullptr;
};

}  // namespace Kestrel
