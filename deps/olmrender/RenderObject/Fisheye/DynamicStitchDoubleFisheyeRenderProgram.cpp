/*
 * Builds the shader setups of six sphere programs: RGB, NV12 and three-plane YUV, each for one
 * shared image or for one texture per lens. Every Setup goes through Build, which joins a vertex
 * source common to all six with a fragment source assembled for the variant, the layout and the
 * sampling. The two sources are linked by their varyings, so a name or type changed in one string
 * has to change in the other. The sampler list in Build names the same samplers as the GLSL
 * declarations and follows their order.
 */
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeRenderProgram.h"

#include <string>
#include <vector>

#include "RenderObject/Fisheye/FisheyeProgramParts.h"

namespace olmrender {
namespace {

using namespace fisheye_program;

// The texture x is moved by half a turn and never wrapped back, so m.x runs on past 1 and
// interpolates evenly over a triangle; the WrapX fetches deal with the overrun. The y of m goes
// from the first texel centre to the last: with 100 rows, 0 gives 0.005 and 1 gives 0.995. The uv
// map's xy is the position in the left lens, its zw that in the right. All four maps are read with
// the uv map's size, VSParam[8].xy.
std::string Vertex() {
  return std::string(kHeader) + kMapFetch +
         "uniform vec4 VSParam[9];\n"
         "uniform sampler2D leftFusionMap;\n"
         "uniform sampler2D rightFusionMap;\n"
         "uniform sampler2D leftUVLookupMap;\n"
         "uniform sampler2D colorAdjustMap;\n"
         "layout(location = 0) in vec4 position;\n"
         "layout(location = 2) in vec2 texcoord0;\n"
         "out vec3 gL;\n"
         "out vec3 gR;\n"
         "out vec2 m;\n"
         "out vec2 tL;\n"
         "out vec2 tR;\n"
         "out float kL;\n"
         "out float kR;\n"
         "void main()\n"
         "{\n"
         "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
         "    vec2 s = VSParam[8].xy;\n"
         "    vec2 q = vec2(texcoord0.x + 0.5, texcoord0.y);\n"
         "    gL = tex2DBiLinearWrapX(leftFusionMap, q, s).xyz;\n"
         "    gR = tex2DBiLinearWrapX(rightFusionMap, q, s).xyz;\n"
         "    m = vec2(q.x + 0.5 / s.x, (q.y * (s.y - 1.0) + 0.5) / s.y);\n"
         "    vec4 t = tex2DBiLinearWrapX(leftUVLookupMap, m, s);\n"
         "    tL = t.xy;\n"
         "    tR = t.zw;\n"
         "    kL = 1.0;\n"
         "    kR = 1.0;\n"
         "    if (VSParam[8].z == 1.0) {\n"
         "        kL = tex2DBiLinear(colorAdjustMap, tL, s).x;\n"
         "        kR = tex2DBiLinear(colorAdjustMap, tR, s).x;\n"
         "    }\n"
         "}\n";
}

std::string Fragment(ImageVariant variant, bool twoTextures, graphics_program::Sampling sampling) {
  // Both choices supply the sampling helpers that the fetch functions appended below build on, so
  // this text goes ahead of them.
  const std::string sampled = sampling == graphics_program::Sampling::SingleTexel
                                  ? graphics_program::SingleTexelSamplingSource()
                                  : graphics_program::BoxSamplingSource("1.1");
  std::string s = std::string(kHeader) + sampled + kMapFetch +
                  "uniform vec4 FSParam[2];\n"
                  "layout(location = 0) out vec4 fragColor;\n"
                  "in vec3 gL;\nin vec3 gR;\nin vec2 m;\nin vec2 tL;\nin vec2 tR;\nin float kL;\nin float kR;\n";
  s += ImageSamplerDeclarations(variant, "samplerImage");
  if (twoTextures) s += ImageSamplerDeclarations(variant, "samplerImageRight");
  s += "uniform sampler2D leftAlphaLookupMap;\nuniform sampler2D fisheyeAlphaMap;\n";
  if (!twoTextures) s += ImageSamplerDeclarations(variant, "samplerImageRight");
  s += ImageFetchFunction(variant, "samplerImage", true);
  if (twoTextures) {
    s += ImageFetchFunction(variant, "samplerImageRight", true);
    // Lens positions are given for a side-by-side image: the left lens has x from 0 to 0.5, the
    // right from 0.5 to 1. With a texture per lens each half is stretched to the full width, so x
    // = 0.75 reads the middle of the right texture.
    s += "vec4 lensLeft(vec2 t) { return fetch_samplerImage(vec2(2.0 * t.x, t.y)); }\n"
         "vec4 lensRight(vec2 t) { return fetch_samplerImageRight(vec2(2.0 * (t.x - 0.5), t.y)); }\n";
  } else {
    s += "vec4 lensLeft(vec2 t) { return fetch_samplerImage(t); }\n"
         "vec4 lensRight(vec2 t) { return fetch_samplerImage(t); }\n";
  }
  // A gain of 1 leaves a colour as it is; with gain 1.1, 0.5 becomes 1.5 * 1.1 - 1 = 0.65. The
  // blend weight is the left lens's share: a = 0.5, fL = 1 and fR = 0.25 give 0.5 / 0.625 = 0.8.
  // Where both weights are zero the stitch alpha stands, which avoids dividing by zero.
  s += "vec3 recoverData3f(vec3 c, vec3 g) { return clamp((c + vec3(1.0)) * g - vec3(1.0), 0.0, 1.0); }\n"
       "void main()\n"
       "{\n"
       "    vec4 cL = lensLeft(tL) * kL;\n"
       "    vec4 cR = lensRight(tR) * kR;\n"
       "    cL.rgb = recoverData3f(cL.rgb, gL);\n"
       "    cR.rgb = recoverData3f(cR.rgb, gR);\n"
       "    float a = tex2DBiLinearWrapX(leftAlphaLookupMap, m, FSParam[0].xy).x;\n"
       "    float fL = tex2DBiLinear(fisheyeAlphaMap, tL, FSParam[0].zw).x;\n"
       "    float fR = tex2DBiLinear(fisheyeAlphaMap, tR, FSParam[0].zw).x;\n"
       "    float wL = a * fL;\n"
       "    float wR = (1.0 - a) * fR;\n"
       "    if (wL > 0.0 || wR > 0.0) a = wL / (wL + wR);\n"
       "    if (FSParam[1].x > 0.0) {\n";
  // Blanking comes after the gains, so a blanked lens is pure black whatever its gains, yet it
  // still takes its share in the blend.
  if (twoTextures) {
    s += "        if (tL.y < 0.0) cL = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "        if (tR.y < 0.0) cR = vec4(0.0, 0.0, 0.0, 1.0);\n";
  } else {
    // Lower blanking tests only for y below 0; full blanking adds the other three edges, and works
    // only while lower blanking is on, being nested in it.
    s += "        bool full = FSParam[1].y > 0.0;\n"
         "        if (tL.y < 0.0 || (full && (tL.y > 1.0 || tL.x < 0.0 || tL.x > 1.0)))\n"
         "            cL = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "        if (tR.y < 0.0 || (full && (tR.y > 1.0 || tR.x < 0.0 || tR.x > 1.0)))\n"
         "            cR = vec4(0.0, 0.0, 0.0, 1.0);\n";
  }
  s += "    }\n"
       "    fragColor = vec4(mix(cR.rgb, cL.rgb, a), 1.0);\n"
       "}\n";
  return s;
}

Kestrel::ShaderSetup Build(const std::string& programName, ImageVariant variant, bool twoTextures,
                           graphics_program::Sampling sampling) {
  const bool single = sampling == graphics_program::Sampling::SingleTexel;
  // The suffix keeps the two samplings of one program apart by name.
  const std::string name = single ? programName + "_SingleTexel" : programName;
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  std::vector<Sampler> samplers;
  for (const char* n : {"leftFusionMap", "rightFusionMap", "leftUVLookupMap", "colorAdjustMap"})
    samplers.push_back({n, Kestrel::ShaderStage::VS});
  const auto add = [&](const std::vector<std::string>& names) {
    for (const auto& n : names) samplers.push_back({n, Kestrel::ShaderStage::FS});
  };
  add(ImageSamplerNames(variant, "samplerImage"));
  if (twoTextures) add(ImageSamplerNames(variant, "samplerImageRight"));
  add({"leftAlphaLookupMap", "fisheyeAlphaMap"});
  // Follows the place of this declaration in Fragment, after the two maps.
  if (!twoTextures) add(ImageSamplerNames(variant, "samplerImageRight"));
  return MakeSetup(name.c_str(), Vertex(), Fragment(variant, twoTextures, sampling), layout, DynamicStitchSphereBlocks::kVSParam,
                   DynamicStitchSphereBlocks::kFSParam, samplers);
}

}  // namespace

// The class name also becomes the program name, through #Name.
#define OLMRENDER_DEFINE_STITCH_PROGRAM(Name, Var, Two) \
  Kestrel::ShaderSetup Name::Setup(graphics_program::Sampling sampling) { \
    return Build(#Name, ImageVariant::Var, Two, sampling);               \
  }

OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram, RGB, false)
OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_NV12, NV12, false)
OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheyeRenderProgram_YUV, YUV, false)
OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram, RGB, true)
OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_NV12, NV12, true)
OLMRENDER_DEFINE_STITCH_PROGRAM(DynamicStitchDoubleFisheye2TextureRenderProgram_YUV, YUV, true)

}  // namespace olmrender
