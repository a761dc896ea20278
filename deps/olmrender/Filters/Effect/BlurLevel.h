// The one setting both blur filters take: a level of 0 to 100 (clamped)
// gives a tap spread (or step) of 2.7 texels, level / 5 iterations (or
// samples) and half resolution whenever that count is above 0.
#pragma once

#include <algorithm>
#include <cstdint>

namespace olmrender {

struct BlurLevel {
  float spread = 1.0f;
  int32_t count = 0;
  float downscale = 1.0f;

  static BlurLevel Of(int32_t level) {
    const int32_t clamped = std::clamp(level, 0, 100);
    BlurLevel b;
    b.spread = 2.7f;
    b.count = clamped / 5;
    b.downscale = b.count > 0 ? 2.0f : 1.0f;
    return b;
  }
};

}  // namespace olmrender
