#include "Filters/ColorAdjustment/LutPrograms.h"

#include <string>

namespace olmrender {
namespace lut_program {

namespace {

using filter_program::ProgramBuilder;

// Channel value v reaches entry v x (n - 1) of an axis of n entries, as a
// ".cube" table means it. The eight entries around it are fetched and
// mixed in float: the GPU's own filtering of 8-bit textures may drop more
// than a level (llvmpipe: 1.3).
const char* const kLookup =
    "vec4 lookup(vec4 c)\n"
    "{\n"
    "    highp ivec3 n = textureSize(lutTexture, 0);\n"
    "    highp vec3 p = clamp(c.rgb, 0.0, 1.0) * vec3(n - 1);\n"
    "    highp ivec3 i0 = clamp(ivec3(floor(p)), ivec3(0), max(n - 2, ivec3(0)));\n"
    "    highp ivec3 i1 = min(i0 + 1, n - 1);\n"
    "    highp vec3 f = p - vec3(i0);\n"
    "    highp vec4 c00 = mix(texelFetch(lutTexture, ivec3(i0.x, i0.y, i0.z), 0),\n"
    "                         texelFetch(lutTexture, ivec3(i1.x, i0.y, i0.z), 0), f.x);\n"
    "    highp vec4 c10 = mix(texelFetch(lutTexture, ivec3(i0.x, i1.y, i0.z), 0),\n"
    "                         texelFetch(lutTexture, ivec3(i1.x, i1.y, i0.z), 0), f.x);\n"
    "    highp vec4 c01 = mix(texelFetch(lutTexture, ivec3(i0.x, i0.y, i1.z), 0),\n"
    "                         texelFetch(lutTexture, ivec3(i1.x, i0.y, i1.z), 0), f.x);\n"
    "    highp vec4 c11 = mix(texelFetch(lutTexture, ivec3(i0.x, i1.y, i1.z), 0),\n"
    "                         texelFetch(lutTexture, ivec3(i1.x, i1.y, i1.z), 0), f.x);\n"
    "    highp vec4 l = mix(mix(c00, c10, f.y), mix(c01, c11, f.y), f.z);\n"
    "    return vec4(l.rgb, c.a) * FSParams[0].x + c * (1.0 - FSParams[0].x);\n"
    "}\n";

const char* const kMain =
    "void main()\n"
    "{\n"
    "    fragColor = lookup(texture(inputTexture, texcoord));\n"
    "}\n";

const char* const kInPassVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "void main() { gl_Position = position; }\n";

const char* const kInPassVertexEs =
    "#version 300 es\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "void main() { gl_Position = position; }\n";

const char* const kInPassDeclarations =
    "uniform highp vec4 FSParams[1];\n"
    "uniform highp sampler3D lutTexture;\n";

const char* const kInPassFragment330 =
    "#version 330\n"
    "#extension GL_EXT_shader_framebuffer_fetch : require\n"
    "layout(location = 0) inout vec4 fragColor;\n";

const char* const kInPassFragmentEs =
    "#version 300 es\n"
    "#ifdef GL_EXT_shader_framebuffer_fetch\n"
    "#extension GL_EXT_shader_framebuffer_fetch : require\n"
    "#define FRAMEBUFFER_COLOR fragColor\n"
    "layout(location = 0) inout mediump vec4 fragColor;\n"
    "#else\n"
    "#extension GL_ARM_shader_framebuffer_fetch : require\n"
    "#define FRAMEBUFFER_COLOR gl_LastFragColorARM\n"
    "layout(location = 0) out mediump vec4 fragColor;\n"
    "#endif\n"
    "precision mediump float;\n"
    "precision highp int;\n";

}  // namespace

const char* LookupSource() { return kLookup; }

Kestrel::ShaderSetup LutProgram() {
  return ProgramBuilder("LutProgram", std::string(kLookup) + kMain)
      .FragmentBlock(kParams)
      .Sampler("inputTexture")
      .Sampler("lutTexture", Kestrel::TextureType::Texture3D)
      .Build();
}

Kestrel::ShaderSetup LutProgramGL() {
  Kestrel::ShaderSetup setup{Kestrel::Locator("LutProgramGL")};
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  const std::string desktop = std::string(kInPassFragment330) + kInPassDeclarations + kLookup +
                              "void main() { fragColor = lookup(fragColor); }\n";
  const std::string es = std::string(kInPassFragmentEs) + kInPassDeclarations + kLookup +
                         "void main() { fragColor = lookup(FRAMEBUFFER_COLOR); }\n";
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330,
                              (std::string("#version 330\n") + kInPassVertex).c_str(), desktop.c_str());
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSLES3, kInPassVertexEs, es.c_str());
  setup.AddUniformBlock(kInPassParams.name, kInPassParams.type, kInPassParams.hash, kInPassParams.byteSize,
                        Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("lutTexture", Kestrel::TextureType::Texture3D, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace lut_program
}  // namespace olmrender
