// The known-box table: which box types are containers, and where each type
// may stand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn {

struct AtomDefinition {
  enum Kind : int {
    kContainer = 0,
    kDataWithBoxes = 2,  // read as a whole, like a leaf
    kLeaf = 3,
    kUnknown = 4,  // not in the table, treated as a leaf
  };
  // Parent markers beside parent types.
  static constexpr const char* kFileLevel = "FILE_LEVEL";
  static constexpr const char* kAnyLevel = "_ANY_LEVEL";
  static constexpr const char* kSampleDescription = "SAMPLE_DESC";  // any sample entry

  char type[5];
  // Up to five types or markers the box may stand in; null after the last.
  const char* parents[5];
  Kind kind;

  // The row of a four-character type; the unknown row for unlisted types.
  // A type with several rows takes its first.
  static const AtomDefinition& Lookup(const char* type);
  // Every row, in table order.
  static const AtomDefinition* RowsBegin();
  static const AtomDefinition* RowsEnd();
  static bool IsContainer(const char* type) { return Lookup(type).kind == kContainer; }
};

}  // namespace cvn
