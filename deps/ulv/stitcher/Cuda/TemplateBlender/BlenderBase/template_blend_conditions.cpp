/*
 * Tests the blender's settings one after another and returns the text for the first the kernel
 * cannot draw.
 */
#include "Cuda/TemplateBlender/BlenderBase/template_blend_conditions.h"

namespace cvn::stitcher {

const char* cudaTemplateBlendRefusal(const TemplateBlenderBase& b) {
  if (b.projectionType_ != 0) return "ulv: the CUDA template blend draws only the equirectangular projection";
  if (b.blendType_ != 0) return "ulv: the CUDA template blend draws only blend mode 0";
  if (b.colorAdjustEnabled_) return "ulv: the CUDA template blend has no colour adjustment";
  // The empty test guards the index; type 27 is refused only together with BGR_CPU.
  if (!b.lensTypes_.empty() && b.lensTypes_[0] == 27 && b.blenderType_ == BGR_CPU) {
    return "ulv: the CUDA template blend has no lens gain maps";
  }
  return nullptr;
}

}  // namespace cvn::stitcher
