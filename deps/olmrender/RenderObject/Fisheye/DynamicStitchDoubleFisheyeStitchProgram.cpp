/*
 * Assembles the GLSL source, sampler list and vertex layout of six stitch programs, which differ
 * in image format and in whether the lenses share a texture. The Setup methods pass a name and
 * those two choices to Build, which joins shared text with generated image fetches and hands the
 * result to MakeSetup. When drawn, the fragment stage turns a plane coordinate by the rotation,
 * reads lens coordinates from the uv map, fetches both lenses and mixes them.
 */
#include "RenderObject/Fisheye/DynamicStitchDoubleFisheyeStitchProgram.h"

#include <string>
#include <vector>

#include "RenderObject/Fisheye/FisheyeProgramParts.h"

namespace olmrender {
namespace {

namespace program = graphics_program;
using namespace fisheye_program;

// The clip matrix is taken from slots 4 to 7 as columns, and the eight vec4s fill the 128 bytes of
// kVSParam. Slot 0 is named with a weight of zero, which leaves uv equal to texcoord0 for finite
// values.
std::string Vertex() {
  return std::string(kHeader) +
         "uniform vec4 VSParam[8];\n"
         "layout(location = 0) in vec3 position;\n"
         "layout(location = 2) in vec2 texcoord0;\n"
         "out vec2 uv;\n"
         "void main()\n"
         "{\n"
         "    gl_Position = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(position, 1.0);\n"
         "    uv = texcoord0 + VSParam[0].xy * 0.0;\n"
         "}\n";
}

// The plane's vertices lie in z = 0: three position components, used with
// w = 1 by the vertex stage.
Kestrel::VertexLayout PlaneLayout() {
  // These two attributes feed the inputs that Vertex() declares, so a change here needs the same
  // change there.
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  return layout;
}

// The maps and functions every variant shares (after the bilinear map fetch).
const char* const kStitchFunctions =
    "uniform vec4 FSParam[6];\n"
    "uniform sampler2D leftFusionMap;\n"
    "uniform sampler2D rightFusionMap;\n"
    "uniform sampler2D leftUVLookupMap;\n"
    "uniform sampler2D leftAlphaLookupMap;\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "vec3 recoverData3f(vec3 c, vec3 g)\n"
    "{\n"
    "    return clamp((c + vec3(1.0)) * g - vec3(1.0), 0.0, 1.0);\n"
    "}\n"
    "vec2 map_plane_uv(vec2 c, mat4 r)\n"
    "{\n"
    "    float phi = PI * (1.0 - c.y);\n"
    "    float theta = 2.0 * PI * c.x;\n"
    "    vec3 d = normalize((r * vec4(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta), 1.0)).xyz);\n"
    "    float phi2 = acos(clamp(d.y, -1.0, 1.0));\n"
    "    float theta2 = atan(-d.x, d.z);\n"
    "    if (theta2 <= 0.0) theta2 += 2.0 * PI;\n"
    "    return clamp(vec2(theta2 / (2.0 * PI), phi2 / PI), 0.0, 1.0);\n"
    "}\n";

// The map textures are nearest-texel: every map read is the hand-made
// bilinear fetch at the given size (the maps' own, the uv map's for the
// fusion, alpha and colour-adjust maps).
const char* const kMain =
    "void main()\n"
    "{\n"
    "    mat4 r = mat4(FSParam[0], FSParam[1], FSParam[2], FSParam[3]);\n"
    "    vec2 s = FSParam[4].xy;\n"
    "    vec2 q = map_plane_uv(uv, r);\n"
    "    vec3 gL = tex2DBiLinear(leftFusionMap, q, s).xyz;\n"
    "    vec3 gR = tex2DBiLinear(rightFusionMap, q, s).xyz;\n"
    // The texel-centre adjustment of the uv and alpha maps.
    "    q = vec2(q.x + 0.5 / s.x, (q.y * (s.y - 1.0) + 0.5) / s.y);\n"
    "    vec4 t = tex2DBiLinear(leftUVLookupMap, q, s);\n"
    "    float a = tex2DBiLinear(leftAlphaLookupMap, q, s).x;\n"
    "    vec4 cL = lensColourLeft(t.xy);\n"
    "    vec4 cR = lensColourRight(t.zw);\n"
    "    if (FSParam[4].z == 1.0) {\n"
    "        cL.rgb *= tex2DBiLinear(colorAdjustMap, t.xy, s).x;\n"
    "        cR.rgb *= tex2DBiLinear(colorAdjustMap, t.zw, s).x;\n"
    "    }\n"
    "    cL.rgb = recoverData3f(cL.rgb, gL);\n"
    "    cR.rgb = recoverData3f(cR.rgb, gR);\n"
    "    float fL = tex2DBiLinear(fisheyeAlphaMap, t.xy, FSParam[5].xy).x;\n"
    "    float fR = tex2DBiLinear(fisheyeAlphaMap, t.zw, FSParam[5].xy).x;\n"
    "    float wL = a * fL;\n"
    "    float wR = (1.0 - a) * fR;\n"
    "    if (wL > 0.0 || wR > 0.0) a = wL / (wL + wR);\n"
    "    fragColor = vec4(mix(cR.rgb, cL.rgb, a), 1.0);\n"
    "}\n";

Kestrel::ShaderSetup Build(const std::string& name, ImageVariant variant, bool twoTextures,
                           program::Sampling sampling) {
  const bool single = sampling == program::Sampling::SingleTexel;
  // The suffix keeps the two samplings of one program apart by name.
  const std::string programName = single ? name + "_SingleTexel" : name;
  // map_plane_uv in the shared text goes from plane point to direction, through the rotation, and
  // back to map coordinates with v reversed: under an identity rotation (0.25, 0.75) gives phi =
  // PI/4 and theta = PI/2 and returns (0.25, 0.25). A longitude of zero or less gets a full turn
  // added, so u = 0 comes back as 1.
  std::string fragment = std::string(kHeader) +
                         (single ? program::SingleTexelSamplingSource() : program::BoxSamplingSource("1.1")) +
                         kMapFetch + kStitchFunctions;
  // The names are collected in the order in which the text declares the samplers; keep both in
  // step when adding one.
  std::vector<std::string> samplers = {"leftFusionMap", "rightFusionMap", "leftUVLookupMap", "leftAlphaLookupMap"};
  auto add = [&](const std::vector<std::string>& more) { samplers.insert(samplers.end(), more.begin(), more.end()); };
  fragment += ImageSamplerDeclarations(variant, "samplerImage");
  add(ImageSamplerNames(variant, "samplerImage"));
  if (twoTextures) {
    fragment += ImageSamplerDeclarations(variant, "samplerImageRight");
    add(ImageSamplerNames(variant, "samplerImageRight"));
  }
  fragment += "uniform sampler2D colorAdjustMap;\nuniform sampler2D fisheyeAlphaMap;\n";
  add({"colorAdjustMap", "fisheyeAlphaMap"});
  // The one-image variant declares the right-hand names too, but after the two maps, and both its
  // lens functions read samplerImage.
  if (!twoTextures) {
    fragment += ImageSamplerDeclarations(variant, "samplerImageRight");
    add(ImageSamplerNames(variant, "samplerImageRight"));
  }
  // The stitch maps put pixel centres on whole numbers (the CPU blender's
  // sampling), half a texel from GL's.
  fragment += ImageFetchFunction(variant, "samplerImage", true);
  if (twoTextures) {
    fragment += ImageFetchFunction(variant, "samplerImageRight", true);
    // The uv map addresses the lenses as halves of one side-by-side image, so each half is
    // stretched to its own texture: t.x = 0.25 reads the left texture at 0.5, t.x = 0.75 the right
    // one at 0.5.
    fragment +=
        "vec4 lensColourLeft(vec2 t) { return fetch_samplerImage(vec2(2.0 * t.x, t.y)); }\n"
        "vec4 lensColourRight(vec2 t) { return fetch_samplerImageRight(vec2(2.0 * (t.x - 0.5), t.y)); }\n";
  } else {
    fragment +=
        "vec4 lensColourLeft(vec2 t) { return fetch_samplerImage(t); }\n"
        "vec4 lensColourRight(vec2 t) { return fetch_samplerImage(t); }\n";
  }
  // kMain comes last because GLSL needs the functions it calls declared first. Its blend scales
  // the stitch alpha by each lens's fisheye alpha: a = 0.5 with fL = 1 and fR = 0 gives wL = 0.5,
  // wR = 0 and a = 1, the left lens alone. When both weights are zero the map's alpha stays, which
  // avoids 0 / 0. A fusion gain of 1 keeps a colour; 1.1 lifts 0.5 to 1.5 * 1.1 - 1 = 0.65.
  fragment += kMain;

  return MakeSetup(programName.c_str(), Vertex(), fragment, PlaneLayout(), DynamicStitchPlaneBlocks::kVSParam,
                   DynamicStitchPlaneBlocks::kFSParam, FragmentSamplers(samplers));
}

}  // namespace

Kestrel::ShaderSetup DynamicStitchDoubleFisheyeStitchProgram::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheyeStitchProgram", ImageVariant::RGB, false, sampling);
}
Kestrel::ShaderSetup DynamicStitchDoubleFisheyeStitchProgram_NV12::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheyeStitchProgram_NV12", ImageVariant::NV12, false, sampling);
}
Kestrel::ShaderSetup DynamicStitchDoubleFisheyeStitchProgram_YUV::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheyeStitchProgram_YUV", ImageVariant::YUV, false, sampling);
}
Kestrel::ShaderSetup DynamicStitchDoubleFisheye2TextureStitchProgram::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheye2TextureStitchProgram", ImageVariant::RGB, true, sampling);
}
Kestrel::ShaderSetup DynamicStitchDoubleFisheye2TextureStitchProgram_NV12::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheye2TextureStitchProgram_NV12", ImageVariant::NV12, true, sampling);
}
Kestrel::ShaderSetup DynamicStitchDoubleFisheye2TextureStitchProgram_YUV::Setup(program::Sampling sampling) {
  return Build("DynamicStitchDoubleFisheye2TextureStitchProgram_YUV", ImageVariant::YUV, true, sampling);
}

}  // namespace olmrender
