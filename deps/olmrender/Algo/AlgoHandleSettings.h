// How the algorithm handles of the render filters settle their acceleration
// settings at initialisation: AUTO defaults, then falls back to the CPU with
// CPU-memory transfer where the algorithm, the Vulkan-OpenGL sharing or the
// pair of settings does not allow what was asked.
#pragma once

#include <cstdint>

#include "Algo/AlgoUtil.h"

namespace olmrender {

struct ResolvedAlgoSettings {
  int32_t computeType = 1;  // the ulv modules' number
  int32_t bufferType = 3;   // the acceleration buffer kind
};

// `accel` and `transfer` are replaced by the resolved values; `supported`
// answers for a ulv compute type.
ResolvedAlgoSettings ResolveAlgoSettings(AlgoAccelType& accel, ImageTransferType& transfer,
                                         bool (*supported)(int computeType));

}  // namespace olmrender
