#include "posix_system/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace posix {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
// continues until len reaches 0.
bool FillRandom(void* output, size_t len) {
  auto* out = static_cast<uint8_t*>(output);
  while (len > 0) {
    ssize_t got = getrandom(out, len, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace posix
