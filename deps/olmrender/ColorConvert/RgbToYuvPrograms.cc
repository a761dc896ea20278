/*
 * Holds the GLSL of the luma and chroma packing passes and describes it to the engine. In both,
 * the vertex shader turns pixel offsets into texture coordinates, and the fragment shader samples
 * there and applies one matrix row per output component. Make joins a source pair with its
 * program's block descriptions, so the array sizes in the GLSL, the byte sizes in the header and
 * the float arrays uploaded by the converter have to change together.
 */
#include "ColorConvert/RgbToYuvPrograms.h"


namespace olmrender {

namespace {

// Each directive needs its own newline, and the version line must come first in the source. The
// guard keeps a driver without the extension from failing on the require.
#define GLSL330_HEADER                                     \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// The first four vec4 are the matrix columns, which leaves VSParam[4] and [5] to the individual
// shader. Six vec4 are the 96 bytes declared for either vertex block.
#define VERTEX_HEAD                                        \
  GLSL330_HEADER                                           \
  "uniform vec4 VSParam[6];\n"                             \
  "layout(location = 0) in vec4 position;\n"               \
  "layout(location = 2) in vec2 texcoord0;\n"              \
  "mat4 positionMatrix()\n"                                \
  "{\n"                                                    \
  "    return mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]);\n" \
  "}\n"

// Four luma samples at the horizontal offsets (pixels) of VSParam[5].
const char* const kLumaVertex = VERTEX_HEAD
    "out vec2 at0;\n"
    "out vec2 at1;\n"
    "out vec2 at2;\n"
    "out vec2 at3;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = positionMatrix() * position;\n"
    "    vec4 o = VSParam[5] / VSParam[4].x;\n"
    "    at0 = texcoord0 + vec2(o.x, 0.0);\n"
    "    at1 = texcoord0 + vec2(o.y, 0.0);\n"
    "    at2 = texcoord0 + vec2(o.z, 0.0);\n"
    "    at3 = texcoord0 + vec2(o.w, 0.0);\n"
    "}\n";

// Red, green, blue and alpha hold four neighbouring luma samples from left to right. Alpha is
// picture data here, so blending in this pass would corrupt the image.
const char* const kLumaFragment = GLSL330_HEADER
    "uniform vec4 FSParam[1];\n"
    "uniform sampler2D tex;\n"
    "in vec2 at0;\n"
    "in vec2 at1;\n"
    "in vec2 at2;\n"
    "in vec2 at3;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "float luma(vec2 at)\n"
    "{\n"
    "    return dot(FSParam[0].xyz, texture(tex, at).rgb) + FSParam[0].w;\n"
    "}\n"
    "void main() { fragColor = vec4(luma(at0), luma(at1), luma(at2), luma(at3)); }\n";

// Two chroma samples at the offsets (pixels) (dx0, dy0) and (dx1, dy1).
const char* const kChromaVertex = VERTEX_HEAD
    "out vec2 at0;\n"
    "out vec2 at1;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = positionMatrix() * position;\n"
    "    vec2 size = VSParam[4].xy;\n"
    "    at0 = texcoord0 + VSParam[4].zw / size;\n"
    "    at1 = texcoord0 + VSParam[5].xy / size;\n"
    "}\n";

// The texel is (U0, V0, U1, V1). The swap runs only when FSParam[2].x is exactly 1.0 and exchanges
// the first and third components, giving (U1, V0, U0, V1); V0 and V1 keep their places.
const char* const kChromaFragment = GLSL330_HEADER
    "uniform vec4 FSParam[3];\n"
    "uniform sampler2D tex;\n"
    "in vec2 at0;\n"
    "in vec2 at1;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "vec2 uvPair(vec2 at)\n"
    "{\n"
    "    vec3 c = texture(tex, at).rgb;\n"
    "    return vec2(dot(FSParam[0].xyz, c) + FSParam[0].w, dot(FSParam[1].xyz, c) + FSParam[1].w);\n"
    "}\n"
    "void main()\n"
    "{\n"
    "    vec4 result = vec4(uvPair(at0), uvPair(at1));\n"
    "    if (FSParam[2].x == 1.0) result = result.zyxw;\n"
    "    fragColor = result;\n"
    "}\n";

// Program only supplies the two block descriptions. Their hashes are the ones the converter passes
// to ApplyUniformBlock, so both sides must read them from the same constants.
template <class Program>
Kestrel::ShaderSetup Make(const char* name, const char* vertex, const char* fragment) {
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex, fragment);
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  const RgbToYuvBlock& vs = Program::VSParam;
  const RgbToYuvBlock& fs = Program::FSParam;
  // Both blocks can use slot 0 because they belong to different shader stages.
  setup.AddUniformBlock(vs.name, vs.type, vs.hash, vs.byteSize, Kestrel::ShaderStage::VS, 0);
  setup.AddUniformBlock(fs.name, fs.type, fs.hash, fs.byteSize, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("tex", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace

Kestrel::ShaderSetup RGBToYUV_YPlnaeProgram::Setup() {
  return Make<RGBToYUV_YPlnaeProgram>("RGBToYUV_YPlnaeProgram", kLumaVertex, kLumaFragment);
}

Kestrel::ShaderSetup RGBToYUV_UVPlnaeProgram::Setup() {
  return Make<RGBToYUV_UVPlnaeProgram>("RGBToYUV_UVPlnaeProgram", kChromaVertex, kChromaFragment);
}

}  // namespace olmrender
