/*
 * Builds the shader setup for three-plane YUV to RGB, by putting the shared GLSL header in front
 * of the fragment body and declaring its uniforms and textures.
 */
#include "ColorConvert/YUV420PToRGBProgram.h"

#include <string>

namespace olmrender {

namespace {
// Coordinates are normalised, so the same texcoord fits the smaller chroma planes without scaling.
// The clamp matters in a float target, which would otherwise keep values outside 0..1.
const char* const kFragment =
    "uniform vec4 FSParam[5];\n"
    "uniform sampler2D yTexture;\n"
    "uniform sampler2D uTexture;\n"
    "uniform sampler2D vTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    float o = FSParam[4].x;\n"
    "    vec4 yuv = vec4(texture(yTexture, texcoord).x, texture(uTexture, texcoord).x - o,\n"
    "                    texture(vTexture, texcoord).x - o, 1.0);\n"
    "    vec4 rgb = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv;\n"
    "    fragColor = vec4(clamp(rgb.xyz, vec3(0.0), vec3(1.0)), 1.0);\n"
    "}\n";
}  // namespace

Kestrel::ShaderSetup YUV420PToRGBProgram::Setup() {
  Kestrel::ShaderSetup setup(Kestrel::Locator("YUV420PToRGBProgram"));
  const std::string fragment = std::string(converter_program::kGlsl330Header) + kFragment;
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, converter_program::kVertexGlsl330, fragment.c_str());
  converter_program::AddCommonInputs(setup, 5);
  // Slots 0, 1 and 2 match the order in which YuvToRgbConverter::SetInputTextures stores the
  // planes.
  setup.AddTexture("yTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("uTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 1);
  setup.AddTexture("vTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 2);
  return setup;
}

}  // namespace olmrender
