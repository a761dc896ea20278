/*
 * Builds the grey, origin, copy and beautify programs, each sampling a single input. OriginProgram
 * is the one with a uniform block; the others have their numbers written into the text. The five
 * beautify levels share one main and differ in four constants placed ahead of it, so each level is
 * a separate program with its own name.
 */
#include "Filters/ColorAdjustment/ToneProgram.h"

#include <string>

#include "llog/llog.h"

namespace olmrender {
namespace tone_program {

namespace {

using filter_program::ProgramBuilder;

// The weights add up to 1, so white stays white and greys keep their value.
const char* const kGrayScaleMain =
    "void main()\n"
    "{\n"
    "    float l = dot(texture(inputTexture, texcoord).rgb, vec3(0.2125, 0.7154, 0.0721));\n"
    "    fragColor = vec4(l, l, l, 1.0);\n"
    "}\n";

// Alpha is replaced after sampling, so colour is the same either way and is not multiplied by the
// new alpha.
const char* const kOriginMain =
    "void main()\n"
    "{\n"
    "    fragColor = texture(inputTexture, texcoord);\n"
    "    if (FSParams[0].x > 0.0) fragColor.a = FSParams[0].y;\n"
    "}\n";

const char* const kColorPlusMain =
    "void main()\n"
    "{\n"
    "    fragColor = texture(inputTexture, vec2(texcoord.x, 1.0 * texcoord.y + 0.0));\n"
    "}\n";

// P, G, K1 and K2 come before it: the powers of the hue and of the
// brightened colour, the soft-light and the saturation weights. A power of
// a negative base (a dark pixel whose green lies above the blur) is taken
// as 0.
const char* const kBeautifyMain =
    "const vec2 kStep = vec2(2.0 / 720.0, 2.0 / 1280.0);\n"
    "const vec2 kOuter[12] = vec2[12](vec2(0.0, -10.0), vec2(5.0, -8.0), vec2(8.0, -5.0), vec2(10.0, 0.0),\n"
    "    vec2(8.0, 5.0), vec2(5.0, 8.0), vec2(0.0, 10.0), vec2(-5.0, 8.0), vec2(-8.0, 5.0), vec2(-10.0, 0.0),\n"
    "    vec2(-8.0, -5.0), vec2(-5.0, -8.0));\n"
    "const vec2 kInner[8] = vec2[8](vec2(0.0, -6.0), vec2(-4.0, -4.0), vec2(-6.0, 0.0), vec2(-4.0, 4.0),\n"
    "    vec2(0.0, 6.0), vec2(4.0, 4.0), vec2(6.0, 0.0), vec2(4.0, -4.0));\n"
    "float green(vec2 offset) { return texture(inputTexture, texcoord + offset * kStep).g; }\n"
    "void main()\n"
    "{\n"
    "    vec3 c = texture(inputTexture, texcoord).rgb;\n"
    "    float sum = 22.0 * c.g;\n"
    "    for (int i = 0; i < 12; ++i) sum += green(kOuter[i]);\n"
    "    for (int i = 0; i < 8; ++i) sum += 2.0 * green(kInner[i]);\n"
    "    float dis = c.g - sum / 50.0 + 0.5;\n"
    "    for (int i = 0; i < 5; ++i)\n"
    "        dis = dis <= 0.5 ? 2.0 * dis * dis : 1.0 - 2.0 * (1.0 - dis) * (1.0 - dis);\n"
    "    vec3 s = c * 1.03 - dis * (1.03 - 1.0);\n"
    "    float hue = dot(s, vec3(0.299, 0.587, 0.114));\n"
    "    float h = pow(max(hue, 0.0), P);\n"
    "    float a = 1.0 + h * 0.1;\n"
    "    s = c * a - dis * (a - 1.0);\n"
    "    s = clamp(pow(max(s, vec3(0.0)), vec3(G)), 0.0, 1.0);\n"
    "    vec3 lvse = 1.0 - (1.0 - s) * (1.0 - c);\n"
    "    vec3 bianliang = max(s, c);\n"
    "    vec3 rouguang = 2.0 * c * s + c * c - 2.0 * c * c * s;\n"
    "    vec3 o = mix(c, lvse, h);\n"
    "    o = mix(o, bianliang, h);\n"
    "    o = mix(o, rouguang, K1);\n"
    "    vec3 t = vec3(1.1102 * o.r - 0.0598 * o.g - 0.061 * o.b, -0.0774 * o.r + 1.0826 * o.g - 0.1186 * o.b,\n"
    "                  -0.0228 * o.r - 0.0228 * o.g + 1.1772 * o.b);\n"
    "    fragColor = vec4(mix(o, t, K2), 1.0);\n"
    "}\n";

// The constants must define P, G, K1 and K2, since the shared main reads all four and declares
// none.
struct BeautifyLevel {
  const char* name;
  const char* constants;
};

// Indexed by level - 1, so the order matters. P and G fall as the level rises because a smaller
// power lifts values between 0 and 1: 0.5 stays 0.5 at G = 1 and becomes about 0.65 at G = 0.63.
// K1 and K2 are mix weights and grow instead.
const BeautifyLevel kLevels[5] = {
    {"BeautifyLevel1Program", "const float P = 1.0; const float G = 1.0; const float K1 = 0.15; const float K2 = 0.15;\n"},
    {"BeautifyLevel2Program", "const float P = 0.8; const float G = 0.9; const float K1 = 0.2; const float K2 = 0.2;\n"},
    {"BeautifyLevel3Program", "const float P = 0.6; const float G = 0.8; const float K1 = 0.25; const float K2 = 0.25;\n"},
    {"BeautifyLevel4Program", "const float P = 0.4; const float G = 0.7; const float K1 = 0.38; const float K2 = 0.3;\n"},
    {"BeautifyLevel5Program", "const float P = 0.33; const float G = 0.63; const float K1 = 0.4; const float K2 = 0.35;\n"},
};

}  // namespace

Kestrel::ShaderSetup GrayScaleProgram() {
  return ProgramBuilder("GrayScaleProgram", kGrayScaleMain).Sampler("inputTexture").Build();
}

Kestrel::ShaderSetup OriginProgram() {
  return ProgramBuilder("OriginProgram", kOriginMain).FragmentBlock(kOriginParams).Sampler("inputTexture").Build();
}

Kestrel::ShaderSetup ColorPlusProgram() {
  return ProgramBuilder("ColorPlusProgram", kColorPlusMain).Sampler("inputTexture").Build();
}

// The blur weights are 22 + 12 + 8 x 2 = 50, so a flat area gives dis = 0.5, which the five
// contrast rounds leave alone. A green 0.1 above its blur starts at 0.6 and ends near 1. With c =
// 0.5 and a = 1.05, c x a - dis x (a - 1) gives 0.5 on the flat area, about 0.475 for the brighter
// pixel and about 0.525 for an equally darker one.
Kestrel::ShaderSetup BeautifyProgram(int level) {
  // Checked before the lookup, as a level outside 1 to 5 would index past the table.
  CHECK(level >= 1 && level <= 5) << "beautify level " << level;
  const BeautifyLevel& l = kLevels[level - 1];
  // The constants precede the main because GLSL needs them declared before use.
  return ProgramBuilder(l.name, std::string(l.constants) + kBeautifyMain).Sampler("inputTexture").Build();
}

}  // namespace tone_program
}  // namespace olmrender
