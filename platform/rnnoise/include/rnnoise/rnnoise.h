// Voice denoising of 48 kHz mono audio in blocks of 480 samples, values in
// the 16-bit range. Each block's output is the previous block denoised (the
// first block gives silence). Here the engine is speexdsp's noise suppressor,
// not a recurrent network.
#pragma once

struct DenoiseState;
struct RNNModel;

constexpr int kRnnoiseFrameSize = 480;

// A null model takes the built-in one.
DenoiseState* rnnoise_create(RNNModel* model);
void rnnoise_destroy(DenoiseState* state);
// Denoises one block of kRnnoiseFrameSize samples (in and out may be the same
// buffer); returns the block's voice probability, 0 to 1.
float rnnoise_process_frame(DenoiseState* state, float* out, const float* in);
