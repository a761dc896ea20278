// The model layer's log level: a process-wide value, 3 at start; the layer
// writes its messages (to the logger, at error severity, under the qualified
// name of the operation) only while it is 1 or more.
#pragma once

#include <cstdint>

#include "llog/llog.h"

namespace ezo {

void SetLogLevel(int32_t level);
int32_t GetLogLevel();

}  // namespace ezo

// EZO_LOG("ezo::Class::Operation") << ...: a message of that operation.
#define EZO_LOG(function)                 \
  if (::ezo::GetLogLevel() < 1) {         \
  } else                                  \
    ::llog::LogMessage(LLOG_FILE, function, __LINE__, ::llog::kSeverityERROR).stream()
