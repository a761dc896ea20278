#include "media_foundation/com_apartment.h"

#include "runtime_state.h"

namespace media_foundation {

// Linux has no COM: joining answers what a test scripted, S_OK otherwise.
HRESULT ComApartment::Enter() {
  const HRESULT hr = Runtime().comInitialize;
  joined_ = hr >= 0;
  return hr;
}

ComApartment::~ComApartment() {
  if (joined_) ++Runtime().comUninitializeCalls;
}

void SetComInitializeResultForTesting(HRESULT result) { Runtime().comInitialize = result; }

int ComUninitializeCountForTesting() { return Runtime().comUninitializeCalls; }

}  // namespace media_foundation
