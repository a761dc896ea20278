/*
 * Logs a failure and returns the aError that reports it, so the header's macros can do both in one
 * return statement. File and line come from the caller, so the log names the place of failure, not
 * this code.
 */
#include "hpc/ulv_log.h"

namespace ulv {

aError ConditionError(const char* file, int line, int severity, const char* function,
                      int32_t code, const char* condition) {
  llog::LogMessage(file, function, line, severity).stream()
      << "ulv: " << function << ": " << condition;
  return aError(code, condition);
}

aError PropagateError(const char* file, int line, int severity, const char* function,
                      const aError& error) {
  llog::LogMessage(file, function, line, severity).stream() << "ulv: " << error.ToString();
  return error;
}

aError ExceptionError(const char* file, int line, const char* function, const std::exception* e) {
  std::string text = "unknown";
  if (e != nullptr) {
    const char* what = e->what();
    // A null or empty what() becomes "null"; "unknown" is left for a missing exception object.
    text = (what != nullptr && *what != '\0') ? what : "null";
  }
  llog::LogMessage(file, function, line, llog::kSeverityERROR).stream()
      << "ulv: exception:" << text;
  return aError(-4, text);
}

}  // namespace ulv
