// Process-wide stream logger: one record per statement, written as one line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "llog/function_label.h"
#include "llog/string_printf.h"

namespace llog {

// A record's severity: 0 VERBOSE, 1 INFO, 2 WARNING, 3 ERROR.
using Severity = int;

// The values rise with severity because they are compared with minLevel, and they index the name
// and letter tables in llog.cpp. LLOG(INFO) pastes its argument onto kSeverity, so the suffixes
// are part of the macro's interface.
constexpr Severity kSeverityVERBOSE = 0;
constexpr Severity kSeverityINFO = 1;
constexpr Severity kSeverityWARNING = 2;
constexpr Severity kSeverityERROR = 3;

// The kinds SetOption accepts: the first takes a severity name such as "WARNING", the second a
// file path.
constexpr int kOptionMinLevel = 0;
constexpr int kOptionLogFile = 1;

struct LogOptions {
  int minLevel = kSeverityVERBOSE;
};

// The mutex covers both writing a record and replacing the file. A null file means that records go
// to the console only.
struct LogSink {
  FILE* file = nullptr;
  std::mutex mutex;
};

LogOptions* GetLogOptions();
LogSink* GetLogSink();

bool SetOption(LogOptions* options, int kind, const std::string& value);
bool OpenLogFile(FILE** sinkFile, const std::string& utf8Path, bool append);

std::string FormatTimestamp();
std::string FileBaseName(const std::string& path);
uint32_t CurrentProcessId();
uint32_t CurrentThreadId();
const char* SeverityLetter(int severity);

// The compile-time path after its last '/'.
constexpr const char* PathTail(const char* path) {
  const char* tail = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/') tail = p + 1;
  }
  return tail;
}

// One record. The macros create it as a temporary, so the destructor runs at the end of the full
// statement, after everything has been streamed in, and writes the text in one go.
class LogMessage {
 public:
  LogMessage(const std::string& file, const std::string& label, int line, int severity);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return stream_; }

 protected:
  // Writes no prefix; the derived constructor has to call WritePrefix itself.
  LogMessage(int severity, bool fatal);
  void WritePrefix(const std::string& file, int line);

 private:
  std::ostringstream stream_;
  // Makes the destructor write the record whatever the minimum level is, then abort the process.
  bool fatal_;
  int severity_;
};

class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const std::string& condition, const std::string& file,
                  const std::string& label, int line);
};

// Turns a stream expression into void so that it can stand in a ?: branch.
struct LogMessageVoidify {
  // The & binds more loosely than << but tighter than ?:, so the whole chain of streamed values is
  // built before it is turned into void.
  void operator&(std::ostream&) {}
};

// Owning pointers (shared, unique) print as the pointer they hold.
template <typename T, typename = void>
struct IsOwningPointer : std::false_type {};
// Matches a type that has both an element_type and a get() callable on a const object.
template <typename T>
struct IsOwningPointer<T, std::void_t<typename T::element_type, decltype(std::declval<const T&>().get())>>
    : std::true_type {};

// Pointers print as addresses through const void*, so a char pointer is not read as a string. An
// owning pointer goes round again with its raw pointer, which lets an empty one print "null".
template <typename T>
void PrintCheckValue(std::ostream& os, const T& value) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    os << "null";
  } else if constexpr (IsOwningPointer<T>::value) {
    PrintCheckValue(os, value.get());
  } else if constexpr (std::is_pointer_v<T>) {
    if (value == nullptr) {
      os << "null";
    } else {
      os << static_cast<const void*>(value);
    }
  } else {
    os << value;
  }
}

// The texts of a failed comparison check.
struct CheckFailure {
  std::string condition;
  std::string values;
};

// Takes the operands by reference, so each macro argument is evaluated once for both the
// comparison and the message. The texts are built only on failure.
template <typename A, typename B, typename Compare>
std::optional<CheckFailure> CheckCompare(const A& a, const B& b, Compare compare,
                                         const char* condition) {
  if (compare(a, b)) return std::nullopt;
  std::ostringstream values;
  values << " (";
  PrintCheckValue(values, a);
  values << " , ";
  PrintCheckValue(values, b);
  values << ")";
  return CheckFailure{condition, values.str()};
}

}  // namespace llog

#define LLOG_FILE ::llog::PathTail(__FILE__)

#define LLOG(severity) \
  ::llog::LogMessage(LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__, ::llog::kSeverity##severity).stream()

// The level is tested first, so a record below it evaluates neither the condition nor the streamed
// values. Being one expression, it also cannot capture a following else.
#define LLOG_IF(severity, condition)                                                \
  !(::llog::kSeverity##severity >= ::llog::GetLogOptions()->minLevel && (condition)) \
      ? (void)0                                                                      \
      : ::llog::LogMessageVoidify() & LLOG(severity)

#define CHECK(condition)                \
  (condition) ? (void)0                 \
              : ::llog::LogMessageVoidify() & \
                    ::llog::LogMessageFatal(#condition, LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__).stream()

// A while loop can declare the failure and still accept further << values, without capturing a
// following else as an if would. Its body runs at most once, since the fatal message aborts at the
// end of the statement.
#define LLOG_CHECK_COMPARE(text, a, b, op)                                                  \
  while (auto llog_check_failure = ::llog::CheckCompare(                                    \
             (a), (b), [](const auto& x, const auto& y) { return x op y; }, text))          \
  ::llog::LogMessageFatal(llog_check_failure->condition, LLOG_FILE, LLOG_FUNCTION_LABEL, __LINE__)     \
          .stream()                                                                         \
      << llog_check_failure->values

#define CHECK_EQ(a, b) LLOG_CHECK_COMPARE("CHECK_EQ(" #a " , " #b ")", a, b, ==)
#define CHECK_NE(a, b) LLOG_CHECK_COMPARE("CHECK_NE(" #a " , " #b ")", a, b, !=)
#define CHECK_OP(a, b, op) LLOG_CHECK_COMPARE("CHECK_OP(" #a " , " #b ", " #op ")", a, b, op)
