/*
 * Describes a program for one external image whose fragment stage is chosen by the driver's
 * preprocessor, according to the extensions it defines. The C++ side is the same for either
 * choice: same uniform block, same sampler name, same quad inputs.
 */
#include "ColorConvert/OESToRGBProgram.h"

namespace olmrender {

namespace {
// The extension directives must precede every declaration, so each variant
// carries its whole body.
const char* const kFragment =
    "#version 300 es\n"
    "#ifdef GL_EXT_YUV_target\n"
    "#extension GL_EXT_YUV_target : require\n"
    "precision mediump float;\n"
    "precision highp int;\n"
    "uniform vec4 FSParam[4];\n"
    "uniform __samplerExternal2DY2YEXT tex;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    vec4 yuv = vec4(texture(tex, texcoord).xyz - vec3(0.0, 0.50196, 0.50196), 1.0);\n"
    "    fragColor = vec4((mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) * yuv).xyz, 1.0);\n"
    "}\n"
    "#else\n"
    "#ifdef GL_OES_EGL_image_external_essl3\n"
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "#else\n"
    "#extension GL_OES_EGL_image_external : require\n"
    "#endif\n"
    "precision mediump float;\n"
    "precision highp int;\n"
    "uniform highp vec4 FSParam[4];\n"
    "uniform samplerExternalOES tex;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    // The matrix only stays referenced, so that the block keeps its location\n"
    "    // (in high precision: at medium precision the trace would vanish).\n"
    "    vec3 keep = vec3(FSParam[0].x, FSParam[1].y, FSParam[2].z) * 0.0001;\n"
    "    fragColor = vec4(mix(texture(tex, texcoord).xyz, keep, 0.0001), 1.0);\n"
    "}\n"
    "#endif\n";
}  // namespace

// The YUV variant subtracts 0.50196 (128 / 255) from both chroma samples itself, so the four-vec4
// block carries no chroma offset. In the other variant the matrix weighs 0.0001 x 0.0001 =
// 0.00000001 per unit, far below one 8-bit step of about 0.004, so it does not show in the
// picture.
Kestrel::ShaderSetup OESToRGBProgram::Setup() {
  // Unnamed: each converter makes a program of its own.
  Kestrel::ShaderSetup setup{Kestrel::Locator()};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSLES3, converter_program::kVertexGlslEs300WithColor, kFragment);
  converter_program::AddCommonInputs(setup, 4);
  // Both variants call their sampler tex, so this one declaration serves whichever is compiled.
  setup.AddTexture("tex", Kestrel::TextureType::TextureExternal, Kestrel::ShaderStage::FS, 0);
  return setup;
}

}  // namespace olmrender
