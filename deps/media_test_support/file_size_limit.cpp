/*
 * Lowers only the soft file size limit, which a process may raise again, and restores it on
 * destruction.
 */
#include "file_size_limit.h"

#include <csignal>

namespace cvn::mp4repair::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &saved_);
  rlimit limit = saved_;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

}  // namespace cvn::mp4repair::testing
