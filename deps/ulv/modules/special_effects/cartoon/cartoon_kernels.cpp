/*
 * Embeds the SPIR-V of the cartoon compute kernels as constant word arrays and wraps each array
 * with effects_vk::Words for use outside. Each generated include stands where an initialiser is
 * expected, so its text must form one.
 */
#include "cartoon/cartoon_kernels.h"

namespace ulv {
namespace cartoon_kernels {

namespace {

constexpr uint32_t kHorizontalBlurWords[] =
#include "cartoon_horizontal_blur.comp.inc"
    ;
constexpr uint32_t kVerticalBlurWords[] =
#include "cartoon_vertical_blur.comp.inc"
    ;
constexpr uint32_t kEigenvectorWords[] =
#include "cartoon_eigenvector.comp.inc"
    ;
constexpr uint32_t kFlowSmoothingWords[] =
#include "cartoon_flow_smoothing.comp.inc"
    ;
constexpr uint32_t kTailSmoothingWords[] =
#include "cartoon_tail_smoothing.comp.inc"
    ;

}  // namespace

using effects_vk::Words;

// The constexpr arrays are constant-initialised, so they are filled before any Words call runs.
const SpirV kHorizontalBlur = Words(kHorizontalBlurWords);
const SpirV kVerticalBlur = Words(kVerticalBlurWords);
const SpirV kEigenvector = Words(kEigenvectorWords);
const SpirV kFlowSmoothing = Words(kFlowSmoothingWords);
const SpirV kTailSmoothing = Words(kTailSmoothingWords);

}  // namespace cartoon_kernels
}  // namespace ulv
