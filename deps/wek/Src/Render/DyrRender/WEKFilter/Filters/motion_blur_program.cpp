#include "Render/DyrRender/WEKFilter/Filters/motion_blur_program.h"

#include "Gfx/Setup/VertexLayout.h"

namespace wek {
namespace frender {

namespace {

const char* const kVertex =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() { gl_Position = vec4(position, 1.0); texcoord = texcoord0; }\n";

// Exactly 1 shows the sub-frame, exactly 0 the background; in between the
// colour is mixed and the alpha is the sub-frame's.
const char* const kFragment =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n"
    "uniform vec4 FSParams[1];\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler2D inputBackgroundTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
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
  Kestrel::ShaderSetup setup{Kestrel::Locator("WEKMotionBlurProgram")};
  // The layout of the filter base's quad.
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, kVertex, kFragment);
  setup.AddUniformBlock("FSParams", "_9", kFSParamsHash, kFSParamsBytes, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("inputTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("inputBackgroundTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 1);
  return setup;
}

}  // namespace frender
}  // namespace wek
