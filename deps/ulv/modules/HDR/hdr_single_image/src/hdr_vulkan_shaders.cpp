// The HDR compute shaders, compiled to SPIR-V at build time.
#include "hdr_single_image/hdr_vulkan_support.h"

namespace ulv {
namespace hdr_vk {

namespace {

constexpr uint32_t kEnhanceV1[] =
#include "hdr_enhance_v1.comp.inc"
    ;
constexpr uint32_t kEnhanceV2[] =
#include "hdr_enhance_v2.comp.inc"
    ;
constexpr uint32_t kConvert[] =
#include "hdr_convert.comp.inc"
    ;
constexpr uint32_t kConvertSkin[] =
#include "hdr_convert_skin.comp.inc"
    ;

template <size_t N>
SpirV Words(const uint32_t (&code)[N]) {
  return SpirV{code, static_cast<uint32_t>(N)};
}

}  // namespace

SpirV EnhanceShader(int32_t version) { return version == 1 ? Words(kEnhanceV1) : Words(kEnhanceV2); }

SpirV ConvertShader(bool skin) { return skin ? Words(kConvertSkin) : Words(kConvert); }

}  // namespace hdr_vk
}  // namespace ulv
