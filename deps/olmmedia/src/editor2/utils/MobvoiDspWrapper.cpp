/*
 * Forwards beam-forming calls through a table of function pointers and answers for itself wherever
 * the table cannot. With the default entries IsAvailable returns false, MobvoiDspInit returns
 * null, and rotation and processing return -1. The handle from MobvoiDspInit is the only state a
 * caller carries: it goes into the later calls and ends with MobvoiDspDestroy.
 */
#include "editor2/utils/MobvoiDspWrapper.h"

#include <cmath>

#include "llog/llog.h"

namespace cvn {
namespace {

// What a loader would fill; this system loads no DSP library, so the
// binding stays unavailable with no entry points.
struct DspBinding {
  bool available = false;
  void* (*create)(int, int, int, int, int, int) = nullptr;
  void (*destroy)(void*) = nullptr;
  void (*setGain)(void*, float) = nullptr;
  int (*setRotation)(void*, float, float, float) = nullptr;
  int (*process)(void*, const float* const*, float* const*, int) = nullptr;
};

// The table is built once, on the first call, and is const, so callers only read it.
const DspBinding& Binding() {
  static const DspBinding binding;
  return binding;
}

}  // namespace

bool MobvoiDspWrapper::IsAvailable() { return Binding().available; }

void* MobvoiDspWrapper::MobvoiDspInit(int a, int b, int c, int d, int e, int f) {
  const DspBinding& binding = Binding();
  if (!binding.available || binding.create == nullptr) return nullptr;
  void* handle = binding.create(a, b, c, d, e, f);
  if (handle == nullptr) return nullptr;
  // 12 dB as an amplitude factor: 10^(12/20) = 10^0.6, about 3.98.
  const float gain = static_cast<float>(std::pow(10.0, 0.6));
  if (binding.setGain) binding.setGain(handle, gain);
  LLOG(INFO) << "set beam forming gain to: " << gain << " db: " << 12;
  return handle;
}

void MobvoiDspWrapper::MobvoiDspDestroy(void* handle) {
  const DspBinding& binding = Binding();
  // A null handle is ignored, so the result of a refused MobvoiDspInit may be passed here.
  if (handle != nullptr && binding.destroy != nullptr) binding.destroy(handle);
}

int MobvoiDspWrapper::MobvoiDspSetRotation(void* handle, float heading, float second, float third) {
  const DspBinding& binding = Binding();
  if (handle == nullptr || binding.setRotation == nullptr) return -1;
  return binding.setRotation(handle, heading, second, third);
}

int MobvoiDspWrapper::MobvoiDspProcess(void* handle, const float* const* input, float* const* output, int samples) {
  const DspBinding& binding = Binding();
  if (handle == nullptr || binding.process == nullptr) return -1;
  return binding.process(handle, input, output, samples);
}

}  // namespace cvn
