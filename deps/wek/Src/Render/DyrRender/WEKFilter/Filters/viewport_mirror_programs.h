// The programs of the viewport and mirror filters: each declares its
// "FSParams" block (and the sky mirror its "VSParam" matrix) and its
// samplers in slot order.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"
#include "Render/DyrRender/WEKFilter/Filters/export_block_hash.h"

namespace wek {
namespace frender {

struct WEKCircleViewPortProgram {
  static constexpr int32_t kFSParamsBytes = 32;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

struct WEKMultiViewProgram {
  static constexpr int32_t kFSParamsBytes = 80;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

struct WEKDoubleWatchProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

struct WEKSkyMirrorProgram {
  static constexpr int32_t kVSParamBytes = 64;
  static constexpr uint32_t kVSParamHash = ExportBlockHash(kVSParamBytes);
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

struct WEKSkyMirrorCropProgram {
  static constexpr int32_t kFSParamsBytes = 16;
  static constexpr uint32_t kFSParamsHash = ExportBlockHash(kFSParamsBytes);
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
