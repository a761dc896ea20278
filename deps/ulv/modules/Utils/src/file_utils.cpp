#include "Utils/file_utils.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace ulv {
namespace file_utils {

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int MakeDirs(std::string path) {
  // An existing entry that is not a directory (a file in the way) is a failure:
  // callers go on to write into the path.
  if (Exists(path)) return IsDirectory(path) ? 0 : -1;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  // Another thread or process may have made it meanwhile.
  return IsDirectory(path) ? 0 : -1;
}

}  // namespace file_utils
}  // namespace ulv
