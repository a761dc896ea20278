/*
 * Builds the shader setup that places a sticker on the plane. The vertex stage turns each texcoord
 * into a direction and applies the second matrix; the fragment stage turns the interpolated result
 * into two angles and then a texture coordinate. Directions are exact only at the vertices, so the
 * mesh must be fine enough for linear interpolation between them.
 */
#include "RenderObject/Fisheye/StickerFlattenProgram.h"

namespace olmrender {
namespace {

// A macro, so that it joins the literals after it into one string, with #version first as GLSL
// requires.
#define GLSL330_HEADER                                     \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// Texcoord (0.5, 0.5) gives phi = PI / 2 and theta = 3 PI / 2, so s points along (0, 0, -1).
const char* const kVertex = GLSL330_HEADER
    "uniform vec4 VSParam[8];\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec4 g;\n"
    "const float PI = 3.14159265358979;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) *\n"
    "                  vec4(position.x, -position.y, position.z, 1.0);\n"
    "    float phi = PI * texcoord0.y;\n"
    "    float theta = 2.0 * PI * texcoord0.x + PI / 2.0;\n"
    "    vec4 s = vec4(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta), 1.0);\n"
    "    g = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * s;\n"
    "}\n";

// Negative angles gain 2 PI, which puts the jump at +y instead of across the sticker's middle at
// PI. With a width of PI / 2, a = PI gives c.x = 0.5 and a = 3 PI / 4 gives c.x = 1, the edge.
const char* const kFragment = GLSL330_HEADER
    "uniform vec4 FSParam[1];\n"
    "uniform sampler2D tex;\n"
    "in vec4 g;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "const float PI = 3.14159265358979;\n"
    "void main()\n"
    "{\n"
    "    float a = atan(g.x, g.y);\n"
    "    float b = atan(g.z, g.y);\n"
    "    if (a < 0.0) a += 2.0 * PI;\n"
    "    if (b < 0.0) b += 2.0 * PI;\n"
    "    vec2 c = vec2(0.5 + (PI - a) / FSParam[0].x, 0.5 + (PI - b) / FSParam[0].y);\n"
    "    if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0) {\n"
    "        fragColor = vec4(1.0, 1.0, 1.0, 0.0);\n"
    "        return;\n"
    "    }\n"
    "    fragColor = texture(tex, c);\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup StickerFlattenProgram::Setup() {
  Kestrel::ShaderSetup setup{Kestrel::Locator("StickerFlattenProgram")};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, kVertex, kFragment);
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  setup.AddUniformBlock(kVSParam.name, kVSParam.type, kVSParam.hash, kVSParam.byteSize, Kestrel::ShaderStage::VS, 0);
  setup.AddUniformBlock(kFSParam.name, kFSParam.type, kFSParam.hash, kFSParam.byteSize, Kestrel::ShaderStage::FS, 0);
  // The name has to match the sampler in kFragment.
  setup.AddTexture("tex", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace olmrender
