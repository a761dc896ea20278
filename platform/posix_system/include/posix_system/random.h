// The kernel's cryptographic random source.
#pragma once

#include <cstddef>

namespace posix {

// Fills len bytes from getrandom; false when the source fails.
bool FillRandom(void* output, size_t len);

}  // namespace posix
