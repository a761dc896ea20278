// The programs of the overlay filter: an RGBA picture over the frame.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"
#include "Render/DyrRender/WEKFilter/Filters/export_block_hash.h"

namespace wek {
namespace frender {

// The overlay ("inputOverlayTexture", read with v reversed) over the frame
// ("inputTexture") by its alpha; the frame's alpha stays. No block.
struct WEKOverlayProgram {
  static Kestrel::ShaderSetup Setup();
};

// The frame fitted into the content rectangle [0] (min u, min v, max u,
// max v) over the colour [2], the overlay over its rectangle [1] (left,
// bottom, right, top), read from its top edge down.
struct WEKOverlayProgramPro {
  static constexpr int32_t kFSParamsBytes = 48;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
