/*
 * Bridges the engine's logger interface to the application's log: severities are mapped, the
 * message is formatted, and one record is written under this bridge's own name and fixed line
 * numbers.
 */
#include "Util/KestrelLogger.h"

#include <mutex>
#include <string>

#include "llog/llog.h"

namespace olmrender {

namespace {

// Every forwarded record names the bridge as its origin.
constexpr const char* kSourceFile = "KestrelLogger.cpp";
constexpr int kPrintLine = 31;
constexpr int kAssertLine = 35;

int SeverityOf(Kestrel::Log::Level level) {
  switch (level) {
    case Kestrel::Log::Level::Dbg: return llog::kSeverityVERBOSE;
    case Kestrel::Log::Level::Info: return llog::kSeverityINFO;
    case Kestrel::Log::Level::Warn: return llog::kSeverityWARNING;
    case Kestrel::Log::Level::Error: return llog::kSeverityERROR;
    // A level outside the four known ones is still logged, as information.
    default: return llog::kSeverityINFO;
  }
}

const char* OrNull(const char* text) { return text ? text : "null"; }

}  // namespace

void KestrelLogger::VPrint(Kestrel::Log::Level level, const char* fmt, va_list args) {
  std::string message;
  // The arguments are expanded into a string first, so the message enters the stream as finished
  // text and a percent sign in it is not read again as a format.
  llog::StringAppendV(&message, fmt, args);
  llog::LogMessage(kSourceFile, "olmrender::KestrelLogger::VPrint", kPrintLine, SeverityOf(level)).stream()
      << message;
}

void KestrelLogger::AssertMsg(const char* cond, const char* msg, const char* file, int line, const char* func) {
  // A failed assertion is only logged here; the function returns normally to its caller. Null
  // texts are replaced because streaming a null char pointer is undefined.
  llog::LogMessage(kSourceFile, "olmrender::KestrelLogger::AssertMsg", kAssertLine, llog::kSeverityERROR).stream()
      << "ASSERT " << OrNull(cond) << " fail: " << (msg ? msg : "") << ". [" << OrNull(file) << "#" << line << " "
      << OrNull(func) << "]";
}

void SetupKestrelLogger() {
  static std::once_flag once;
  std::call_once(once, [] {
    Kestrel::Ptr<Kestrel::Logger> logger(Kestrel::RefCounted::Create<KestrelLogger>());
    Kestrel::Log::AddLogger(logger);
  });
}

}  // namespace olmrender
