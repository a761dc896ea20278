// A few GPU limits and the engine's feature flags, probed once per process on
// a temporary offscreen GL environment of a short-lived thread.
#pragma once

namespace olmrender {

class GPULimits {
 public:
  // Limit codes.
  static constexpr int kMaxTextureSize = 0;       // 0 when no GL environment came up
  static constexpr int kEnvironmentReady = 0xFFFD;  // 1 when the probe's environment came up
  static constexpr int kReserved = 0xFFFE;        // always 0

  // The value of a limit code; -1 (logged) for a code outside the table.
  static int QueryGPULimit(int code);
  // Whether the probe context supports the engine feature (Kestrel::GfxFeature).
  static bool IsFeatureSupport(int feature);

 private:
  static void EnsureProbed();
};

}  // namespace olmrender
