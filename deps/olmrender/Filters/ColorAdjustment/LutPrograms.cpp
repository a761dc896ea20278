/*
 * Builds the two shader setups of the colour-table filter around one shared GLSL function.
 * LutProgram goes through ProgramBuilder and samples its source from a texture. LutProgramGL is
 * put together by hand for two GLSL dialects and reads the pixel already in the framebuffer. Both
 * take the mix weight from FSParams[0].x, but the table sits in slot 1 of the first and slot 0 of
 * the second, so bindings cannot be shared between them.
 */
#include "Filters/ColorAdjustment/LutPrograms.h"

#include <string>

namespace olmrender {
namespace lut_program {

namespace {

using filter_program::ProgramBuilder;

// The source colour is the table's texture coordinate as it stands: the
// table's linear, clamp-to-edge sampler puts channel value v at texel
// position v n - 0.5 of an axis of n entries, so values within half a texel
// of 0 or 1 take the outer entry.
const char* const kLookup =
    "vec4 lookup(vec4 c)\n"
    "{\n"
    "    highp vec4 l = texture(lutTexture, c.rgb);\n"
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

// The #version line must stay first, and GLSL ES wants #extension lines before any ordinary code.
// fragColor carries its own mediump because it is declared ahead of the default float precision.
// FRAMEBUFFER_COLOR hides which extension supplies the old pixel.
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

// The text declares neither FSParams nor lutTexture, so both must come before it. With weight
// 0.25, source red 0.4 and table red 0.8 the result is 0.8 x 0.25 + 0.4 x 0.75 = 0.5; alpha mixes
// with itself and stays as it was.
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
  // fragColor is inout here, so reading it before the write yields the framebuffer's colour.
  const std::string desktop = std::string(kInPassFragment330) + kInPassDeclarations + kLookup +
                              "void main() { fragColor = lookup(fragColor); }\n";
  const std::string es = std::string(kInPassFragmentEs) + kInPassDeclarations + kLookup +
                         "void main() { fragColor = lookup(FRAMEBUFFER_COLOR); }\n";
  // The desktop vertex text gets its #version here, while the ES one already contains its own.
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
