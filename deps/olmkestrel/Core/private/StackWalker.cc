/*
 * Collects up to 64 return addresses, turns them into names and copies these into the caller's
 * buffer, cutting the text off where the room ends.
 */
#include "Core/private/StackWalker.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>

namespace Kestrel {
namespace _priv {

void CaptureCallStack(char* buf, size_t size) {
  if (size == 0) return;
  buf[0] = 0;
  void* frames[64];
  const int count = backtrace(frames, 64);
  char** names = backtrace_symbols(frames, count);
  if (!names) return;
  size_t pos = 0;
  for (int i = 0; i < count && pos + 1 < size; ++i) {
    const size_t len = std::strlen(names[i]);
    // One byte is held back for the closing NUL.
    const size_t room = size - 1 - pos;
    const size_t n = len < room ? len : room;
    std::memcpy(buf + pos, names[i], n);
    pos += n;
    if (pos + 1 < size) buf[pos++] = '\n';
  }
  buf[pos] = 0;
  // One free is enough: backtrace_symbols puts the names in the same block as the array.
  std::free(names);
}

}  // namespace _priv
}  // namespace Kestrel
