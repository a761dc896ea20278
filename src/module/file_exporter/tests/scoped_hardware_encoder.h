// A probe that found a hardware H.264 encoder (NVENC) for the scope: the
// export driver makes its hardware attempt, whose encoder then fails to
// open on a machine without one.
#pragma once

#include "av_toolbox/hwaccel_util.h"

namespace repair::testing {

class ScopedHardwareEncoder {
 public:
  ScopedHardwareEncoder() {
    cvn::ProbeResult probe;
    probe.encoderHwaccel = cvn::kHwaccelCuda;
    cvn::GlobalHwaccelHint::Get().UpdataProbeHint(probe);
  }
  ~ScopedHardwareEncoder() { cvn::GlobalHwaccelHint::Get().ClearForTesting(); }
  ScopedHardwareEncoder(const ScopedHardwareEncoder&) = delete;
  ScopedHardwareEncoder& operator=(const ScopedHardwareEncoder&) = delete;
};

}  // namespace repair::testing
