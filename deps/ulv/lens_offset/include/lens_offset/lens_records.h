// Per-lens records of the map builders and the rig presets.
#pragma once

#include <array>
#include <cstdint>

namespace cvn {

struct LensRotation {
  float rotX = 0.0f;
  float rotY = 0.0f;
  float rotZ = 0.0f;
  int32_t lensIndex = 0;
};

// frameLayout: 2 when the calibration frame holds two lenses side by side,
// 1 when it holds one lens.
struct LensParam {
  float centerX = 0.0f;
  float centerY = 0.0f;
  float radius = 0.0f;
  int32_t width = 0;
  int32_t height = 0;
  int32_t lensType = 0;
  float fov = 0.0f;
  int32_t panoWidth = 0;
  int32_t panoHeight = 0;
  int32_t frameLayout = 2;
};

// A view placed between two neighbouring lenses of a ring.
struct RigPairView {
  int32_t id = 0;
  int32_t group = 0;
  int32_t lensA = 0;
  int32_t lensB = 0;
  int32_t viewWidth = 300;
  int32_t viewHeight = 400;
  float viewAngle = 30.0f;
  std::array<float, 9> orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  uint64_t reserved0 = 0;
  uint64_t reserved1 = 0;
};

}  // namespace cvn
