#include "Render/DyrRender/WEKFilter/Filters/motion_blur_program.h"

#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

namespace {

// Exactly 1 shows the sub-frame, exactly 0 the background; in between the
// colour is mixed and the alpha is the sub-frame's.
const char* const kMotionBlurMain =
    "void main() {\n"
    "  float r = FSParams[0].x;\n"
    "  if (r == 1.0) { fragColor = texture(inputTexture, texcoord); return; }\n"
    "  if (r == 0.0) { fragColor = texture(inputBackgroundTexture, texcoord); return; }\n"
    "  vec4 c = texture(inputTexture, texcoord);\n"
    "  vec4 b = texture(inputBackgroundTexture, texcoord);\n"
    "  fragColor = vec4(mix(b.rgb, c.rgb, r), c.a);\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup WEKMotionBlurProgram::Setup() {
  return olmrender::filter_program::ProgramBuilder("WEKMotionBlurProgram", kMotionBlurMain)
      .FragmentBlock({"FSParams", "_9", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Sampler("inputBackgroundTexture")
      .Build();
}

}  // namespace frender
}  // namespace wek
