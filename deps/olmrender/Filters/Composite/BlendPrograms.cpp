/*
 * Holds the GLSL bodies of three two-picture blends and hands each to a builder with its uniform
 * block and samplers. The samplers are named in the order of the texture slots the filters fill,
 * so a change of order here needs the same change there.
 */
#include "Filters/Composite/BlendPrograms.h"

namespace olmrender {
namespace blend_program {

namespace {

using filter_program::ProgramBuilder;

const char* const kAlphaBlendMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    vec4 b = texture(inputBackgroundTexture, texcoord);\n"
    "    fragColor = mix(b, c, FSParams[0].x);\n"
    "}\n";

// Only the mask's v is reversed: a fragment at v 0.9 reads the mask at 0.1 but both pictures at
// 0.9.
const char* const kAlphaMaskBlendMain =
    "void main()\n"
    "{\n"
    "    float a = texture(inputMaskTexture, vec2(texcoord.x, 1.0 - texcoord.y)).a;\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    vec4 b = texture(inputBackgroundTexture, texcoord);\n"
    "    fragColor = mix(b, c, a);\n"
    "}\n";

// The watermark's v runs from its rectangle's top edge down.
const char* const kWatermarkMain =
    "void main()\n"
    "{\n"
    "    vec2 p = texcoord;\n"
    "    vec4 content = FSParams[0];\n"
    "    vec4 colour = FSParams[2];\n"
    "    if (p.x >= content.x && p.x <= content.z && p.y >= content.y && p.y <= content.w)\n"
    "        colour = texture(inputTexture, (p - 0.5) / (content.zw - content.xy) + 0.5);\n"
    "    vec4 mark = FSParams[1];\n"
    "    if (FSParams[3].x == 1.0 || p.x < mark.x || p.x > mark.z || p.y < mark.y || p.y > mark.w) {\n"
    "        fragColor = colour;\n"
    "        return;\n"
    "    }\n"
    "    vec4 w = texture(inputWatermarkTexture,\n"
    "                     vec2((p.x - mark.x) / (mark.z - mark.x), (mark.w - p.y) / (mark.w - mark.y)));\n"
    "    fragColor = vec4(mix(colour.rgb, w.rgb, w.a), colour.a);\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup AlphaBlendProgram() {
  return ProgramBuilder("AlphaBlendProgram", kAlphaBlendMain)
      .FragmentBlock(kAlphaBlendParams)
      .Sampler("inputTexture")
      .Sampler("inputBackgroundTexture")
      .Build();
}

Kestrel::ShaderSetup AlphaMaskBlendProgram() {
  return ProgramBuilder("AlphaMaskBlendProgram", kAlphaMaskBlendMain)
      .Sampler("inputMaskTexture")
      .Sampler("inputTexture")
      .Sampler("inputBackgroundTexture")
      .Build();
}

// The picture is scaled about 0.5, so the content rectangle has to be centred there: with 0.25 to
// 0.75, u 0.25 reads the input at 0 and u 0.75 at 1.
Kestrel::ShaderSetup WatermarkProgram() {
  return ProgramBuilder("WatermarkProgram", kWatermarkMain)
      .FragmentBlock(kWatermarkParams)
      .Sampler("inputTexture")
      .Sampler("inputWatermarkTexture")
      .Build();
}

}  // namespace blend_program
}  // namespace olmrender
