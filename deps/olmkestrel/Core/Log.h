// The engine's process-wide log: printf-style messages at four levels, a
// threshold, the registered loggers and the assertion reporter. With no
// logger registered, output goes to standard output.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "Core/RefCounted.h"

namespace Kestrel {

class Logger;

class Log {
 public:
  enum class Level : int32_t { None = 0, Error = 1, Warn = 2, Info = 3, Dbg = 4 };

  static void AddLogger(const Ptr<Logger>& logger);
  static int GetNumLoggers();
  static Ptr<Logger> GetLogger(int index);

  static void SetLogLevel(Level level);
  static Level GetLogLevel();

  static void Dbg(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void Info(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void Warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
  static void VDbg(const char* fmt, va_list args);
  static void VInfo(const char* fmt, va_list args);
  static void VWarn(const char* fmt, va_list args);
  static void VError(const char* fmt, va_list args);

  // Reports a failed assertion and returns; the caller aborts.
  static void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func);

 private:
  static void vprint(Level level, const char* fmt, va_list args);
};

// A receiver of engine messages; registered once, never removed.
class Logger : public RefCounted {
 public:
  virtual void VPrint(Log::Level level, const char* fmt, va_list args);
  virtual void AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func);
};

}  // namespace Kestrel
