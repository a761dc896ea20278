// The failure forms of the ulv layer: each failure is logged once where it is
// detected, with a line beginning "ulv: ", and returned as an aError.
#pragma once

#include <exception>
#include <string>

#include "hpc/ulv_common.h"
#include "llog/llog.h"

namespace ulv {

// Condition check: logs "ulv: <function>: <condition>" and answers the status.
aError ConditionError(const char* file, int line, int severity, const char* function,
                      int32_t code, const char* condition);
// Propagation: logs "ulv: " and the status's text, answers it unchanged.
aError PropagateError(const char* file, int line, int severity, const char* function,
                      const aError& error);
// Caught exception: logs "ulv: exception:<text>", answers -4 with the text.
aError ExceptionError(const char* file, int line, const char* function, const std::exception* e);

}  // namespace ulv

#define ULV_FUNCTION_NAME(name) ("ulv::" name)

// Returns `code` with the condition's text when `cond` (the failing form) holds.
#define ULV_FAIL_IF(cond, code, function)                                                    \
  do {                                                                                       \
    if (cond)                                                                                \
      return ::ulv::ConditionError(LLOG_FILE, __LINE__, ::llog::kSeverityERROR, function,    \
                                   (code), #cond);                                           \
  } while (0)

// Returns a failed status unchanged after logging it.
#define ULV_RETURN_IF_ERROR(expr, function)                                                  \
  do {                                                                                       \
    ::ulv::aError ulv_status_ = (expr);                                                      \
    if (!ulv_status_.ok())                                                                   \
      return ::ulv::PropagateError(LLOG_FILE, __LINE__, ::llog::kSeverityERROR, function,    \
                                   ulv_status_);                                             \
  } while (0)
