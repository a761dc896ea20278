/*
 * Holds the fragment shader bodies of the export programs and pairs each with its uniform block
 * and samplers. A body reads its settings by position from the vec4 array FSParams, so the code
 * that fills a block must keep to the same order. The Setup methods hand body, block and sampler
 * names to ProgramBuilder, which returns the finished shader setup.
 */
#include "Render/DyrRender/WEKFilter/Filters/export_programs.h"

#include <string>

#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

namespace {

using olmrender::filter_program::Block;
using olmrender::filter_program::ProgramBuilder;

const char* const kImageBlendMain =
    "float param(int i) { return FSParams[i / 4][i % 4]; }\n"
    "vec3 layer(sampler2D image, int k, vec3 c)\n"
    "{\n"
    "    int f = 6 * k;\n"
    "    float left = param(f + 1), top = param(f + 2), right = param(f + 3), bottom = param(f + 4);\n"
    "    float x = texcoord.x, y = texcoord.y;\n"
    "    if (param(f) != 1.0 || x < left || x > right || y < bottom || y > top) return c;\n"
    "    vec2 p = vec2((x - left) / (right - left), (top - y) / (top - bottom));\n"
    "    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) return c;\n"
    "    return clamp(c + texture(image, p).rgb * param(f + 5), 0.0, 1.0);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 c = texture(inputTexture, texcoord);\n"
    "    c.rgb = layer(inputFlashBodyOnTexture, 0, c.rgb);\n"
    "    c.rgb = layer(inputFlashBodyBehindTexture, 1, c.rgb);\n"
    "    c.rgb = layer(inputFlashBackgroudTexture, 2, c.rgb);\n"
    "    fragColor = c;\n"
    "}\n";

// The colour table is read at the colour itself, as its sampler filters.
const char* const kColorPlusLutMain =
    "void main()\n"
    "{\n"
    "    vec4 o = texture(inputTexture, texcoord);\n"
    "    vec4 l = texture(lutTexture, o.rgb);\n"
    "    float k = FSParams[0].x;\n"
    "    fragColor = vec4(l.rgb, o.a) * k + o * (1.0 - k);\n"
    "}\n";

// Marks on an equirectangular picture the area that a view covers. Each pixel becomes a point on
// the unit sphere, the centre giving (0, 0, -1), and passes through two matrices stored by columns
// in FSParams[1..4] and [5..8]. Points outside the depth or frame range keep the input colour.
// Inside, a border of width FSParams[0].y is solid mark colour, and the rest mixes mark and
// picture, where FSParams[0].x = 1 leaves the picture as it is.
const char* const kPlaneMapSphereMain =
    "void main()\n"
    "{\n"
    "    const float pi = 3.1415927410125732;\n"
    "    const vec4 mark = vec4(1.0, 0.9179229736328125, 0.18823529779911041, 1.0);\n"
    "    float theta = 2.0 * pi * texcoord.x;\n"
    "    float phi = pi * (1.0 - texcoord.y);\n"
    "    vec4 p = vec4(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta), 1.0);\n"
    "    vec4 v = mat4(FSParams[1], FSParams[2], FSParams[3], FSParams[4]) * p;\n"
    "    vec4 c = mat4(FSParams[5], FSParams[6], FSParams[7], FSParams[8]) * v;\n"
    "    vec3 n = c.xyz / c.w;\n"
    "    vec4 b = texture(inputTexture, texcoord);\n"
    "    fragColor = b;\n"
    "    if (n.z < 0.0 || n.z > 1.0) return;\n"
    "    vec2 d = vec2(0.5 * (n.x + 1.0), 0.5 * (1.0 - n.y));\n"
    "    if (d.x < 0.0 || d.x > 1.0 || d.y < 0.0 || d.y > 1.0) return;\n"
    "    float r = FSParams[0].y;\n"
    "    if (d.x >= r && d.x <= 1.0 - r && d.y >= r && d.y <= 1.0 - r)\n"
    "        fragColor = vec4(mix(mark.rgb, b.rgb, FSParams[0].x), b.a);\n"
    "    else\n"
    "        fragColor = mark;\n"
    "}\n";

const char* const kBasicMain = "void main() { fragColor = texture(inputTexture, texcoord); }\n";

// The sign term is 0 inside the clamp range and moves the sample one width
// to the left beyond its right bound, to the right before its left bound.
const char* const kAlgoPaddingMain =
    "void main()\n"
    "{\n"
    "    vec4 p = FSParams[0];\n"
    "    float x = texcoord.x;\n"
    "    float s = p.z > 1.0 ? (1.0 + p.x) * x + sign(clamp(x, 0.0, 1.0 - p.y) - x)\n"
    "                        : (1.0 + 2.0 * p.x) * x - p.x + sign(clamp(x, p.y, 1.0 - p.y) - x);\n"
    "    fragColor = texture(inputTexture, vec2(s, texcoord.y));\n"
    "}\n";

// Undoes a padding by fading the right strip of width p.y into the left edge. With p.x = p.y =
// 0.1, x = 0.05 mixes samples at 0.045 and 0.95 half and half. Output x = 1 samples 0.9, just
// where x = 0 starts, so the two ends join. A p.z of 1 or less passes the picture through.
const char* const kColorPlusLutFilterMain =
    "void main()\n"
    "{\n"
    "    vec4 p = FSParams[0];\n"
    "    float x = texcoord.x, y = texcoord.y;\n"
    "    if (p.z <= 1.0) {\n"
    "        fragColor = texture(inputTexture, texcoord);\n"
    "        return;\n"
    "    }\n"
    "    vec4 c1 = texture(inputTexture, vec2(x * (1.0 - p.y), y));\n"
    "    if (x > p.x) {\n"
    "        fragColor = c1;\n"
    "        return;\n"
    "    }\n"
    "    vec4 c2 = texture(inputTexture, vec2(x * p.y / p.x + (1.0 - p.y), y));\n"
    "    fragColor = vec4(mix(c2.rgb, c1.rgb, x / p.x), 1.0);\n"
    "}\n";

}  // namespace

