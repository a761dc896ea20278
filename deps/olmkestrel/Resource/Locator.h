// The sharing key of a resource: a name and a signature.
#pragma once

#include <cstdint>

#include "Core/String/StringAtom.h"

namespace Kestrel {

class Locator {
 public:
  static constexpr uint32_t DefaultSignature = 0xFFFFFFFE;
  // As the largest signature it sorts non-shared locators behind all others.
  static constexpr uint32_t NonSharedSignature = 0xFFFFFFFF;

  Locator() = default;
  // A plain name converts implicitly and is shared, since it gets the default signature.
  Locator(const char* location) : location(location), signature(DefaultSignature) {}  // NOLINT
  Locator(const StringAtom& location) : location(location), signature(DefaultSignature) {}  // NOLINT
  Locator(const char* location, uint32_t signature) : location(location), signature(signature) {}
  Locator(const StringAtom& location, uint32_t signature) : location(location), signature(signature) {}
  static Locator NonShared() { return Locator(StringAtom(), NonSharedSignature); }
  static Locator NonShared(const StringAtom& location) { return Locator(location, NonSharedSignature); }

  // Sharing depends on the signature alone, so a non-shared locator may still carry a name.
  bool IsShared() const { return signature != NonSharedSignature; }
  const StringAtom& Location() const { return location; }
  uint32_t Signature() const { return signature; }

  // Two non-shared locators with the same name compare equal, so equality by itself does not mean
  // that a resource may be shared. Ask IsShared for that.
  bool operator==(const Locator& rhs) const { return location == rhs.location && signature == rhs.signature; }
  bool operator!=(const Locator& rhs) const { return !(*this == rhs); }
  // By signature, then by the identity of the interned name.
  bool operator<(const Locator& rhs) const {
    if (signature != rhs.signature) return signature < rhs.signature;
    return location < rhs.location;
  }

 private:
  StringAtom location;
  // A default-constructed Locator equals NonShared() and is therefore never shared.
  uint32_t signature = NonSharedSignature;
};

}  // namespace Kestrel
