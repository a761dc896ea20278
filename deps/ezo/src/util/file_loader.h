// A file opened read-only by a UTF-8 path. The path must be valid UTF-8 and
// fit 1024 UTF-16 units with the terminator; otherwise, or when the open
// fails, the stream is null. Held by shared pointer; the last owner closes it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ezo {

class FileLoader {
 public:
  explicit FileLoader(const std::string& path);
  ~FileLoader();
  FileLoader(const FileLoader&) = delete;
  FileLoader& operator=(const FileLoader&) = delete;

  FILE* stream() const { return stream_; }

  // UTF-16 units of a UTF-8 text; -1 when it is not valid UTF-8.
  static int64_t Utf16Length(const std::string& utf8);

 private:
  FILE* stream_ = nullptr;
};

}  // namespace ezo
