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

// A rectangle of a cube face.
struct MapRegion {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// frameLayout: 2 when the calibration frame holds two lenses side by side,
// 1 when it holds one lens. The map members return new arrays of (x, y)
// pairs in calibration pixels that the caller frees with delete[]; N, when
// given, is a further 3 x 3 turn (nine floats, row-major).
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

  float* createCubeFaceMap(const LensRotation& rotation, int s, float extraRotZ, const float* N,
                           int face) const;
  float* createCubeFaceRegionMap(const LensRotation& rotation, int s, MapRegion region,
                                 float extraRotZ, const float* N, int face) const;
  // Positions in an imgW x imgH source; normalise 1 divides by its size.
  float* createCubeFaceImageMap(const LensRotation& rotation, int imgW, int imgH, int s, int face,
                                int normalise) const;
  float* createCubeFaceImageMap(const LensRotation& rotation, int imgW, int imgH, int s, int face,
                                const float* N, int normalise) const;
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
