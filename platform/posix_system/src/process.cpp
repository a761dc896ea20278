/*
 * Asks the system for process and thread ids and names the calling thread.
 */
#include "posix_system/process.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace posix {

uint32_t ProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t ThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void SetCurrentThreadName(const std::string& name) {
  // Linux refuses longer names outright instead of shortening them, hence the cut.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace posix
