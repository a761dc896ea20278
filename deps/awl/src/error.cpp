/*
 * Turns error codes and Error records into text, and lets both be written to a stream.
 */
#include "awl/error.h"

namespace awl {

const char* ErrorCodeName(int32_t code) {
  switch (code) {
    case kErrorNone:
      return "none";
    case kErrorInvalidArg:
      return "InvalidArg";
    case kErrorSyscall:
      return "Syscall";
    default:
      return "unknown";
  }
}

// Leaves out empty parts: origin "io", kErrorSyscall and description "x" give "[io]: Syscall
// desc:x", while a bare code gives just its name.
std::string Error::ToString() const {
  std::string text;
  if (!origin.empty()) text += "[" + origin + "]: ";
  text += ErrorCodeName(code);
  if (!description.empty()) text += " desc:" + description;
  return text;
}

std::ostream& operator<<(std::ostream& os, const Error& error) { return os << error.ToString(); }

std::ostream& operator<<(std::ostream& os, ErrorCode code) { return os << ErrorCodeName(code); }

}  // namespace awl
