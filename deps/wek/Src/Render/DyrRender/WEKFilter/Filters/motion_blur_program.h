// The program of the motion-blur filter: a sub-frame mixed into the
// accumulated frame by the ratio in FSParams[0].x.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"
#include "Render/DyrRender/WEKFilter/Filters/export_block_hash.h"

namespace wek {
namespace frender {

struct WEKMotionBlurProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
