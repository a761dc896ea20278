// Byte source over a local file named by a UTF-8 path; no file stays open between calls.
#pragma once

#include <string>

#include "extra_info/io_source.h"

namespace extra_info {

class FileSource : public IOSource {
 public:
  explicit FileSource(const std::string& path);

  // 1 on failure (missing file, short read, failed write); Truncate gives -1.
  int GetSize(uint64_t* size) override;
  int Read(void* buffer, int32_t length, uint64_t offset) override;
  int Write(const void* data, int32_t length, int64_t offset) override;
  int Truncate(uint64_t length) override;

 private:
  std::string path_;
};

}  // namespace extra_info
