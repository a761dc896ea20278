// The programs of the viewport and mirror filters: each declares its
// "FSParams" block (and the sky mirror its "VSParam" matrix) and its
// samplers in slot order.
#pragma once

#include <cstdint>

#include "Gfx/Setup/ShaderSetup.h"

namespace wek {
namespace frender {

struct WEKCircleViewPortProgram {
  static constexpr uint32_t kFSParamsHash = 0x43565046u;
  static constexpr int32_t kFSParamsBytes = 32;
  static Kestrel::ShaderSetup Setup();
};

struct WEKMultiViewProgram {
  static constexpr uint32_t kFSParamsHash = 0x4d565046u;
  static constexpr int32_t kFSParamsBytes = 80;
  static Kestrel::ShaderSetup Setup();
};

struct WEKDoubleWatchProgram {
  static constexpr uint32_t kFSParamsHash = 0x44575046u;
  static constexpr int32_t kFSParamsBytes = 16;
  static Kestrel::ShaderSetup Setup();
};

struct WEKSkyMirrorProgram {
  static constexpr uint32_t kVSParamHash = 0x534d5056u;
  static constexpr int32_t kVSParamBytes = 64;
  static constexpr uint32_t kFSParamsHash = 0x534d5046u;
  static constexpr int32_t kFSParamsBytes = 16;
  static Kestrel::ShaderSetup Setup();
};

struct WEKSkyMirrorCropProgram {
  static constexpr uint32_t kFSParamsHash = 0x534d4346u;
  static constexpr int32_t kFSParamsBytes = 16;
  static Kestrel::ShaderSetup Setup();
};

}  // namespace frender
}  // namespace wek
