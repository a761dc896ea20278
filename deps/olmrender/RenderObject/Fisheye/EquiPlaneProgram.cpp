/*
 * Assembles the shader programs that redraw an equirectangular picture after a rotation. The
 * vertex stage transforms position and plane coordinate; the fragment stage turns that coordinate
 * into a direction, rotates it, converts it back to a source coordinate and samples there. Build
 * joins the fragment source from a header, extensions, sampling functions, a lookup and the main
 * of the source format, then declares blocks and textures to match. The Setup functions call Build
 * with the lookup defined here, while other callers can pass their own lookup that defines
 * equiCoord().
 */
#include "RenderObject/Fisheye/EquiPlaneProgram.h"

#include <vector>
#include <string>

namespace olmrender {
namespace {

namespace program = graphics_program;
using Kestrel::ShaderStage;

// A macro rather than a constant, so that it can be joined to the literal of kVertex at compile
// time. It has to open each source, because GLSL accepts nothing but comments and white space
// before #version.
#define GLSL330_HEADER                                     \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// Each group of four registers is read as the columns of a matrix. The w of 1.0 given to texcoord0
// lets the second matrix shift the coordinate as well as scale it.
const char* const kVertex = GLSL330_HEADER
    "uniform vec4 VSParam[8];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    uv = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "}\n";

// The source coordinate of the rotated direction of plane coordinate uv.
const char* const kEquiLookup =
    "uniform vec4 FSParam[4];\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "const float PI = 3.14159265358979;\n"
    "vec2 equiCoord()\n"
    "{\n"
    "    float phi = PI * (1.0 - uv.y);\n"
    "    float theta = 2.0 * PI * uv.x;\n"
    "    vec4 p = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]) *\n"
    "             vec4(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta), 1.0);\n"
    "    float phi2 = atan(length(p.xz), p.y);\n"
    "    float theta2 = atan(-p.x, p.z);\n"
    "    if (theta2 <= 0.0) theta2 += 2.0 * PI;\n"
    "    return vec2(theta2 / (2.0 * PI), phi2 / PI);\n"
    "}\n";

// A change of the horizontal coordinate across the panorama's seam is the
// short way round.
const char* const kWrap =
    "vec2 wrapped(vec2 d)\n"
    "{\n"
    "    return vec2(d.x - round(d.x), d.y);\n"
    "}\n";

// The colour needs no matrix here. The two added terms are scaled by 1e-7 and 1e-8, far below one
// 8-bit step (about 0.004) for parameters around 1, yet they make this main read registers 4 and
// 8.x.
const char* const kRgbMain =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    vec4 c = boxSampling(samplerImage, equiCoord(), TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    c.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = c;\n"
    "}\n";

// The derivatives go through wrapped() because equiCoord jumps between 1 and 0 at the seam: a
// difference of -0.98 becomes -0.98 + 1 = 0.02, which keeps a false large step out of chromaCoord.
// The chroma plane is sampled at half the luma size, and its offset is removed before the matrix.
// The final 1.0 lets the matrix add a constant.
const char* const kNv12Main =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "void main()\n"
    "{\n"
    "    vec2 e = equiCoord();\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    vec2 cuv = chromaCoord(e, wrapped(dFdx(e)), wrapped(dFdy(e)), size, box);\n"
    "    float o = TexFormatParam[8].x;\n"
    "    float y = boxSampling(samplerImage, e, size, box).r;\n"
    "    vec2 c = boxSampling(samplerImage_sub0, cuv, size * 0.5, box).rg - vec2(o);\n"
    "    fragColor = colorMatrix() * vec4(y, c, 1.0);\n"
    "}\n";

// Unlike the NV12 main, this one passes the real size of the first chroma plane to chromaCoord.
// Both chroma planes are then read at the same coordinate, so they must have the same layout.
const char* const kYuvMain =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImage_sub1;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "uniform sampler2D samplerImageRight_sub1;\n"
    "void main()\n"
    "{\n"
    "    vec2 e = equiCoord();\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    vec2 cuv = chromaCoord(e, wrapped(dFdx(e)), wrapped(dFdy(e)), size, box,\n"
    "                           vec2(textureSize(samplerImage_sub0, 0)));\n"
    "    float o = TexFormatParam[8].x;\n"
    "    float y = boxSampling(samplerImage, e, size, box).r;\n"
    "    float u = boxSampling(samplerImage_sub0, cuv, size * 0.5, box).r - o;\n"
    "    float v = boxSampling(samplerImage_sub1, cuv, size * 0.5, box).r - o;\n"
    "    fragColor = colorMatrix() * vec4(y, u, v, 1.0);\n"
    "}\n";

// An external image read as RGB: the sampled colour as it is.
const char* const kOesExternalMain =
    "uniform samplerExternalOES samplerImage;\n"
    "uniform samplerExternalOES samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    vec4 c = boxSampling(samplerImage, equiCoord(), TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    c.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = c;\n"
    "}\n";

// An external image read as Y′CbCr: through the colour matrix.
const char* const kOesMain =
    "uniform __samplerExternal2DY2YEXT samplerImage;\n"
    "uniform __samplerExternal2DY2YEXT samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    float o = TexFormatParam[8].x;\n"
    "    vec3 yuv = boxSampling(samplerImage, equiCoord(), TexFormatParam[9].xy, TexFormatParam[8].zw).xyz;\n"
    "    fragColor = colorMatrix() * vec4(yuv - vec3(0.0, o, o), 1.0);\n"
    "}\n";

// Decides both the sampler type in the source and the texture type declared in Build; the two have
// to agree for a program to bind its images.
bool IsExternal(EquiPlaneProgram::Variant variant) {
  return variant == EquiPlaneProgram::Variant::OES || variant == EquiPlaneProgram::Variant::OESExternal;
}

// The sampling functions over the variant's sampler type.
std::string ForSampler(std::string source, EquiPlaneProgram::Variant variant) {
  if (!IsExternal(variant)) return source;
  const std::string plain = "sampler2D";
  const std::string external =
      variant == EquiPlaneProgram::Variant::OES ? "__samplerExternal2DY2YEXT" : "samplerExternalOES";
  // A plain text replacement over the sampling functions only, since the external mains already
  // declare their own sampler types. The search resumes behind the inserted name, so replaced text
  // is not scanned again.
  for (size_t at = source.find(plain); at != std::string::npos; at = source.find(plain, at + external.size()))
    source.replace(at, plain.size(), external);
  return source;
}

// The result is placed straight after the header, as GLSL wants #extension lines ahead of other
// code. Only the Y′CbCr variant needs the YUV target extension, which supplies its sampler type.
const char* Extensions(EquiPlaneProgram::Variant variant) {
  if (variant == EquiPlaneProgram::Variant::OES) {
    return "#extension GL_OES_EGL_image_external : enable\n"
           "#extension GL_OES_EGL_image_external_essl3 : enable\n"
           "#extension GL_EXT_YUV_target : enable\n";
  }
  if (variant == EquiPlaneProgram::Variant::OESExternal) {
    return "#extension GL_OES_EGL_image_external : enable\n"
           "#extension GL_OES_EGL_image_external_essl3 : enable\n";
  }
  return "";
}

}  // namespace

Kestrel::ShaderSetup EquiPlaneProgram::Build(const char* name, Variant variant, const std::string& lookup,
                                             const program::Block& vsParam, const program::Block& fsParam,
                                             const char* singleSampleLimit, program::Sampling sampling) {
  // RGB is the fallback at the end of the chain, so a new variant without its own branch would be
  // built as RGB.
  const char* main = variant == Variant::NV12          ? kNv12Main
                     : variant == Variant::YUV         ? kYuvMain
                     : variant == Variant::OES         ? kOesMain
                     : variant == Variant::OESExternal ? kOesExternalMain
                                                       : kRgbMain;
  const bool single = sampling == program::Sampling::SingleTexel;
  // singleSampleLimit takes effect only with box sampling; the single-texel source ignores it.
  const std::string sampled = ForSampler(
      single ? program::SingleTexelSamplingSource() : program::BoxSamplingSource(singleSampleLimit), variant);
  // The order matters: GLSL needs a function declared before its use, and each main calls the
  // sampling functions and equiCoord(). The lookup must not define wrapped() itself, because kWrap
  // follows it.
  const std::string fragment = std::string(GLSL330_HEADER) + Extensions(variant) + sampled + lookup + kWrap + main;
  // The suffix gives the two samplings of one variant different names, for example
  // EquiPlaneProgram_NV12 and EquiPlaneProgram_NV12_SingleTexel.
  const std::string fullName = single ? std::string(name) + "_SingleTexel" : name;
  Kestrel::ShaderSetup setup{Kestrel::Locator(fullName.c_str())};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, kVertex, fragment.c_str());
  setup.SetInputLayout(program::QuadLayout());
  program::AddBlock(setup, vsParam, ShaderStage::VS, 0);
  // The fragment stage has two blocks: the texture format at 0 and the lookup's own parameters at
  // 1. Draw code has to apply its uniforms with the same stage and number.
  program::AddBlock(setup, program::kTexFormatParam, ShaderStage::FS, 0);
  program::AddBlock(setup, fsParam, ShaderStage::FS, 1);
  // List order is slot order, with the planes of the first image ahead of those of the right one.
  // The right image thus starts at slot 1 for RGB, 2 for NV12 and 3 for YUV.
  std::vector<const char*> samplers = {"samplerImage", "samplerImageRight"};
  if (variant == Variant::NV12)
    samplers = {"samplerImage", "samplerImage_sub0", "samplerImageRight", "samplerImageRight_sub0"};
  if (variant == Variant::YUV)
    samplers = {"samplerImage", "samplerImage_sub0", "samplerImage_sub1", "samplerImageRight",
                "samplerImageRight_sub0", "samplerImageRight_sub1"};
  const Kestrel::TextureType::Code textureType =
      IsExternal(variant) ? Kestrel::TextureType::TextureExternal : Kestrel::TextureType::Texture2D;
  int32_t slot = 0;
  for (const char* sampler : samplers) setup.AddTexture(sampler, textureType, ShaderStage::FS, slot++);
  return setup;
}

