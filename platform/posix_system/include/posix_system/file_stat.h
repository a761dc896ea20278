// File status through statx, with the birth time where the file system keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

enum class FileKind { kOther, kRegular, kDirectory };

struct FileStat {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;
  int64_t accessTime = 0;    // seconds since 1970-01-01 UTC
  int64_t creationTime = 0;  // birth time; the last write time when unknown
};

// Follows symbolic links. Returns 0 or the errno value of the failure.
int StatPath(const std::string& path, FileStat* out);

}  // namespace posix
