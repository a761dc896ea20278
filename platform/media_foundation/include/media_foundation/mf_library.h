// Run-time binding of the system media runtime's library.
#pragma once

#include <cstdint>

namespace media_foundation {

// The start-up entry point's form: (version, flags) -> HRESULT.
using StartupFunction = int32_t (*)(uint32_t, uint32_t);

// The library's handle, or null when the platform has no such library.
void* LoadPlatformLibrary(const char* name);
// An entry point of a loaded library, or null.
void* GetEntryPoint(void* library, const char* name);
void FreePlatformLibrary(void* library);

}  // namespace media_foundation
