// Forwards the render engine's messages and failed assertions to the
// application's log, so that they land in the program's log file.
#pragma once

#include <cstdarg>

#include "Core/Log.h"

namespace olmrender {

class KestrelLogger : public Kestrel::Logger {
 public:
  void VPrint(Kestrel::Log::Level level, const char* fmt, va_list args) override;
  void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) override;
};

// Registers one KestrelLogger with the engine, once per process. A first run
// that throws passes the exception on; the next call tries again.
void SetupKestrelLogger();

}  // namespace olmrender
