#include "posix_system/file_stat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace posix {

// One statx call fills the whole result; on failure *out keeps its old values.
int StatPath(const std::string& path, FileStat* out) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    return errno;
  }
  if (S_ISREG(sx.stx_mode)) {
    out->kind = FileKind::kRegular;
  } else if (S_ISDIR(sx.stx_mode)) {
    out->kind = FileKind::kDirectory;
  } else {
    out->kind = FileKind::kOther;
  }
  out->size = sx.stx_size;
  out->accessTime = sx.stx_atime.tv_sec;
  // A file system may leave out the birth time even when asked, so the returned mask decides
  // whether stx_btime means anything.
  out->creationTime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
  return 0;
}

}  // namespace posix
