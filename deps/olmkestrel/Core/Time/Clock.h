// The engine clock: microseconds since the process started.
#pragma once

#include <cstdint>

namespace Kestrel {

class Clock {
 public:
  static int64_t Now();
};

}  // namespace Kestrel
