/*
 * Describes the program that turns a luma and a chroma texture into RGB. Both are sampled at one
 * normalised coordinate, so the planes may differ in size.
 */
#include "ColorConvert/NV12ToRGBProgram.h"

#include <string>

namespace olmrender {

namespace {
// FSParam[4].x is taken off both chroma samples before the matrix applies. The 1.0 in w lets the
// matrix's fourth column add a constant to each channel.
const char* const kFragment =
    "uniform vec4 FSParam[5];\n"
    "uniform sampler2D yTexture;\n"
    "uniform sampler2D uvTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    vec4 yuv = vec4(texture(yTexture, texcoord).x, texture(uvTexture, texcoord).xy - vec2(FSParam[4].x), 1.0);\n"
    "    fragColor = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "}\n";
}  // namespace

Kestrel::ShaderSetup NV12ToRGBProgram::Setup() {
  Kestrel::ShaderSetup setup(Kestrel::Locator("NV12ToRGBProgram"));
  // The header is a pointer, not a literal, so the join happens at run time.
  const std::string fragment = std::string(converter_program::kGlsl330Header) + kFragment;
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, converter_program::kVertexGlsl330, fragment.c_str());
  converter_program::AddCommonInputs(setup, 5);
  setup.AddTexture("yTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("uvTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 1);
  return setup;
}

}  // namespace olmrender
