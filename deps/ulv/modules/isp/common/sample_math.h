// Conversions of computed values back to 16-bit samples.
#pragma once

#include <cstdint>

#include "isp/common/host_device.h"

namespace ulv::isp {

// trunc(v) clamped to [0, hi], hi itself held within [0, 65535]; NaN gives 0.
// Written with selects only, so that row loops vectorise.
ISP_HOST_DEVICE inline uint16_t TruncToSample(float v, float hi) {
  hi = hi < 65535.f ? hi : 65535.f;
  hi = hi > 0.f ? hi : 0.f;
  v = v > 0.f ? v : 0.f;
  v = v < hi ? v : hi;
  return static_cast<uint16_t>(static_cast<int>(v));
}

}  // namespace ulv::isp
