// The model layer's log level: a process-wide value, 3 at start; the layer
// writes its messages (to the logger, at error severity) only while it is 1
// or more.
#pragma once

#include <cstdint>

#include "llog/llog.h"

namespace ezo {

void SetLogLevel(int32_t level);
int32_t GetLogLevel();

}  // namespace ezo

#define EZO_LOG \
  if (::ezo::GetLogLevel() < 1) {} else LLOG(ERROR)
