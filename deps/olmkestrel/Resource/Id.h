// The handle of a GPU resource: slot index, resource type and the pool's
// stamp, in one 64-bit value.
#pragma once

#include <cstdint>

namespace Kestrel {

struct GfxResourceType {
  using Code = uint16_t;
  enum : Code { Texture, Mesh, Shader, Pipeline, RenderPass, NumResourceTypes };
  static const char* ToString(Code c) {
    // The names are indexed by code, so they must keep the order of the enum. A new type goes
    // before NumResourceTypes, with its name at the same place.
    static const char* const names[] = {"Texture", "Mesh", "Shader", "Pipeline", "RenderPass"};
    return c < NumResourceTypes ? names[c] : "Invalid";
  }
};

struct ResourceState {
  using Code = int32_t;
  // NumStates is 5 and sizes the per-state counters. InvalidState comes after it and so has no
  // counter.
  enum : Code { Initial, Setup, Pending, Valid, Failed, NumStates, InvalidState };
};

class Id {
 public:
  static constexpr uint16_t InvalidSlotIndex = 0xFFFF;
  static constexpr uint16_t InvalidType = 0xFFFF;
  static constexpr uint32_t InvalidUniqueStamp = 0xFFFFFFFF;

  Id() = default;
  Id(uint16_t slotIndex, uint16_t type, uint32_t stamp) : SlotIndex(slotIndex), Type(type), UniqueStamp(stamp) {}
  static Id InvalidId() { return Id(); }

  // The stamp alone decides; slot and type are not looked at.
  bool IsValid() const { return UniqueStamp != InvalidUniqueStamp; }
  // Slot 2, type 1 and stamp 3 give 0x0000000300010002. The casts widen each part before the
  // shift, and with the stamp on top Ids sort by stamp first.
  uint64_t Value() const {
    return static_cast<uint64_t>(SlotIndex) | (static_cast<uint64_t>(Type) << 16) |
           (static_cast<uint64_t>(UniqueStamp) << 32);
  }
  bool operator==(const Id& rhs) const { return Value() == rhs.Value(); }
  bool operator!=(const Id& rhs) const { return Value() != rhs.Value(); }
  bool operator<(const Id& rhs) const { return Value() < rhs.Value(); }

  uint16_t SlotIndex = InvalidSlotIndex;
  uint16_t Type = InvalidType;
  uint32_t UniqueStamp = InvalidUniqueStamp;
};

}  // namespace Kestrel
