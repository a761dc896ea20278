// The engine's precondition check: a failed condition is reported through
// Log::AssertMsg with its source text, the call site and the function, and
// the process aborts.
#pragma once

#include <cstdlib>

#include "Core/Log.h"

#define o_assert(cond)                                                                    \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      ::Kestrel::Log::AssertMsg(#cond, nullptr, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (false)

#define o_assert_msg(cond, msg)                                                       \
  do {                                                                                \
    if (!(cond)) {                                                                    \
      ::Kestrel::Log::AssertMsg(#cond, msg, __FILE__, __LINE__, __PRETTY_FUNCTION__); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)

// Logs one error line and aborts: the fatal form of the enumeration helpers.
#define o_error(...)                       \
  do {                                     \
    ::Kestrel::Log::Error(__VA_ARGS__);    \
    std::abort();                          \
  } while (false)
