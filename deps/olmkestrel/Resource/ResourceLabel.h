// Resources are created under a label so that a whole group can be
// destroyed at once.
#pragma once

#include <cstdint>

namespace Kestrel {

class ResourceLabel {
 public:
  static constexpr uint32_t Default = 0xFFFFFFFD;
  static constexpr uint32_t All = 0xFFFFFFFE;
  static constexpr uint32_t Invalid = 0xFFFFFFFF;

  ResourceLabel() = default;
  ResourceLabel(uint32_t value) : Value(value) {}  // NOLINT: labels are plain values
  operator uint32_t() const { return Value; }      // NOLINT
  bool IsValid() const { return Value != Invalid; }

  uint32_t Value = Invalid;
};

}  // namespace Kestrel
