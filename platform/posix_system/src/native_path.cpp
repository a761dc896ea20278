#include "posix_system/native_path.h"

#include <algorithm>

namespace posix {

// Works on a copy and changes every backslash: "a\b/c" becomes "a/b/c".
std::string NativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

}  // namespace posix
