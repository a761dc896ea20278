// The run-time binding of the beam-forming DSP library. This system binds
// nothing: the DSP is never available.
#pragma once

namespace cvn {

class MobvoiDspWrapper {
 public:
  static bool IsAvailable();
  // A DSP handle, or null when the DSP is unavailable or refuses.
  static void* MobvoiDspInit(int a, int b, int c, int d, int e, int f);
  static void MobvoiDspDestroy(void* handle);
};

}  // namespace cvn