// With an identity rotation the lookup keeps x and flips y: (0.25, 0.25) gives phi = 0.75 pi and
// theta = 0.5 pi, which come back as (0.25, 0.75).
Kestrel::ShaderSetup EquiPlaneProgram::Setup(program::Sampling sampling) {
  return Build("EquiPlaneProgram", Variant::RGB, kEquiLookup, kVSParam, kFSParam, "1.1", sampling);
}

Kestrel::ShaderSetup EquiPlaneProgram::SetupNV12(program::Sampling sampling) {
  return Build("EquiPlaneProgram_NV12", Variant::NV12, kEquiLookup, kVSParam, kFSParam, "1.1", sampling);
}

Kestrel::ShaderSetup EquiPlaneProgram::SetupYUV(program::Sampling sampling) {
  return Build("EquiPlaneProgram_YUV", Variant::YUV, kEquiLookup, kVSParam, kFSParam, "1.1", sampling);
}

// Takes no sampling argument, so Build's default applies and external images get box sampling.
Kestrel::ShaderSetup EquiPlaneProgram::SetupOES() {
  return Build("EquiPlaneProgram_OES", Variant::OES, kEquiLookup, kVSParam, kFSParam, "1.1");
}

Kestrel::ShaderSetup EquiPlaneProgram::SetupOESExternal() {
  return Build("EquiPlaneProgram_OES_EXTERNAL", Variant::OESExternal, kEquiLookup, kVSParam, kFSParam, "1.1");
}

}  // namespace olmrender
