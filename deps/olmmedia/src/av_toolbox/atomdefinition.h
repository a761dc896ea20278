// The known-box table: which box types are containers.
#pragma once

#include <cstdint>

namespace cvn {

struct AtomDefinition {
  enum Kind : int {
    kContainer = 0,
    kDataWithBoxes = 2,  // read as a whole, like a leaf
    kLeaf = 3,
    kUnknown = 4,  // not in the table, treated as a leaf
  };
  char type[5];
  Kind kind;

  // The row of a four-character type; the unknown row for unlisted types.
  static const AtomDefinition& Lookup(const char* type);
  static bool IsContainer(const char* type) { return Lookup(type).kind == kContainer; }
};

}  // namespace cvn
