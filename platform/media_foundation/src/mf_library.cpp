#include "media_foundation/mf_library.h"

#include <string>

#include "runtime_state.h"

namespace media_foundation {
namespace {

HRESULT Startup(uint32_t, uint32_t) { return Runtime().startup; }
HRESULT Shutdown() { return kOk; }

}  // namespace

RuntimeState& Runtime() {
  static RuntimeState state;
  return state;
}

// Linux has no system media runtime: only a runtime a test installed loads.
void* LoadPlatformLibrary(const char*) { return Runtime().installed ? &Runtime() : nullptr; }

void* GetEntryPoint(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  const std::string text = name;
  if (text == "MFStartup") return reinterpret_cast<void*>(&Startup);
  if (text == "MFShutdown") return reinterpret_cast<void*>(&Shutdown);
  // The other entry points are reached through this layer's own calls.
  return library;
}

void FreePlatformLibrary(void*) {}

}  // namespace media_foundation
