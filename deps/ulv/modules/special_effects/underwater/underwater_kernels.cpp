/*
 * Embeds two compiled compute kernels as constant word arrays, one for each byte order, and
 * returns the one that matches the frame's format.
 */
#include "underwater/underwater_kernels.h"

namespace ulv {
namespace underwater_kernels {

namespace {

constexpr uint32_t kBgraWords[] =
#include "underwater_remove_water_then_lut_bgra.comp.inc"
    ;
constexpr uint32_t kRgbaWords[] =
#include "underwater_remove_water_then_lut_rgba.comp.inc"
    ;

}  // namespace

SpirV RemoveWaterThenLut(bool rgba_frame) {
  return rgba_frame ? effects_vk::Words(kRgbaWords) : effects_vk::Words(kBgraWords);
}

}  // namespace underwater_kernels
}  // namespace ulv
