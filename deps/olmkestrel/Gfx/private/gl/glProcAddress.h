// Entry points of the current Qt context, apart from the GL headers so that
// Qt's own GL declarations never meet ours.
#pragma once

namespace Kestrel {
namespace _priv {

// Null when no context is current or the name is unknown to it.
void* glContextProcAddress(const char* name);

}  // namespace _priv
}  // namespace Kestrel
