// What a test installed as the runtime; nothing otherwise.
#pragma once

#include <atomic>
#include <vector>

#include "media_foundation/mf_transform.h"

namespace media_foundation {

struct RuntimeState {
  bool installed = false;
  HRESULT startup = kFail;
  std::vector<TransformActivate> decoders;
  std::vector<TransformActivate> encoders;
  // Codecs join and leave their apartments on many threads at once.
  std::atomic<HRESULT> comInitialize{kOk};
  std::atomic<int> comUninitializeCalls{0};
};

RuntimeState& Runtime();

}  // namespace media_foundation
