#include "rnnoise/rnnoise.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

// The suppressor works on whole blocks with half overlap: its output is the
// previous block, the one block of delay the network has too.
struct DenoiseState {
  SpeexPreprocessState* suppressor = nullptr;
};

DenoiseState* rnnoise_create(RNNModel*) {
  auto* state = new DenoiseState();
  state->suppressor = speex_preprocess_state_init(kRnnoiseFrameSize, 48000);
  int on = 1;
  speex_preprocess_ctl(state->suppressor, SPEEX_PREPROCESS_SET_DENOISE, &on);
  return state;
}

void rnnoise_destroy(DenoiseState* state) {
  if (state == nullptr) return;
  speex_preprocess_state_destroy(state->suppressor);
  delete state;
}

float rnnoise_process_frame(DenoiseState* state, float* out, const float* in) {
  spx_int16_t block[kRnnoiseFrameSize];
  for (int i = 0; i < kRnnoiseFrameSize; ++i) {
    block[i] = static_cast<spx_int16_t>(std::clamp(in[i], -32768.0f, 32767.0f));
  }
  const int voice = speex_preprocess_run(state->suppressor, block);
  for (int i = 0; i < kRnnoiseFrameSize; ++i) out[i] = block[i];
  return voice ? 1.0f : 0.0f;
}
