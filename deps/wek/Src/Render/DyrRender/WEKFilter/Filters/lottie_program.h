// The program of the transition merge filter: the in image, the out image
// and an optional mask ("FSParams", 17 vec4).
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"
#include "Render/DyrRender/WEKFilter/Filters/export_block_hash.h"

namespace wek {
namespace frender {

struct WEKLottieProgram {
  static constexpr int32_t kFSParamsBytes = 272;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
