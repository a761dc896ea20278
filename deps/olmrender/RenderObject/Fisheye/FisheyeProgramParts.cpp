/*
 * Supplies GLSL fragments and small builders from which fisheye programs are put together. The
 * text parts cover the lens projection, the seam weight and filtered map reads; the builders
 * generate sampler declarations and a fetch function per image format. MakeSetup then joins
 * finished sources with their blocks and textures. Sampler names come from one function, so
 * declarations and bindings can be kept in step.
 */
#include "RenderObject/Fisheye/FisheyeProgramParts.h"

namespace olmrender {
namespace fisheye_program {

const char* const kHeader =
    "#version 330\n"
    "#ifdef GL_ARB_shading_language_420pack\n"
    "#extension GL_ARB_shading_language_420pack : require\n"
    "#endif\n"
    "const float PI = 3.14159265358979;\n";

// The polynomial takes degrees and is divided by its value at half the field of view, so that
// angle lands exactly on the image circle. With k = (0, 1, 0, 0), k4 = 0 and fov = 200, an angle
// of 50 gives half the radius. Wider angles are clamped to the rim.
const char* const kLensProjection =
    "float lensPoly(vec4 k, float k4, float a)\n"
    "{\n"
    "    return k.x + a * (k.y + a * (k.z + a * (k.w + a * k4)));\n"
    "}\n"
    "vec2 calTex(vec3 l, vec2 centre, float radius, vec4 k, float k4, float fov, vec2 size)\n"
    "{\n"
    "    float h = fov * 0.5;\n"
    "    float phi = min(degrees(atan(length(l.xy), l.z)), h);\n"
    "    float psi = atan(l.y, l.x);\n"
    "    float rho = radius * lensPoly(k, k4, phi) / lensPoly(k, k4, h);\n"
    "    return vec2((rho * cos(psi) + centre.x) / size.x, (rho * sin(psi) + centre.y) / size.y);\n"
    "}\n";

// Both halves of the curve meet at 0.5. For width 10 and theta 92.5 the band position is 0.25,
// which the power flattens to about 0.014.
const char* const kSeamCurve =
    "float alphaNormalized(float x)\n"
    "{\n"
    "    x = clamp(x, 0.0, 1.0);\n"
    "    if (x <= 0.5) return 0.5 * pow(2.0 * x, 5.2);\n"
    "    return 1.0 - 0.5 * pow(2.0 * (1.0 - x), 5.2);\n"
    "}\n"
    "float bandPosition(float theta, float width)\n"
    "{\n"
    "    if (width == 0.0) return theta < 90.0 ? 1.0 : (theta > 90.0 ? 0.0 : 0.5);\n"
    "    return clamp((90.0 + width * 0.5 - theta) / width, 0.0, 1.0);\n"
    "}\n"
    "float band(float theta, float width)\n"
    "{\n"
    "    return alphaNormalized(bandPosition(theta, width));\n"
    "}\n";

// Blends four texels by hand around texel centres. A position of 10.3 lies 0.8 of the way from
// centre 9.5 to 10.5, so i = 9 and w = 0.8. With wrapX a column left of 0 becomes the last one
// through fract; rows are not wrapped.
const char* const kMapFetch =
    "vec4 biLinear(sampler2D m, vec2 c, vec2 s, bool wrapX)\n"
    "{\n"
    "    vec2 p = c * s;\n"
    "    vec2 f = fract(p);\n"
    "    vec2 i = p - f;\n"
    "    vec2 w;\n"
    "    if (f.x < 0.5) { i.x -= 1.0; w.x = 0.5 + f.x; } else { w.x = f.x - 0.5; }\n"
    "    if (f.y < 0.5) { i.y -= 1.0; w.y = 0.5 + f.y; } else { w.y = f.y - 0.5; }\n"
    "    vec2 b = (i + 0.5) / s;\n"
    "    vec2 d = 1.0 / s;\n"
    "    float x0 = b.x, x1 = b.x + d.x;\n"
    "    if (wrapX) { x0 = fract(x0); x1 = fract(x1); }\n"
    "    vec4 t00 = textureLod(m, vec2(x0, b.y), 0.0);\n"
    "    vec4 t10 = textureLod(m, vec2(x1, b.y), 0.0);\n"
    "    vec4 t01 = textureLod(m, vec2(x0, b.y + d.y), 0.0);\n"
    "    vec4 t11 = textureLod(m, vec2(x1, b.y + d.y), 0.0);\n"
    "    return mix(mix(t00, t10, w.x), mix(t01, t11, w.x), w.y);\n"
    "}\n"
    "vec4 tex2DBiLinear(sampler2D m, vec2 c, vec2 s) { return biLinear(m, c, s, false); }\n"
    "vec4 tex2DBiLinearWrapX(sampler2D m, vec2 c, vec2 s) { return biLinear(m, c, s, true); }\n";

std::string ImageSamplerDeclarations(ImageVariant variant, const std::string& name) {
  std::string s;
  for (const auto& n : ImageSamplerNames(variant, name)) s += "uniform sampler2D " + n + ";\n";
  return s;
}

std::vector<std::string> ImageSamplerNames(ImageVariant variant, const std::string& name) {
  std::vector<std::string> names = {name};
  if (variant != ImageVariant::RGB) names.push_back(name + "_sub0");
  if (variant == ImageVariant::YUV) names.push_back(name + "_sub1");
  return names;
}

// The generated function relies on TexFormatParam, boxSampling and, except for RGB, colorMatrix,
// so their source has to come before it.
std::string ImageFetchFunction(ImageVariant variant, const std::string& n, bool halfTexel) {
  std::string body = "vec4 fetch_" + n + "(vec2 c0)\n{\n"
                     "    vec2 size = TexFormatParam[9].xy;\n"
                     "    vec2 box = TexFormatParam[8].zw;\n";
  // The shift is half a texel of the full-size plane, and the chroma reads share the shifted
  // coordinate.
  body += halfTexel ? "    vec2 c = c0 + 0.5 / size;\n" : "    vec2 c = c0;\n";
  switch (variant) {
    case ImageVariant::RGB:
      body += "    vec4 v = boxSampling(" + n + ", c, size, box);\n"
              "    v.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
              "    return v;\n";
      break;
    case ImageVariant::NV12:
      body += "    float y = boxSampling(" + n + ", c, size, box).r;\n"
              "    vec2 uv2 = boxSampling(" + n + "_sub0, c, size * 0.5, box).rg - vec2(TexFormatParam[8].x);\n"
              "    return colorMatrix() * vec4(y, uv2, 1.0);\n";
      break;
    case ImageVariant::YUV:
      body += "    float y = boxSampling(" + n + ", c, size, box).r;\n"
              "    float u = boxSampling(" + n + "_sub0, c, size * 0.5, box).r - TexFormatParam[8].x;\n"
              "    float v = boxSampling(" + n + "_sub1, c, size * 0.5, box).r - TexFormatParam[8].x;\n"
              "    return colorMatrix() * vec4(y, u, v, 1.0);\n";
      break;
  }
  return body + "}\n";
}

Kestrel::ShaderSetup MakeSetup(const char* name, const std::string& vertex, const std::string& fragment,
                               const Kestrel::VertexLayout& layout, const graphics_program::Block& vsParam,
                               const graphics_program::Block& fsParam, const std::vector<Sampler>& samplers) {
  using Kestrel::ShaderStage;
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex.c_str(), fragment.c_str());
  setup.SetInputLayout(layout);
  graphics_program::AddBlock(setup, vsParam, ShaderStage::VS, 0);
  graphics_program::AddBlock(setup, graphics_program::kTexFormatParam, ShaderStage::FS, 0);
  graphics_program::AddBlock(setup, fsParam, ShaderStage::FS, 1);
  // Slots are counted per stage: one vertex sampler followed by two fragment samplers get VS 0, FS
  // 0 and FS 1.
  int32_t vsSlot = 0, fsSlot = 0;
  for (const auto& s : samplers) {
    const int32_t slot = s.stage == ShaderStage::VS ? vsSlot++ : fsSlot++;
    setup.AddTexture(s.name.c_str(), Kestrel::TextureType::Texture2D, s.stage, slot);
  }
  return setup;
}

// Keeps the order of the names, which MakeSetup turns into slot numbers.
std::vector<Sampler> FragmentSamplers(const std::vector<std::string>& names) {
  std::vector<Sampler> samplers;
  for (const auto& n : names) samplers.push_back({n, Kestrel::ShaderStage::FS});
  return samplers;
}

}  // namespace fisheye_program
}  // namespace olmrender
