// The header every pool slot begins with.
#pragma once

#include "Resource/Id.h"

namespace Kestrel {

struct ResourceSlot {
  Kestrel::Id Id;
  ResourceState::Code State = ResourceState::Initial;
  int32_t StateFrame = 0;
};

}  // namespace Kestrel
