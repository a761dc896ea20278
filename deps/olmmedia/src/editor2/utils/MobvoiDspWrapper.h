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
  // The camera's orientation for the beams that follow; -1 without a DSP.
  static int MobvoiDspSetRotation(void* handle, float heading, float second, float third);
  // Beams `samples` samples of the four input channels into the two output
  // channels; -1 without a DSP.
  static int MobvoiDspProcess(void* handle, const float* const* input, float* const* output, int samples);
};

}  // namespace cvn
