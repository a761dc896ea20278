#include "Core/Log.h"

#include <cstdio>
#include <mutex>

#include "Core/Containers/Array.h"
#include "Core/private/StackWalker.h"

namespace Kestrel {

namespace {

constexpr int kReportSize = 4096;

struct LogState {
  std::mutex lock;
  Array<Ptr<Logger>> loggers;
  LogState() { loggers.SetGrowth(16, 1 << 16); }
};

LogState& State() {
  static LogState* state = new LogState();  // lives until exit; loggers stay registered
  return *state;
}

std::atomic<Log::Level> threshold{Log::Level::Dbg};

}  // namespace

void Logger::VPrint(Log::Level, const char*, va_list) {}
void Logger::AssertMsg(const char*, const char*, const char*, int, const char*) {}

void Log::AddLogger(const Ptr<Logger>& logger) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().loggers.Add(logger);
}

int Log::GetNumLoggers() { return State().loggers.Size(); }

Ptr<Logger> Log::GetLogger(int index) { return State().loggers[index]; }

void Log::SetLogLevel(Level level) { threshold.store(level, std::memory_order_relaxed); }

Log::Level Log::GetLogLevel() { return threshold.load(std::memory_order_relaxed); }

#define KESTREL_LOG_FUNCS(Name, Lvl, Min)                 \
  void Log::Name(const char* fmt, ...) {                  \
    if (static_cast<int>(GetLogLevel()) <= (Min)) return; \
    va_list args;                                         \
    va_start(args, fmt);                                  \
    vprint(Level::Lvl, fmt, args);                        \
    va_end(args);                                         \
  }                                                       \
  void Log::V##Name(const char* fmt, va_list args) {      \
    if (static_cast<int>(GetLogLevel()) <= (Min)) return; \
    vprint(Level::Lvl, fmt, args);                        \
  }

KESTREL_LOG_FUNCS(Dbg, Dbg, 3)
KESTREL_LOG_FUNCS(Info, Info, 2)
KESTREL_LOG_FUNCS(Warn, Warn, 1)
KESTREL_LOG_FUNCS(Error, Error, 0)
#undef KESTREL_LOG_FUNCS

// Every use of the argument list works on a copy of its own: a va_list that
// was read once cannot be read again.
void Log::vprint(Level level, const char* fmt, va_list args) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.loggers.Empty()) {
    va_list out;
    va_copy(out, args);
    std::vfprintf(stdout, fmt, out);
    va_end(out);
    std::fflush(nullptr);
    return;
  }
  for (int i = 0; i < state.loggers.Size(); ++i) {
    Ptr<Logger> logger = state.loggers[i];
    va_list copy;
    va_copy(copy, args);
    logger->VPrint(level, fmt, copy);
    va_end(copy);
  }
}

void Log::AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (state.loggers.Empty()) {
    char stack[kReportSize];
    stack[0] = 0;
    _priv::CaptureCallStack(stack, sizeof(stack));
    std::printf("\n\n*** KESTREL ASSERT: %s\n  msg=%s\n  file=%s\n  line=%d\n  func=%s\n  callstack:\n%s\n", cond,
                msg ? msg : "none", file, line, func, stack);
    std::fflush(stdout);
    return;
  }
  for (int i = 0; i < state.loggers.Size(); ++i) state.loggers[i]->AssertMsg(cond, msg, file, line, func);
}

}  // namespace Kestrel
