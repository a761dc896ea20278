/*
 * Builds the shader setup that turns an NV12 picture in two rectangle textures into RGB, by
 * putting the shared GLSL header in front of the fragment body and declaring its inputs.
 */
#include "ColorConvert/TextureRectNV12ToRGBProgram.h"

#include <string>

namespace olmrender {

namespace {
const char* const kFragment =
    "uniform vec4 FSParam[4];\n"
    "uniform sampler2DRect yTexture;\n"
    "uniform sampler2DRect uvTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    vec4 yuv = vec4(texture(yTexture, texcoord).x, texture(uvTexture, texcoord * 0.5).xy - vec2(0.50196), 1.0);\n"
    "    vec4 rgb = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "    fragColor = vec4(clamp(rgb.xyz, vec3(0.0), vec3(1.0)), 1.0);\n"
    "}\n";
}  // namespace

Kestrel::ShaderSetup TextureRectNV12ToRGBProgram::Setup() {
  // Unnamed: each converter makes a program of its own.
  Kestrel::ShaderSetup setup{Kestrel::Locator()};
  const std::string fragment = std::string(converter_program::kGlsl330Header) + kFragment;
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, converter_program::kVertexGlsl330WithColor,
                              fragment.c_str());
  converter_program::AddCommonInputs(setup, 4);
  setup.AddTexture("yTexture", Kestrel::TextureType::TextureRectangle, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("uvTexture", Kestrel::TextureType::TextureRectangle, Kestrel::ShaderStage::FS, 1);
  return setup;
}

}  // namespace olmrender
