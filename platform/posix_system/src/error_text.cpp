#include "posix_system/error_text.h"

#include <string.h>

namespace posix {

std::string ErrorText(int code) {
  if (code == 0 || strerrorname_np(code) == nullptr) return std::string();
  char buffer[256];
  // The GNU form returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(code, buffer, sizeof(buffer));
  return text ? std::string(text) : std::string();
}

}  // namespace posix
