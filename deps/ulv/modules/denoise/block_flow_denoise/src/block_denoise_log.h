// The block denoiser's failure lines, at verbose severity: a failed check
// as "ulv: <function>: <condition>", a failed call as "ulv: <status>".
#pragma once

#include "hpc/ulv_log.h"

// Returns from the enclosing function when cond holds, so that function has to return aError. The
// condition is logged as spelled at the call, with the line number of the call; do ... while (0)
// makes it one statement, usable in an if without braces.
#define BLOCK_DENOISE_FAIL_IF(cond, code, function)                                               \
  do {                                                                                            \
    if (cond)                                                                                     \
      return ::ulv::ConditionError(LLOG_FILE, __LINE__, ::llog::kSeverityVERBOSE, function, (code), \
                                   #cond);                                                        \
  } while (0)

// The same with the condition's text given apart, where the code spells it
// with casts.
#define BLOCK_DENOISE_FAIL_WITH(cond, text, code, function)                                       \
  do {                                                                                            \
    if (cond)                                                                                     \
      return ::ulv::ConditionError(LLOG_FILE, __LINE__, ::llog::kSeverityVERBOSE, function, (code), \
                                   text);                                                         \
  } while (0)

// An expression, not a statement: it logs and yields true when cond holds, and the caller decides
// what to do, which suits functions that return nothing.
#define BLOCK_DENOISE_LOG_IF(cond, function)                                                      \
  ((cond) ? (LLOG(VERBOSE) << "ulv: " << (function) << ": " << #cond, true) : false)

// expr is evaluated once, so it may be a call with effects such as an enqueue. It must not mention
// a variable named block_denoise_status_, which the macro's own would hide.
#define BLOCK_DENOISE_RETURN_IF_ERROR(expr, function)                                             \
  do {                                                                                            \
    ::ulv::aError block_denoise_status_ = (expr);                                                 \
    if (!block_denoise_status_.ok())                                                              \
      return ::ulv::PropagateError(LLOG_FILE, __LINE__, ::llog::kSeverityVERBOSE, function,        \
                                   block_denoise_status_);                                        \
  } while (0)
