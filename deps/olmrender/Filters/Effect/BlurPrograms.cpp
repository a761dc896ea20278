/*
 * Supplies the GLSL of three blur programs and turns each into a shader setup through Make. The
 * Gaussian works out its tap positions per vertex and blurs along one direction per draw, so a
 * full blur needs a draw for each axis. The two radial programs share a pass-through vertex stage
 * and a block layout, and sample either outward along the ray from the centre or around it along
 * an arc.
 */
#include "Filters/Effect/BlurPrograms.h"

namespace olmrender {
namespace blur_program {
namespace {

// Adjacent string literals join at compile time. GLSL wants the version line ahead of any code, so
// this has to come first in each source.
#define GLSL330_HEADER                                     \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// The offset is direction times texel step times spread. Direction (1, 0), step 0.001 and spread
// 2.7 give 0.0027, so the outermost taps lie 0.0108 to either side. Odd entries hold the positive
// side and even ones the negative, an order the fragment stage relies on when it pairs them.
const char* const kGaussianVertex = GLSL330_HEADER
    "uniform vec4 VSParams[2];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 taps[9];\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    vec2 o = VSParams[0].xy * VSParams[0].zw * VSParams[1].x;\n"
    "    taps[0] = texcoord0;\n"
    "    for (int i = 1; i <= 4; ++i) {\n"
    "        taps[2 * i - 1] = texcoord0 + float(i) * o;\n"
    "        taps[2 * i] = texcoord0 - float(i) * o;\n"
    "    }\n"
    "}\n";

// The centre weight plus twice the other four adds up to 1, so flat areas keep their brightness
// however often the blur is repeated. Input alpha is dropped and the result is opaque.
const char* const kGaussianFragment = GLSL330_HEADER
    "uniform sampler2D inputTexture;\n"
    "in vec2 taps[9];\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    const float w[5] = float[5](0.382928, 0.241732, 0.060598, 0.005977, 0.000229);\n"
    "    vec3 sum = texture(inputTexture, taps[0]).rgb * w[0];\n"
    "    for (int i = 1; i <= 4; ++i)\n"
    "        sum += (texture(inputTexture, taps[2 * i - 1]).rgb + texture(inputTexture, taps[2 * i]).rgb) * w[i];\n"
    "    fragColor = vec4(sum, 1.0);\n"
    "}\n";

const char* const kPassVertex = GLSL330_HEADER
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    uv = texcoord0;\n"
    "}\n";

// The offset from the centre in texels, its length (1 at the centre, where
// one sample is taken) and the sample count.
#define RADIAL_COMMON                                                   \
  "uniform vec4 FSParams[2];\n"                                         \
  "uniform sampler2D inputTexture;\n"                                   \
  "in vec2 uv;\n"                                                       \
  "layout(location = 0) out vec4 fragColor;\n"                          \
  "bool inside(vec2 p) { return all(greaterThanEqual(p, vec2(0.0))) && all(lessThanEqual(p, vec2(1.0))); }\n"

// Dividing by the texel step makes the distance count in texels, so the step length is the same in
// both directions on a non-square picture. With centre 0.5, texel step 0.01, blur size 2 and
// amount 3, a fragment at u = 0.6 averages u = 0.6, 0.62, 0.64 and 0.66. A sample beyond the
// picture is replaced by the fragment's own, which keeps the divisor n right. At the centre itself
// the guard avoids a division by zero.
const char* const kZoomFragment = GLSL330_HEADER RADIAL_COMMON
    "void main()\n"
    "{\n"
    "    vec2 c = FSParams[0].xy;\n"
    "    vec2 e = FSParams[0].zw;\n"
    "    vec2 d = (uv - c) / e;\n"
    "    float r = length(d);\n"
    "    float n = FSParams[1].y + 1.0;\n"
    "    if (r == 0.0) { r = 1.0; n = 1.0; }\n"
    "    vec2 step = d / r * e * FSParams[1].x;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (float i = 0.0; i < n; i += 1.0) {\n"
    "        vec2 p = uv + i * step;\n"
    "        sum += texture(inputTexture, inside(p) ? p : uv);\n"
    "    }\n"
    "    fragColor = sum / n;\n"
    "}\n";

// Keeps the distance in texels and turns the angle by 0.01 radians times the blur size per sample:
// size 2 and amount 10 sweep 0.2 radians in 11 samples. Unlike the zoom, samples outside the
// picture are left out and the divisor counts only those taken.
const char* const kSpinFragment = GLSL330_HEADER RADIAL_COMMON
    "void main()\n"
    "{\n"
    "    vec2 c = FSParams[0].xy;\n"
    "    vec2 e = FSParams[0].zw;\n"
    "    vec2 d = (uv - c) / e;\n"
    "    float r = length(d);\n"
    "    float n = FSParams[1].y + 1.0;\n"
    "    if (r == 0.0) { r = 1.0; n = 1.0; }\n"
    "    vec2 u = d / r;\n"
    "    float a = atan(u.y, u.x);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float counted = 0.0;\n"
    "    for (float i = 0.0; i < n; i += 1.0) {\n"
    "        float b = a + i * 0.01 * FSParams[1].x;\n"
    "        vec2 p = c + r * vec2(cos(b), sin(b)) * e;\n"
    "        if (inside(p)) { sum += texture(inputTexture, p); counted += 1.0; }\n"
    "    }\n"
    "    fragColor = counted > 0.0 ? sum / counted : vec4(0.0);\n"
    "}\n";

Kestrel::ShaderSetup Make(const char* name, const char* vertex, const char* fragment, const char* blockType,
                          uint32_t hash, Kestrel::ShaderStage::Code stage, const char* blockName) {
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex, fragment);
  Kestrel::VertexLayout layout;
  // Three floats feed a vec4 attribute; GL fills the absent w with 1.
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  // The block name must be the uniform array's name in the source, and the stage the one that
  // declares it: vertex for the Gaussian, fragment for the radial blurs.
  setup.AddUniformBlock(blockName, blockType, hash, kBlockBytes, stage, 0);
  setup.AddTexture("inputTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace

Kestrel::ShaderSetup GaussianProgram() {
  return Make("GaussianProgram", kGaussianVertex, kGaussianFragment, "_31", kGaussianHash, Kestrel::ShaderStage::VS,
              "VSParams");
}

Kestrel::ShaderSetup RadialBlurProgram0() {
  return Make("RadialBlurProgram0", kPassVertex, kZoomFragment, "_232", kRadialHash, Kestrel::ShaderStage::FS,
              "FSParams");
}

// Shares the hash and layout of the zoom program, so the same parameters can be uploaded to
// either.
Kestrel::ShaderSetup RadialBlurProgram1() {
  return Make("RadialBlurProgram1", kPassVertex, kSpinFragment, "_249", kRadialHash, Kestrel::ShaderStage::FS,
              "FSParams");
}

}  // namespace blur_program
}  // namespace olmrender
