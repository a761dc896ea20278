// A fixed number of slots of one resource type, handed out under Ids whose
// stamp grows forever, and freed slots reused first in, first out.
#pragma once

#include "Core/Containers/Queue.h"
#include "Core/Containers/elementBuffer.h"
#include "Core/Log.h"
#include "Resource/ResourceInfo.h"

namespace Kestrel {

template <class SLOT>
class ResourcePool {
 public:
  void Setup(GfxResourceType::Code type, int32_t numSlots) {
    ResourceType = type;
    Slots.destroy();
    Slots.alloc(numSlots, 0);
    for (int32_t i = 0; i < numSlots; ++i) Slots.insert(i);
    FreeSlots.Clear();
    FreeSlots.Reserve(numSlots);
    for (int32_t i = 0; i < numSlots; ++i) FreeSlots.Enqueue(static_cast<uint16_t>(i));
    Valid = true;
  }
  void Discard() {
    Slots.destroy();
    FreeSlots.Clear();
    Valid = false;
  }
  bool IsValid() const { return Valid; }
  int32_t NumSlots() const { return Slots.size(); }
  int32_t NumFreeSlots() const { return FreeSlots.Size(); }
  int32_t FrameCounter() const { return frameCounter; }
  void Update() { ++frameCounter; }

  // The caller has made sure a slot is free.
  Id AllocId() {
    const uint16_t index = FreeSlots.Dequeue();
    return Id(index, ResourceType, UniqueCounter++);
  }

  // The slot an Id names, whatever it holds now; null outside the pool.
  SLOT* SlotAt(const Id& id) {
    return id.SlotIndex < Slots.size() ? &Slots[id.SlotIndex] : nullptr;
  }
  // The slot when it holds exactly this Id.
  SLOT* Assigned(const Id& id) {
    SLOT* slot = SlotAt(id);
    return slot && slot->Id == id ? slot : nullptr;
  }

  void UpdateState(const Id& id, ResourceState::Code state) {
    SLOT* slot = Assigned(id);
    if (!slot) {
      Log::Warn("ResourcePool::UpdateState(): id not in pool (type: '%d', slot: '%d')\n", id.Type, id.SlotIndex);
      return;
    }
    slot->State = state;
    slot->StateFrame = frameCounter;
  }

  void Unassign(const Id& id) {
    SLOT* slot = Assigned(id);
    if (!slot) {
      Log::Warn("ResourcePool::Unassign(): id not in pool (type: '%d', slot: '%d')\n", id.Type, id.SlotIndex);
      return;
    }
    slot->Id = Id();
    slot->State = ResourceState::Initial;
    slot->StateFrame = 0;
    FreeSlots.Enqueue(id.SlotIndex);
  }

  // The slot when it holds this Id and is Valid.
  SLOT* Lookup(const Id& id) {
    SLOT* slot = Assigned(id);
    return slot && slot->State == ResourceState::Valid ? slot : nullptr;
  }

  ResourceInfo QueryState(const Id& id) {
    ResourceInfo info;
    if (SLOT* slot = Assigned(id)) {
      info.State = slot->State;
      info.StateAge = frameCounter - slot->StateFrame;
    }
    return info;
  }

  ResourcePoolInfo QueryPoolInfo() const {
    ResourcePoolInfo info;
    for (int32_t i = 0; i < Slots.size(); ++i) {
      const ResourceState::Code state = Slots[i].State;
      if (state >= 0 && state < ResourceState::NumStates) ++info.NumSlotsByState[state];
    }
    info.ResourceType = ResourceType;
    info.NumSlots = NumSlots();
    info.NumFreeSlots = NumFreeSlots();
    info.NumUsedSlots = info.NumSlots - info.NumFreeSlots;
    return info;
  }

 private:
  bool Valid = false;
  int32_t frameCounter = 0;
  uint32_t UniqueCounter = 0;
  GfxResourceType::Code ResourceType = GfxResourceType::NumResourceTypes;
  _priv::elementBuffer<SLOT> Slots;
  Queue<uint16_t> FreeSlots;
};

}  // namespace Kestrel
