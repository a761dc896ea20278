// A full disk for the writers under test: while the limit lives, a write that
// would make a file of this process larger than `bytes` fails (EFBIG) instead
// of raising SIGXFSZ.
#pragma once

#include <sys/resource.h>

namespace cvn::mp4repair::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace cvn::mp4repair::testing
