/*
 * Builds each record in memory and writes it as a whole when the LogMessage is destroyed. The
 * constructor adds the prefix, the caller streams the text, and the destructor checks the level
 * and writes to the console and the optional file under the sink's mutex. Options and sink are
 * single objects for the whole process. OpenLogFile swaps the file under the same mutex, so no
 * record goes to a file that is being closed.
 */
#include "llog/llog.h"

#include <cinttypes>

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "posix_system/native_path.h"

namespace llog {
namespace {

// Both tables are indexed by severity and must keep the order of the kSeverity constants.
const char* const kSeverityNames[] = {"VERBOSE", "INFO", "WARNING", "ERROR"};
const char* const kSeverityLetters[] = {"V", "I", "W", "E"};

// UTF-16 code units of a UTF-8 text, or -1 when it is not valid UTF-8.
long Utf16Length(const std::string& text) {
  long units = 0;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra;
    uint32_t cp;
    if (c < 0x80) {
      extra = 0;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return -1;
    }
    // A sequence cut off by the end of the text is invalid; this also keeps the reads below in
    // bounds.
    if (i + extra >= n && extra > 0) return -1;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return -1;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point for each sequence length. It refuses overlong forms: C0 80 decodes
    // to 0, below 0x80. Surrogate values are refused as well.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    // Code points from 0x10000 take a surrogate pair in UTF-16.
    units += cp >= 0x10000 ? 2 : 1;
    i += extra + 1;
  }
  return units;
}

}  // namespace

LogOptions* GetLogOptions() {
  static LogOptions options;
  return &options;
}

LogSink* GetLogSink() {
  static LogSink sink;
  return &sink;
}

const char* SeverityLetter(int severity) {
  if (severity < 0 || severity > 3) return "?";
  return kSeverityLetters[severity];
}

bool SetOption(LogOptions* options, int kind, const std::string& value) {
  switch (kind) {
    case kOptionMinLevel:
      // Names must match exactly; any other text leaves the level as it was.
      for (int i = 0; i < 4; ++i) {
        if (value == kSeverityNames[i]) options->minLevel = i;
      }
      return true;
    case kOptionLogFile:
      return OpenLogFile(&GetLogSink()->file, value, true);
    default:
      return false;
  }
}

bool OpenLogFile(FILE** sinkFile, const std::string& utf8Path, bool append) {
  // The path must fit a terminated 1024-unit wide buffer, as on the platforms
  // whose file API takes UTF-16.
  const long units = Utf16Length(utf8Path);
  // 1023 units plus the terminator fill the buffer. This refusal comes before the current file is
  // touched, so logging to it continues.
  if (utf8Path.empty() || units < 0 || units > 1023) {
    std::cerr << "llog: failed to convert path to wchar_t array ........" << std::endl;
    return false;
  }
  FILE* file = nullptr;
  {
    std::lock_guard<std::mutex> lock(GetLogSink()->mutex);
    // The earlier file goes first, so that the same file can be opened again.
    if (*sinkFile != nullptr) std::fclose(*sinkFile);
    // Not inherited by programs this process starts: a restarted instance
    // would otherwise hold the lock it then fails to take.
    file = std::fopen(posix::NativePath(utf8Path).c_str(), append ? "a+e" : "w+e");
    // Other processes may read the file but not write it: one that holds it
    // already makes this open fail.
    if (file != nullptr && flock(fileno(file), LOCK_EX | LOCK_NB) != 0) {
      std::fclose(file);
      file = nullptr;
    }
    *sinkFile = file;
  }
  // By now the earlier file is closed and the sink is null, so after a failure records reach only
  // the console.
  if (file == nullptr) {
    std::cerr << " open log file err........" << std::endl;
    return false;
  }
  return true;
}

std::string FormatTimestamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const time_t seconds = static_cast<time_t>(milliseconds / 1000);
  struct tm local {};
  // Fills a local struct, unlike localtime with its shared one, so threads can format times at
  // once.
  localtime_r(&seconds, &local);
  char text[64] = {};
  std::strftime(text, sizeof(text), "%m-%d %T", &local);
  return StringPrintf("[%s.%03d]", text, static_cast<int>(milliseconds % 1000));
}

std::string FileBaseName(const std::string& path) {
  // Cuts at backslashes only; LLOG_FILE has already removed everything up to the last '/'.
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

LogMessage::LogMessage(const std::string& file, const std::string& /*label*/, int line,
                       int severity)
    : fatal_(false), severity_(severity) {
  WritePrefix(file, line);
}

LogMessage::LogMessage(int severity, bool fatal) : fatal_(fatal), severity_(severity) {}

void LogMessage::WritePrefix(const std::string& file, int line) {
  const std::string position = StringPrintf("%s:%04d", FileBaseName(file).c_str(), line);
  stream_ << StringPrintf("%s  %" PRIu32 " %" PRIu32 " %s %s:  ", FormatTimestamp().c_str(), CurrentProcessId(),
                          CurrentThreadId(), SeverityLetter(severity_), position.c_str());
}

LogMessage::~LogMessage() {
  stream_ << "\n";
  // The level is tested only here, so a plain LLOG below the minimum still formats its text.
  // LLOG_IF avoids that cost.
  if (severity_ >= GetLogOptions()->minLevel || fatal_) {
    const std::string text = stream_.str();
    LogSink* sink = GetLogSink();
    std::lock_guard<std::mutex> lock(sink->mutex);
    if (severity_ >= kSeverityWARNING) {
      std::fwrite(text.data(), 1, text.size(), stderr);
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
      // Flushed per record, so that the text is not left in a buffer if the process dies.
      std::fflush(stdout);
    }
    if (sink->file != nullptr) {
      std::fwrite(text.data(), 1, text.size(), sink->file);
      std::fflush(sink->file);
    }
  }
  // Comes after the write and the flushes, and after the lock has been released, so the failure
  // text is out before the process ends.
  if (fatal_) std::abort();
}

LogMessageFatal::LogMessageFatal(const std::string& condition, const std::string& file,
                                 const std::string& /*label*/, int line)
    : LogMessage(kSeverityERROR, true) {
  // The protected base constructor left the prefix out, and it has to precede the condition text.
  WritePrefix(file, line);
  stream() << "[" << "Check failed (" << condition << ")"
           << " " << FileBaseName(file) << ":" << line << "]";
}

}  // namespace llog
