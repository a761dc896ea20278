/*
 * Plain result structs that ResourcePool returns by value, one for the state of a single Id and
 * one for the slot counts of a pool.
 */
#pragma once

#include <cstdint>

#include "Resource/Id.h"

namespace Kestrel {

struct ResourceInfo {
  // Stays InvalidState when no slot of the pool holds the Id asked about.
  ResourceState::Code State = ResourceState::InvalidState;
  int32_t StateAge = 0;  // pool frames since the last state change
};

struct ResourcePoolInfo {
  int32_t NumSlotsByState[ResourceState::NumStates] = {0, 0, 0, 0, 0};
  GfxResourceType::Code ResourceType = GfxResourceType::NumResourceTypes;
  int32_t NumSlots = 0;
  int32_t NumUsedSlots = 0;
  int32_t NumFreeSlots = 0;
};

}  // namespace Kestrel
