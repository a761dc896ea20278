// The program of the transition merge filter: the in image, the out image
// and an optional mask ("FSParams", 17 vec4).
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"

namespace wek {
namespace frender {

struct WEKLottieProgram {
  static constexpr uint32_t kFSParamsHash = 0x4c4f5446u;
  static constexpr int32_t kFSParamsBytes = 272;
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
