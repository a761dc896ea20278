// Conversions of computed values back to 16-bit samples.
#pragma once

#include <cstdint>

#include "isp/common/host_device.h"

namespace ulv::isp {

// trunc(v) clamped to [0, hi], hi itself held within [0, 65535]; NaN gives 0.
ISP_HOST_DEVICE inline uint16_t TruncToSample(float v, float hi) {
  if (!(hi > 0.f)) return 0;
  if (hi > 65535.f) hi = 65535.f;
  if (!(v > 0.f)) return 0;
  return static_cast<uint16_t>(static_cast<int>(v < hi ? v : hi));
}

}  // namespace ulv::isp
