#include "media_foundation/mf_library.h"

namespace media_foundation {

// Linux has no system media runtime: nothing is ever loaded.
void* LoadPlatformLibrary(const char*) { return nullptr; }

void* GetEntryPoint(void*, const char*) { return nullptr; }

void FreePlatformLibrary(void*) {}

}  // namespace media_foundation
