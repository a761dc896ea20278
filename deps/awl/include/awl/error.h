// Result record of the base library's file operations.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace awl {

enum ErrorCode : int32_t {
  kErrorNone = 0,
  kErrorFileState = -1001,  // printed as "unknown"
  kErrorInvalidArg = -1002,
  kErrorSyscall = -1020,
};

// "none", "InvalidArg", "Syscall", or "unknown" for any other code.
const char* ErrorCodeName(int32_t code);

struct Error {
  int32_t code = kErrorNone;
  std::string description;
  std::string origin;

  // ["[" origin "]: "] name [" desc:" description]
  std::string ToString() const;
};

std::ostream& operator<<(std::ostream& os, const Error& error);
std::ostream& operator<<(std::ostream& os, ErrorCode code);

}  // namespace awl
