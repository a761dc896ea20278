// Ids of the calling process and thread.
#pragma once

#include <cstdint>

namespace posix {

uint32_t ProcessId();
// The kernel's id of the calling thread (gettid), as system tools show it.
uint32_t ThreadId();

}  // namespace posix
