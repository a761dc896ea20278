// Run-time binding of the system media runtime's library.
#pragma once

namespace media_foundation {

// The library's handle, or null when the platform has no such library.
void* LoadPlatformLibrary(const char* name);
// An entry point of a loaded library, or null.
void* GetEntryPoint(void* library, const char* name);
void FreePlatformLibrary(void* library);

}  // namespace media_foundation
