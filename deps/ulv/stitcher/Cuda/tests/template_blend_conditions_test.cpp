// The set-ups the CUDA template blend draws; the others are refused, not
// answered with an untouched output.
#include <gtest/gtest.h>

#include "Cuda/TemplateBlender/BlenderBase/template_blend_conditions.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"

namespace cvn::stitcher {
namespace {

// A refusal is a non-null pointer, null meaning the set-up is accepted. It is judged from the
// settings alone: init is not called here.
TEST(CudaTemplateBlendConditions, OnlyThePlainEquirectangularBlend) {
  struct Case {
    const char* name;
    int projection, blendMode;
    bool colourAdjust;
    int lensType, blenderType;
    bool refused;
  };
  // The first row is the accepted base, and the next three each change one setting of it. The last
  // two share lens type 27 and differ only in the blender type, so the lens type alone does not
  // decide.
  const Case cases[] = {
      {"plain NV12 blend", 0, 0, false, 21, NV12_CUDA, false},
      {"cube projection", 1, 0, false, 21, NV12_CUDA, true},
      {"another blend mode", 0, 7, false, 21, NV12_CUDA, true},
      {"colour adjustment", 0, 0, true, 21, NV12_CUDA, true},
      {"lens gain maps of lens type 27", 0, 0, false, 27, BGR_CPU, true},
      {"lens type 27 on another format", 0, 0, false, 27, BGR_CUDA, false},
  };
  for (const Case& c : cases) {
    // A new blender per case keeps one row's settings from reaching the next.
    TemplateBlenderImpl b;
    b.setProjectionType(c.projection);
    b.setBlendType(c.blendMode);
    b.colorAdjustEnabled_ = c.colourAdjust;
    b.lensTypes_ = {c.lensType, c.lensType};
    b.setBlenderType(c.blenderType);
    EXPECT_EQ(cudaTemplateBlendRefusal(b) != nullptr, c.refused) << c.name;
  }
}

}  // namespace
}  // namespace cvn::stitcher
