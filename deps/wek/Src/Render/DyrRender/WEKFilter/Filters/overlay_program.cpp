/*
 * Builds the shader setups of two overlay programs from GLSL kept as strings. The plain one mixes
 * two textures over the whole output. The other first takes a base from the content rectangle or
 * the fill colour, then mixes the overlay in where its rectangle covers the pixel. Both keep the
 * alpha of what lies below.
 */
#include "Render/DyrRender/WEKFilter/Filters/overlay_program.h"

#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

namespace {

using olmrender::filter_program::Block;
using olmrender::filter_program::ProgramBuilder;

const char* const kOverlayMain =
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    vec4 o = texture(inputOverlayTexture, vec2(texcoord.x, 1.0 - texcoord.y));\n"
    "    fragColor = vec4(mix(c.rgb, o.rgb, o.a), c.a);\n"
    "}\n";

// Content is scaled about 0.5, so a centred rectangle shows the whole picture: with x from 0.25 to
// 0.75, x = 0.25 reads (0.25 - 0.5) / 0.5 + 0.5 = 0.
const char* const kOverlayProMain =
    "void main()\n"
    "{\n"
    "    float x = texcoord.x, y = texcoord.y;\n"
    "    vec4 content = FSParams[0];\n"
    "    vec4 base = FSParams[2];\n"
    "    if (x >= content.x && x <= content.z && y >= content.y && y <= content.w)\n"
    "        base = texture(inputTexture, (texcoord - 0.5) / (content.zw - content.xy) + 0.5);\n"
    "    vec4 r = FSParams[1];\n"
    "    if (x < r.x || x > r.z || y < r.y || y > r.w) {\n"
    "        fragColor = base;\n"
    "        return;\n"
    "    }\n"
    "    vec4 o = texture(inputOverlayTexture, vec2((x - r.x) / (r.z - r.x), (r.w - y) / (r.w - r.y)));\n"
    "    fragColor = vec4(mix(base.rgb, o.rgb, o.a), base.a);\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup WEKOverlayProgram::Setup() {
  return ProgramBuilder("WEKOverlayProgram", kOverlayMain).Sampler("inputTexture").Sampler("inputOverlayTexture").Build();
}

Kestrel::ShaderSetup WEKOverlayProgramPro::Setup() {
  // The shader reads FSParams[0] to [2], three vec4 of 16 bytes, hence the 48 of kFSParamsBytes;
  // change them together.
  return ProgramBuilder("WEKOverlayProgramPro", kOverlayProMain)
      .FragmentBlock(Block{"FSParams", "_12", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Sampler("inputOverlayTexture")
      .Build();
}

}  // namespace frender
}  // namespace wek
