/*
 * Composes GLSL vertex and fragment sources from string pieces and wraps them, with vertex layout,
 * uniform blocks and sampler names, into a shader setup. Each public Setup call goes to Build with
 * a family, an image variant and a sampling; the family picks the vertex source, the fragment
 * source and the VSParam block. Nothing is cached or shared, so each call builds its text anew.
 * Uniform array lengths, component meanings and attribute locations exist here only as shader
 * text, so the blocks in the header and the code that fills them have to be kept in step by hand.
 */
#include "RenderObject/Fisheye/DynamicVertexFisheyePrograms.h"

#include <string>
#include <vector>

#include "RenderObject/Fisheye/FisheyeProgramParts.h"

namespace olmrender {
namespace {

using namespace fisheye_program;
using Kestrel::VertexAttr;
using Kestrel::VertexFormat;

// The 2 marks families whose second lens has a texture of its own. A new value needs a case in
// both LayoutOf and Build, and a place in TwoTextures if it reads two textures.
enum class Family { DoubleSphere, DoubleSphere2, SingleSphere, DoublePlane, DoublePlane2, SinglePlane };

bool TwoTextures(Family f) { return f == Family::DoubleSphere2 || f == Family::DoublePlane2; }

Kestrel::VertexLayout LayoutOf(Family f) {
  Kestrel::VertexLayout l;
  // Appends the three rotation columns at the point of the call: ahead of the mesh attributes for
  // spheres, after them for planes.
  const auto instances = [&] {
    l.Add(VertexAttr::Instance0, VertexFormat::Float3);
    l.Add(VertexAttr::Instance1, VertexFormat::Float3);
    l.Add(VertexAttr::Instance2, VertexFormat::Float3);
  };
  switch (f) {
    case Family::DoubleSphere:
    case Family::DoubleSphere2:
    case Family::SingleSphere:
      instances();
      l.Add(VertexAttr::Position, VertexFormat::Float4);
      l.Add(VertexAttr::TexCoord0, VertexFormat::Float2);
      // Matches SphereVertex, which declares texcoord1 only when there are two lenses.
      if (f != Family::SingleSphere) l.Add(VertexAttr::TexCoord1, VertexFormat::Float2);
      break;
    case Family::DoublePlane:
    case Family::DoublePlane2:
      l.Add(VertexAttr::Position, VertexFormat::Float3);
      l.Add(VertexAttr::TexCoord0, VertexFormat::Float2);
      instances();
      break;
    case Family::SinglePlane:
      l.Add(VertexAttr::Position, VertexFormat::Float4);
      l.Add(VertexAttr::TexCoord0, VertexFormat::Float2);
      instances();
      break;
  }
  return l;
}

// The three vectors become the columns of a mat3, the order in which glm stores a matrix, so a
// rotation from the CPU needs no transpose.
const char* const kInstances =
    "layout(location = 12) in vec3 instance0;\n"
    "layout(location = 13) in vec3 instance1;\n"
    "layout(location = 14) in vec3 instance2;\n";

std::string SphereVertex(bool twoLenses) {
  std::string s = std::string(kHeader) + kInstances;
  // The array length has to agree with the block Build selects: 8 vec4 are the 128 bytes of
  // kSphereVSParam, 4 are the 64 bytes of kSingleSphereVSParam.
  s += twoLenses ? "uniform vec4 VSParam[8];\n" : "uniform vec4 VSParam[4];\n";
  s += "layout(location = 0) in vec4 position;\n"
       "layout(location = 2) in vec2 texcoord0;\n"
       "out vec2 t0;\n"
       "out vec4 p;\n";
  if (twoLenses) s += "layout(location = 3) in vec2 texcoord1;\nout vec2 t1;\n";
  s += "void main()\n"
       "{\n"
       "    mat3 r = mat3(instance0, instance1, instance2);\n"
       "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(r * position.xyz, position.w);\n"
       "    t0 = texcoord0;\n";
  // p comes from the position before the rotation r, so the seam or the angle mask stays fixed to
  // the lenses while the stabiliser turns the sphere under the camera.
  s += twoLenses ? "    t1 = texcoord1;\n"
                   "    p = mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * position;\n"
                 : "    p = position;\n";
  return s + "}\n";
}

// Equirectangular direction of a plane coordinate.
const char* const kPlaneDirection =
    "vec3 planeDirection(float phi, float theta)\n"
    "{\n"
    "    return vec3(-sin(phi) * sin(theta), cos(phi), sin(phi) * cos(theta));\n"
    "}\n";

// The plane vertex itself stays put; only the direction it shows is turned, by the inverse of the
// rotations because the question is which lens direction lands on this spot. The plane's centre,
// texcoord (0.5, 0.5), gives phi = PI/2 and theta = PI, so planeDirection returns (0, 0, -1), the
// axis from which the seam angle is measured. Both lens projections are computed per vertex and
// interpolated.
std::string DoublePlaneVertex() {
  // Slots as read below: 0, 4, 8 and 12 each start a rotation, 16 to 19 hold curve, fov, band,
  // size and circles, 20 to 23 the clip transform and 24 to 27 the blend-space transform. block3
  // takes the xyz of three consecutive vec4, so slots 3, 7, 11 and 15 and each column's w are
  // never read; tightly packed 3x3 matrices would be misread.
  return std::string(kHeader) + kInstances + kLensProjection + kPlaneDirection + kSeamCurve +
         "uniform vec4 VSParam[28];\n"
         "layout(location = 0) in vec3 position;\n"
         "layout(location = 2) in vec2 texcoord0;\n"
         "out vec2 t1;\n"
         "out vec2 t2;\n"
         "out vec4 vpos;\n"
         "out float valpha;\n"
         "mat3 block3(int i) { return mat3(VSParam[i].xyz, VSParam[i + 1].xyz, VSParam[i + 2].xyz); }\n"
         "void main()\n"
         "{\n"
         "    gl_Position = mat4(VSParam[20], VSParam[21], VSParam[22], VSParam[23]) * vec4(position, 1.0);\n"
         "    vec3 d = planeDirection(PI * (1.0 - texcoord0.y), 2.0 * PI * texcoord0.x);\n"
         "    mat3 s = mat3(instance0, instance1, instance2);\n"
         "    d = normalize(inverse(block3(8) * s * block3(12)) * d);\n"
         "    vpos = mat4(VSParam[24], VSParam[25], VSParam[26], VSParam[27]) * vec4(d, 1.0);\n"
         "    valpha = bandPosition(degrees(atan(length(d.xy), -d.z)), VSParam[17].z);\n"
         "    vec2 size = vec2(VSParam[17].w, VSParam[18].x);\n"
         "    float fov = VSParam[17].y;\n"
         "    t1 = calTex(block3(0) * d, VSParam[18].yz, VSParam[18].w, VSParam[16], VSParam[17].x, fov, size);\n"
         "    t2 = calTex(block3(4) * d, VSParam[19].xy, VSParam[19].z, VSParam[16], VSParam[17].x, fov, size);\n"
         "}\n";
}

// Like the two-lens plane, but the horizontal angle is texcoord0.x times VSParam[7].x plus
// VSParam[7].y, so the plane may cover less than a full turn. VSParam[20].x must be exactly 1.0 to
// use the per-vertex rotations; otherwise the one rotation in slots 8 to 10 serves the whole
// plane. p receives the turned direction for the angle mask in SingleFragment.
std::string SinglePlaneVertex() {
  return std::string(kHeader) + kInstances + kLensProjection + kPlaneDirection +
         "uniform vec4 VSParam[21];\n"
         "layout(location = 0) in vec4 position;\n"
         "layout(location = 2) in vec2 texcoord0;\n"
         "out vec2 t0;\n"
         "out vec4 p;\n"
         "mat3 block3(int i) { return mat3(VSParam[i].xyz, VSParam[i + 1].xyz, VSParam[i + 2].xyz); }\n"
         "void main()\n"
         "{\n"
         "    gl_Position = mat4(VSParam[16], VSParam[17], VSParam[18], VSParam[19]) * position;\n"
         "    vec3 d = planeDirection(PI * (1.0 - texcoord0.y), texcoord0.x * VSParam[7].x + VSParam[7].y);\n"
         "    mat3 s = VSParam[20].x == 1.0 ? mat3(instance0, instance1, instance2) : block3(8);\n"
         "    d = inverse(block3(12) * s) * d;\n"
         "    p = vec4(d, 1.0);\n"
         "    t0 = calTex(block3(0) * d, VSParam[6].yz, VSParam[6].w, VSParam[4], VSParam[5].x, VSParam[5].y,\n"
         "                vec2(VSParam[5].w, VSParam[6].x));\n"
         "}\n";
}

std::string FragmentHead(ImageVariant variant, bool twoTextures, graphics_program::Sampling sampling) {
  const std::string sampled = sampling == graphics_program::Sampling::SingleTexel
                                  ? graphics_program::SingleTexelSamplingSource()
                                  : graphics_program::BoxSamplingSource("1.1");
  std::string s = std::string(kHeader) + sampled + kSeamCurve +
                  "uniform vec4 FSParam[1];\n"
                  "layout(location = 0) out vec4 fragColor;\n";
  // Both sampler sets are declared even with one texture, because Build lists both names for each
  // family. Only the fetch function of the right image depends on twoTextures.
  s += ImageSamplerDeclarations(variant, "samplerImage") + ImageSamplerDeclarations(variant, "samplerImageRight");
  s += ImageFetchFunction(variant, "samplerImage", true);
  if (twoTextures) s += ImageFetchFunction(variant, "samplerImageRight", true);
  return s;
}

std::string DoubleSphereFragment(ImageVariant variant, bool twoTextures, graphics_program::Sampling sampling) {
  std::string s = FragmentHead(variant, twoTextures, sampling) + "in vec2 t0;\nin vec2 t1;\nin vec4 p;\n";
  // For p.y > 0 the seam follows thetaU, the angle from the -z axis; otherwise it follows either
  // the same angle with a narrowing band or thetaA, the horizontal angle alone. With beta = 20,
  // n.y = -0.5 gives (1 - 0.0625) * 20 = 18.75 and n.y = -0.95 gives about 3.7, raised to 5. The
  // outer min keeps a beta below 5 as it is. pow is undefined for a negative base, so the
  // narrowing belongs in the branch where p.y is not positive.
  s += "void main()\n"
       "{\n"
       "    float beta = " + std::string(twoTextures ? "FSParam[0].y" : "FSParam[0].z") + ";\n"
       "    float thetaU = degrees(atan(length(p.xy), -p.z));\n"
       "    float thetaA = degrees(abs(atan(p.x, -p.z)));\n"
       "    float alpha;\n"
       "    if (p.y > 0.0) {\n"
       "        alpha = band(thetaU, beta);\n"
       "    } else if (FSParam[0].x > 0.0) {\n"
       "        vec3 n = normalize(p.xyz);\n"
       "        float b = min(max((1.0 - pow(-n.y, 4.0)) * beta, 5.0), beta);\n"
       "        alpha = band(thetaU, b);\n"
       "    } else {\n"
       "        alpha = band(thetaA, beta);\n"
       "    }\n"
       "    vec4 c1 = fetch_samplerImage(t0);\n";
  if (twoTextures) {
    s += "    vec4 c2 = fetch_samplerImageRight(t1);\n";
  } else {
    // Both lenses lie in one image here, so the same fetch serves t0 and t1. With FSParam[0].y
    // set, a coordinate above or below the image gives black before the mix instead of whatever
    // the sampler returns there.
    s += "    vec4 c2 = fetch_samplerImage(t1);\n"
         "    if (FSParam[0].y > 0.0) {\n"
         "        if (t0.y < 0.0 || t0.y > 1.0) c1 = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "        if (t1.y < 0.0 || t1.y > 1.0) c2 = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "    }\n";
  }
  return s + "    fragColor = vec4(mix(c2, c1, alpha).rgb, 1.0);\n}\n";
}

// Single lens, sphere or plane: black outside the lens's angle range.
std::string SingleFragment(ImageVariant variant, graphics_program::Sampling sampling) {
  // FSParam[0].x and .y are the smallest and largest angle from the +z axis, in radians. theta
  // runs from 0 to PI, so a lens looking along -z is described by a range ending at PI, not by a
  // flipped axis.
  return FragmentHead(variant, false, sampling) +
         "in vec2 t0;\nin vec4 p;\n"
         "void main()\n"
         "{\n"
         "    float theta = atan(length(p.xy), p.z);\n"
         "    if (theta > FSParam[0].y || theta < FSParam[0].x) {\n"
         "        fragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
         "        return;\n"
         "    }\n"
         "    fragColor = fetch_samplerImage(t0);\n"
         "}\n";
}

std::string DoublePlaneFragment(ImageVariant variant, bool twoTextures, graphics_program::Sampling sampling) {
  std::string s = FragmentHead(variant, twoTextures, sampling) + "in vec2 t1;\nin vec2 t2;\nin vec4 vpos;\nin float valpha;\n";
  if (twoTextures) {
    // t1 and t2 address a side-by-side frame, lens 1 in x 0 to 0.5 and lens 2 in 0.5 to 1. With
    // separate textures each half is stretched to full width: x = 0.25 in lens1 and x = 0.75 in
    // lens2 both become 0.5.
    s += "vec4 lens1(vec2 t) { return fetch_samplerImage(vec2(2.0 * t.x, t.y)); }\n"
         "vec4 lens2(vec2 t) { return fetch_samplerImageRight(vec2(2.0 * (t.x - 0.5), t.y)); }\n";
  } else {
    s += "vec4 lens1(vec2 t) { return fetch_samplerImage(t); }\n"
         "vec4 lens2(vec2 t) { return fetch_samplerImage(t); }\n";
  }
  // valpha only sorts the pixels: exactly 1 or 0 costs a single lens fetch, anything between goes
  // to the blend, whose weight is worked out again per pixel from vpos. The mirror 0.5 - t1.x
  // stays within the left half (0.1 becomes 0.4), so it must precede the doubling in lens1.
  s += "void main()\n"
       "{\n"
       "    vec2 t1m = FSParam[0].x > 0.0 ? vec2(0.5 - t1.x, t1.y) : t1;\n"
       "    if (valpha == 1.0) {\n"
       "        fragColor = lens1(t1m);\n"
       "    } else if (valpha == 0.0) {\n"
       "        fragColor = lens2(t2);\n"
       "    } else {\n"
       "        float phi = degrees(atan(length(vpos.xy), -vpos.z));\n"
       "        float b = FSParam[0].z;\n";
  // Two-texture programs narrow the band below the horizon unconditionally; the one-texture
  // program does so only when FSParam[0].y is set.
  s += twoTextures ? "        if (vpos.y < 0.0)\n" : "        if (FSParam[0].y > 0.0 && vpos.y < 0.0)\n";
  s += "            b = min(max((1.0 - pow(-vpos.y, 4.0)) * FSParam[0].z, 5.0), FSParam[0].z);\n"
       "        float a = band(phi, b);\n"
       "        fragColor = vec4(mix(lens2(t2), lens1(t1m), a).rgb, 1.0);\n"
       "    }\n";
  // The one-lens branches pass on the fetched alpha; this makes the result opaque whichever branch
  // ran.
  if (!twoTextures) s += "    fragColor.a = 1.0;\n";
  return s + "}\n";
}

// Joins the pieces of one program. The switch must set vs for each family, since it is
// dereferenced in the MakeSetup call.
Kestrel::ShaderSetup Build(const std::string& programName, Family family, ImageVariant variant,
                           graphics_program::Sampling sampling) {
  const bool single = sampling == graphics_program::Sampling::SingleTexel;
  // Box and single-texel programs differ in source, so they also get different names.
  const std::string name = single ? programName + "_SingleTexel" : programName;
  std::string vertex, fragment;
  const graphics_program::Block* vs = nullptr;
  switch (family) {
    case Family::DoubleSphere:
    case Family::DoubleSphere2:
      vertex = SphereVertex(true);
      fragment = DoubleSphereFragment(variant, TwoTextures(family), sampling);
      vs = &DynamicVertexBlocks::kSphereVSParam;
      break;
    case Family::SingleSphere:
      vertex = SphereVertex(false);
      fragment = SingleFragment(variant, sampling);
      vs = &DynamicVertexBlocks::kSingleSphereVSParam;
      break;
    case Family::DoublePlane:
    case Family::DoublePlane2:
      vertex = DoublePlaneVertex();
      fragment = DoublePlaneFragment(variant, TwoTextures(family), sampling);
      vs = &DynamicVertexBlocks::kPlaneVSParam;
      break;
    case Family::SinglePlane:
      vertex = SinglePlaneVertex();
      fragment = SingleFragment(variant, sampling);
      vs = &DynamicVertexBlocks::kSinglePlaneVSParam;
      break;
  }
  std::vector<std::string> samplers = ImageSamplerNames(variant, "samplerImage");
  for (const auto& n : ImageSamplerNames(variant, "samplerImageRight")) samplers.push_back(n);
  return MakeSetup(name.c_str(), vertex, fragment, LayoutOf(family), *vs, DynamicVertexBlocks::kFSParam,
                   FragmentSamplers(samplers));
}

}  // namespace

// #Name turns the class name into the program name, so renaming a class renames its program.
#define OLMRENDER_DEFINE_PROGRAM(Name, Fam, Var) \
  Kestrel::ShaderSetup Name::Setup(graphics_program::Sampling sampling) {    \
    return Build(#Name, Family::Fam, ImageVariant::Var, sampling);            \
  }

// RGB takes the bare name and the others a suffix; with single-texel sampling Build appends to
// that, giving for example DynamicVertexSingleFisheyeStitchProgram_NV12_SingleTexel.
#define OLMRENDER_DEFINE_FAMILY(Name, Fam)          \
  OLMRENDER_DEFINE_PROGRAM(Name, Fam, RGB)          \
  OLMRENDER_DEFINE_PROGRAM(Name##_NV12, Fam, NV12) \
  OLMRENDER_DEFINE_PROGRAM(Name##_YUV, Fam, YUV)

OLMRENDER_DEFINE_FAMILY(DynamicVertexDoubleFisheyeRenderProgram, DoubleSphere)
OLMRENDER_DEFINE_FAMILY(DynamicVertexDoubleFisheye2TexturesRenderProgram, DoubleSphere2)
OLMRENDER_DEFINE_FAMILY(DynamicVertexSingleFisheyeRenderProgram, SingleSphere)
OLMRENDER_DEFINE_FAMILY(DynamicVertexDoubleFisheyeStitchProgram, DoublePlane)
OLMRENDER_DEFINE_FAMILY(DynamicVertexDoubleFisheye2TexturesStitchProgram, DoublePlane2)
OLMRENDER_DEFINE_FAMILY(DynamicVertexSingleFisheyeStitchProgram, SinglePlane)

}  // namespace olmrender
