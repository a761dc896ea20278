// Ids of the calling process and thread.
#pragma once

#include <cstdint>
#include <string>

namespace posix {

uint32_t ProcessId();
// The kernel's id of the calling thread (gettid), as system tools show it.
uint32_t ThreadId();
// Names the calling thread for debuggers and system tools (first 15 bytes).
void SetCurrentThreadName(const std::string& name);

}  // namespace posix