// The body declares no uniforms itself, so the block and sampler names given here must be the ones
// it uses.
Kestrel::ShaderSetup WEKImageBlendProgram::Setup() {
  return ProgramBuilder("WEKImageBlendProgram", kImageBlendMain)
      .FragmentBlock(Block{"FSParams", "_25", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Sampler("inputFlashBodyOnTexture")
      .Sampler("inputFlashBodyBehindTexture")
      .Sampler("inputFlashBackgroudTexture")
      .Build();
}

// The table is looked up with a three-part colour, so its sampler has to be a 3D texture.
Kestrel::ShaderSetup WEKColorPlusLutProgram::Setup() {
  return ProgramBuilder("WEKColorPlusLutProgram", kColorPlusLutMain)
      .FragmentBlock(Block{"FSParams", "_36", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Sampler("lutTexture", Kestrel::TextureType::Texture3D)
      .Build();
}

Kestrel::ShaderSetup WEKPlaneMapSphereProgram::Setup() {
  return ProgramBuilder("WEKPlaneMapSphereProgram", kPlaneMapSphereMain)
      .FragmentBlock(Block{"FSParams", "_51", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

Kestrel::ShaderSetup WEKBasicProgram::Setup() {
  return ProgramBuilder("WEKBasicProgram", kBasicMain).Sampler("inputTexture").Build();
}

// The padding wraps around. With p.z = 1, p.x = 0.125 and p.y = 0.1, x = 0.04 gives 1.25 * 0.04 -
// 0.125 + 1 = 0.925, so the left margin shows the right end of the picture. With p.z above 1 only
// the right side is padded.
Kestrel::ShaderSetup WEKAlgoPaddingFilterProgram::Setup() {
  return ProgramBuilder("WEKAlgoPaddingFilterProgram", kAlgoPaddingMain)
      .FragmentBlock(Block{"FSParams", "_19", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

Kestrel::ShaderSetup WEKColorPlusLutFilterProgram::Setup() {
  return ProgramBuilder("WEKColorPlusLutFilterProgram", kColorPlusLutFilterMain)
      .FragmentBlock(Block{"FSParams", "_9", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

}  // namespace frender
}  // namespace wek
