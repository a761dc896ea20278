// The program of the motion-blur filter: a sub-frame mixed into the
// accumulated frame by the ratio in FSParams[0].x.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"

namespace wek {
namespace frender {

struct WEKMotionBlurProgram {
  static constexpr uint32_t kFSParamsHash = 0x4d42464bu;
  static constexpr int32_t kFSParamsBytes = 16;
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
