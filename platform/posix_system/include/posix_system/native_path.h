// The form of a path that is handed to the system.
#pragma once

#include <string>

namespace posix {

// Both '/' and '\\' separate path parts in the base library; the system
// sees '/' only, so a backslash-separated path never reaches it as such.
std::string NativePath(const std::string& path);

}  // namespace posix
