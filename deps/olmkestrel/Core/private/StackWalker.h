// The calling thread's call stack as text, one frame per line.
#pragma once

#include <cstddef>

namespace Kestrel {
namespace _priv {

// Writes as many lines as fit; the text is always NUL-terminated.
void CaptureCallStack(char* buf, size_t size);

}  // namespace _priv
}  // namespace Kestrel
