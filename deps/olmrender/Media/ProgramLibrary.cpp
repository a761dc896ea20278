/*
 * Builds shader setups by joining GLSL pieces held as string constants. The program functions at
 * the end choose a vertex and a fragment stage and pass them, directly or through a helper for
 * their family, to Make, which sets the sources and the input layout. Uniform blocks and samplers
 * are added afterwards, under names that have to match the uniforms in the joined text. GLSL needs
 * declarations before use, so the version line comes first, shared functions next and main last.
 * The two vertex layouts are built once and shared; a setup is built anew on each call.
 */
#include "Media/ProgramLibrary.h"

#include <string>

namespace olmrender {
namespace program_library {

namespace {

using graphics_program::AddBlock;
using graphics_program::kGlsl330Header;
using graphics_program::kTexFormatParam;
using graphics_program::kVSParam128;
using graphics_program::kVSParam64;
using Kestrel::ShaderStage;
using Kestrel::TextureType;

// Reads no uniform block, so positions must already be in clip space and texture coordinates
// arrive in the fragment stage unchanged. The attribute locations 0 and 2 are those of QuadLayout.
const char* const kPassVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    uv = texcoord0;\n"
    "}\n";

// GlslFragment and ExternalFragment put this ahead of the body, so a body writes fragColor without
// declaring it; a second declaration there would not compile.
const char* const kFragmentOutput = "layout(location = 0) out vec4 fragColor;\n";

// One plain fetch at uv with no box sampling and no colour matrix, so it reads nothing from
// TexFormatParam.
const char* const kNormal2Fragment =
    "uniform sampler2D samplerImage;\n"
    "in vec2 uv;\n"
    "void main() { fragColor = texture(samplerImage, uv); }\n";

// Takes position alone and applies no matrix, which is why SimipleLine pairs it with
// PositionLayout and adds no vertex block.
const char* const kLineVertex =
    "layout(location = 0) in vec4 position;\n"
    "void main() { gl_Position = position; }\n";

// The array holds one vec4, the 16 bytes of kColorParams, and its value is written out as it is,
// alpha included.
const char* const kLineFragment =
    "uniform vec4 FSParams[1];\n"
    "void main() { fragColor = FSParams[0]; }\n";

// Here VSParam is four vec4, the 64 bytes of kVSParam64, with no texture matrix. The position has
// three floats and w is set to 1, so the matrix's fourth column acts as a translation.
const char* const kRemapVertex =
    "uniform vec4 VSParam[4];\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * vec4(position, 1.0);\n"
    "    uv = texcoord0;\n"
    "}\n";

// Bilinear filtering by hand from four nearest fetches: `corner` is the
// texel centre below and left of c (in texels), `weight` the blend towards
// the next texel per axis.
const char* const kManualBilinear =
    "void bilinearCell(vec2 c, out vec2 corner, out vec2 weight)\n"
    "{\n"
    "    vec2 f = fract(c);\n"
    "    vec2 i = c - f;\n"
    "    if (f.x < 0.5) { i.x -= 1.0; weight.x = 0.5 + f.x; } else { weight.x = f.x - 0.5; }\n"
    "    if (f.y < 0.5) { i.y -= 1.0; weight.y = 0.5 + f.y; } else { weight.y = f.y - 0.5; }\n"
    "    corner = i + 0.5;\n"
    "}\n";

// The fixed point-of-view compression warp.
const char* const kRemapFragment =
    "uniform sampler2D tex;\n"
    "uniform vec4 FSParams[1];\n"
    "in vec2 uv;\n"
    "vec2 warp(vec2 p)\n"
    "{\n"
    "    float x = 2.0 * p.x - 1.0;\n"
    "    float y = 2.0 * p.y - 1.0;\n"
    "    return vec2(p.x + 0.5 * 0.06597166 * sin(3.1415927 * x),\n"
    "                p.y + 0.5 * y * (y + 1.0) * (y - 1.0) * (0.07823719 * x * x + 0.05808549));\n"
    "}\n"
    "vec4 fetch(vec2 p, float m) { return texture(tex, vec2(p.x, (1.0 - 2.0 * m) * p.y + m)); }\n"
    "void main()\n"
    "{\n"
    "    vec2 s = FSParams[0].xy;\n"
    "    vec2 t = vec2(1.0) / s;\n"
    "    float m = FSParams[0].z;\n"
    "    vec2 p = warp(uv);\n"
    "    vec2 d10 = warp(uv + vec2(t.x, 0.0)) - p;\n"
    "    vec2 d01 = warp(uv + vec2(0.0, t.y)) - p;\n"
    "    vec2 d11 = warp(uv + t) - p;\n"
    "    vec2 corner;\n"
    "    vec2 w;\n"
    "    bilinearCell(p * s, corner, w);\n"
    "    vec2 q = corner * t;\n"
    "    vec4 p00 = fetch(q, m);\n"
    "    vec4 p10 = fetch(q + d10, m);\n"
    "    vec4 p01 = fetch(q + d01, m);\n"
    "    vec4 p11 = fetch(q + d11, m);\n"
    "    fragColor = mix(mix(p00, p10, w.x), mix(p01, p11, w.x), w.y);\n"
    "}\n";

// Where the picture is sampled: through the remap texture when remapping is
// on, else at uv.
const char* const kPlaneRemapSampling =
    "uniform vec4 FSParams[2];\n"
    "in vec2 uv;\n"
    "vec2 remapped(sampler2D map)\n"
    "{\n"
    "    if (FSParams[1].x <= 0.0) return uv;\n"
    "    vec2 k = FSParams[0].xy;\n"
    "    vec2 t = vec2(1.0) / k;\n"
    "    vec2 at = uv * (k - vec2(1.0)) / k + vec2(0.5) / k;\n"
    "    at.y = 1.0 - at.y;\n"
    "    vec2 corner;\n"
    "    vec2 w;\n"
    "    bilinearCell(at * k, corner, w);\n"
    "    vec2 q = corner * t;\n"
    "    vec2 p00 = texture(map, q).xy;\n"
    "    vec2 p10 = texture(map, q + vec2(t.x, 0.0)).xy;\n"
    "    vec2 p01 = texture(map, q + vec2(0.0, t.y)).xy;\n"
    "    vec2 p11 = texture(map, q + t).xy;\n"
    "    vec2 r = mix(mix(p00, p10, w.x), mix(p01, p11, w.x), w.y) / FSParams[0].zw;\n"
    "    return vec2(r.x, 1.0 - r.y);\n"
    "}\n";

// The picture is already RGB, so the colour matrix is not applied. The two tiny terms tie the
// output to the matrix and the chroma offset without a visible change: a matrix entry of 1 moves
// red by 1e-7, while one 8-bit step is about 0.0039.
const char* const kPlaneRemapRgbMain =
    "uniform sampler2D uvReMapTexture;\n"
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    vec2 c = remapped(uvReMapTexture);\n"
    "    vec4 color = boxSampling(samplerImage, c, TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    color.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = color;\n"
    "}\n";

// The chroma plane is half the luma size on both axes, so a 1920x1080 picture samples chroma as
// 960x540. The offset must come off both chroma values before the matrix is applied, and the
// fourth component 1.0 lets the matrix add its constant column.
const char* const kPlaneRemapNv12Main =
    "uniform sampler2D uvReMapTexture;\n"
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "void main()\n"
    "{\n"
    "    vec2 c = remapped(uvReMapTexture);\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    float o = TexFormatParam[8].x;\n"
    "    float y = boxSampling(samplerImage, c, size, box).r;\n"
    "    vec2 uv2 = boxSampling(samplerImage_sub0, c, size * 0.5, box).rg - vec2(o);\n"
    "    fragColor = colorMatrix() * vec4(y, uv2, 1.0);\n"
    "}\n";

// Works as the NV12 main does, except that U and V come from the red channel of two separate
// half-size planes. Each needs its own sampler and its own subtraction of the chroma offset.
const char* const kPlaneRemapYuvMain =
    "uniform sampler2D uvReMapTexture;\n"
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImage_sub1;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "uniform sampler2D samplerImageRight_sub1;\n"
    "void main()\n"
    "{\n"
    "    vec2 c = remapped(uvReMapTexture);\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    float o = TexFormatParam[8].x;\n"
    "    float y = boxSampling(samplerImage, c, size, box).r;\n"
    "    float u = boxSampling(samplerImage_sub0, c, size * 0.5, box).r - o;\n"
    "    float v = boxSampling(samplerImage_sub1, c, size * 0.5, box).r - o;\n"
    "    fragColor = colorMatrix() * vec4(y, u, v, 1.0);\n"
    "}\n";

// The external-image variants, GLSL ES 3.00: the image box-sampled as
// the 2D variants sample theirs, over the external sampler type, and read
// as RGB or (with the YUV-target extension) as its raw Y, U, V converted by
// the colour matrix. The remap map stays a 2D texture.
const char* const kExternalHeader =
    "#version 300 es\n"
    "#ifdef GL_OES_EGL_image_external_essl3\n"
    "#extension GL_OES_EGL_image_external_essl3 : require\n"
    "#else\n"
    "#extension GL_OES_EGL_image_external : require\n"
    "#endif\n";

// samplerExternalOES returns RGB, so no conversion follows. The boxSampling called here is the
// copy that ExternalFragment has rewritten to take the external sampler type.
const char* const kPlaneRemapExternalRgbMain =
    "uniform sampler2D uvReMapTexture;\n"
    "uniform samplerExternalOES samplerImage;\n"
    "uniform samplerExternalOES samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    vec2 c = remapped(uvReMapTexture);\n"
    "    vec4 color = boxSampling(samplerImage, c, TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    color.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = color;\n"
    "}\n";

// The Y2Y sampler returns Y, U and V together in one texel, so there are no chroma planes to size
// separately. The offset is taken from U and V only, then the colour matrix makes RGB.
const char* const kPlaneRemapExternalYuvMain =
    "uniform sampler2D uvReMapTexture;\n"
    "uniform __samplerExternal2DY2YEXT samplerImage;\n"
    "uniform __samplerExternal2DY2YEXT samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    vec2 c = remapped(uvReMapTexture);\n"
    "    float o = TexFormatParam[8].x;\n"
    "    vec3 yuv = boxSampling(samplerImage, c, TexFormatParam[9].xy, TexFormatParam[8].zw).rgb;\n"
    "    fragColor = colorMatrix() * vec4(yuv.x, yuv.y - o, yuv.z - o, 1.0);\n"
    "}\n";

// Reuses the 2D box sampling text by swapping its sampler parameter type. This relies on that text
// declaring the parameter as "sampler2D s" with a single space; with other spelling nothing is
// replaced and the calls with an external sampler fail to compile.
std::string ExternalFragment(bool rawYuv) {
  std::string sampling = graphics_program::BoxSamplingSource();
  const std::string sampler2D = "sampler2D s";
  const std::string external = rawYuv ? "__samplerExternal2DY2YEXT s" : "samplerExternalOES s";
  // The search resumes at the replaced spot and still ends, because neither replacement contains
  // "sampler2D s". Only the box sampling text is rewritten, before the join, so the map parameter
  // of `remapped` keeps its 2D type.
  for (size_t at = sampling.find(sampler2D); at != std::string::npos; at = sampling.find(sampler2D, at))
    sampling.replace(at, sampler2D.size(), external);
  // The order is fixed by GLSL ES: the version line is first, extension lines precede all other
  // code, and the default float precision must be set before fragColor, since fragment shaders
  // have none. bilinearCell has to stand before `remapped`, which calls it.
  return std::string(kExternalHeader) + (rawYuv ? "#extension GL_EXT_YUV_target : require\n" : "") +
         "precision highp float;\n" + kFragmentOutput + sampling + kManualBilinear + kPlaneRemapSampling +
         (rawYuv ? kPlaneRemapExternalYuvMain : kPlaneRemapExternalRgbMain);
}

// Carries its own ES version line, because both stages of a program must be in the same language
// family and the 330 vertex source cannot be linked with an ES fragment. Vectors 0 to 3 are the
// position matrix and 4 to 7 the texture matrix, together the 128 bytes of kVSParam128.
const char* const kExternalVertex =
    "#version 300 es\n"
    "uniform vec4 VSParam[8];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    uv = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "}\n";

// One separable pass of a 9-tap Gaussian; the weights sum to 1.
const char* const kGaussianVertex =
    "uniform vec4 VSParams[2];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 taps[9];\n"
    "void main()\n"
    "{\n"
    "    gl_Position = position;\n"
    "    vec2 o = VSParams[0].xy * VSParams[0].zw * VSParams[1].x;\n"
    "    taps[0] = texcoord0;\n"
    "    for (int k = 1; k <= 4; ++k) {\n"
    "        taps[2 * k - 1] = texcoord0 - float(k) * o;\n"
    "        taps[2 * k] = texcoord0 + float(k) * o;\n"
    "    }\n"
    "}\n";

// The weights serve the centre once and the other four distances twice: 0.382928 + 2 * 0.308536 =
// 1.0, so brightness is kept. Taps 2k-1 and 2k are the mirrored pair at distance k, for example 5
// and 6 for k = 3. Alpha is set to 1 whatever the input holds.
const char* const kGaussianFragment =
    "uniform sampler2D inputTexture;\n"
    "in vec2 taps[9];\n"
    "void main()\n"
    "{\n"
    "    const float w[5] = float[5](0.382928, 0.241732, 0.060598, 0.005977, 0.000229);\n"
    "    vec3 rgb = w[0] * texture(inputTexture, taps[0]).rgb;\n"
    "    for (int k = 1; k <= 4; ++k)\n"
    "        rgb += w[k] * (texture(inputTexture, taps[2 * k - 1]).rgb + texture(inputTexture, taps[2 * k]).rgb);\n"
    "    fragColor = vec4(rgb, 1.0);\n"
    "}\n";

// Shared by both radial blurs, so each main must follow it. Coordinates of exactly 0 or 1 still
// count as inside the picture.
const char* const kRadialInputs =
    "uniform sampler2D inputTexture;\n"
    "uniform vec4 FSParams[2];\n"
    "in vec2 uv;\n"
    "bool outside(vec2 p) { return p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0; }\n";

// Zoom: samples along the ray from the centre, a point that leaves the
// picture replaced by the fragment's own.
const char* const kZoomBlurMain =
    "void main()\n"
    "{\n"
    "    vec2 c = FSParams[0].xy;\n"
    "    vec2 t = FSParams[0].zw;\n"
    "    vec2 dir = (uv - c) / t;\n"
    "    float len = length(dir);\n"
    "    float n = FSParams[1].y + 1.0;\n"
    "    if (len == 0.0) { len = 1.0; n = 1.0; }\n"
    "    vec2 step = dir / len * t * FSParams[1].x;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (float i = 0.0; i < n; i += 1.0) {\n"
    "        vec2 p = uv + i * step;\n"
    "        sum += texture(inputTexture, outside(p) ? uv : p);\n"
    "    }\n"
    "    fragColor = sum / n;\n"
    "}\n";

// Spin: samples on the circle through the fragment around the centre,
// points that leave the picture skipped.
const char* const kSpinBlurMain =
    "void main()\n"
    "{\n"
    "    vec2 c = FSParams[0].xy;\n"
    "    vec2 t = FSParams[0].zw;\n"
    "    vec2 dir = (uv - c) / t;\n"
    "    float len = length(dir);\n"
    "    float n = FSParams[1].y + 1.0;\n"
    "    float angle = 0.0;\n"
    "    if (len == 0.0) { len = 1.0; n = 1.0; } else { angle = atan(dir.y, dir.x); }\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float counted = 0.0;\n"
    "    for (float i = 0.0; i < n; i += 1.0) {\n"
    "        float a = angle + 0.01 * i * FSParams[1].x;\n"
    "        vec2 p = c + len * vec2(cos(a), sin(a)) * t;\n"
    "        if (outside(p)) continue;\n"
    "        sum += texture(inputTexture, p);\n"
    "        counted += 1.0;\n"
    "    }\n"
    "    fragColor = counted > 0.0 ? sum / counted : vec4(0.0);\n"
    "}\n";

const char* const kBackgroundFragment =
    "uniform vec4 FSParams[1];\n"
    "in vec2 uv;\n"
    "void main() {}\n";

// The language must agree with the version line in both sources: the default fits text made by
// Glsl and GlslFragment, while ExternalVariant passes GLSLES3. Callers hand in temporaries, and
// those strings end with the calling statement.
Kestrel::ShaderSetup Make(const char* name, const std::string& vertex, const std::string& fragment,
                          const Kestrel::VertexLayout& layout,
                          Kestrel::ShaderLang::Code lang = Kestrel::ShaderLang::GLSL330) {
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(lang, vertex.c_str(), fragment.c_str());
  setup.SetInputLayout(layout);
  return setup;
}

// The body must not have a version line of its own. kQuadVertexSource is handed to Make without
// this wrapper.
std::string Glsl(const char* body) { return std::string(kGlsl330Header) + body; }
std::string GlslFragment(const std::string& body) { return std::string(kGlsl330Header) + kFragmentOutput + body; }

// Slots count up from 0 in list order, so inserting or moving a name renumbers the samplers after
// it. All are added as 2D fragment textures, which is why the external variants do not use this.
void AddSamplers(Kestrel::ShaderSetup& setup, std::initializer_list<const char*> names) {
  int32_t slot = 0;
  for (const char* name : names) setup.AddTexture(name, TextureType::Texture2D, ShaderStage::FS, slot++);
}

// Common build of the three 2D remap programs, which differ in main and samplers. `remapped`
// blends four map texels by hand: at texel position (10.3, 5.7) bilinearCell gives corner (9.5,
// 5.5) and weights (0.8, 0.2), so the right-hand texels count for 80 percent and the next row for
// 20.
Kestrel::ShaderSetup PlaneRemapVariant(const char* name, const char* main, std::initializer_list<const char*> samplers) {
  Kestrel::ShaderSetup setup =
      Make(name, graphics_program::kQuadVertexSource,
           GlslFragment(graphics_program::BoxSamplingSource() + kManualBilinear + kPlaneRemapSampling + main),
           graphics_program::QuadLayout());
  AddBlock(setup, kVSParam128, ShaderStage::VS, 0);
  AddBlock(setup, kTexFormatParam, ShaderStage::FS, 0);
  // Slot 1, because TexFormatParam holds slot 0 of the same stage. With a map 64 texels wide, uv 0
  // to 1 becomes 0.5/64 to 63.5/64, so the picture's edges fall on the centres of the outer map
  // texels. The y axis is flipped for the lookup and flipped back in the result.
  AddBlock(setup, kPlaneRemapParams, ShaderStage::FS, 1);
  AddSamplers(setup, samplers);
  return setup;
}

// The blocks sit in the same slots as in PlaneRemapVariant, but the samplers do not: here the
// picture is at 0 and the map at 1, whereas the 2D variants have the map first. Types are mixed,
// so each sampler is added by hand.
Kestrel::ShaderSetup ExternalVariant(const char* name, bool rawYuv) {
  Kestrel::ShaderSetup setup = Make(name, kExternalVertex, ExternalFragment(rawYuv), graphics_program::QuadLayout(),
                                    Kestrel::ShaderLang::GLSLES3);
  AddBlock(setup, kVSParam128, ShaderStage::VS, 0);
  AddBlock(setup, kTexFormatParam, ShaderStage::FS, 0);
  AddBlock(setup, kPlaneRemapParams, ShaderStage::FS, 1);
  setup.AddTexture("samplerImage", TextureType::TextureExternal, ShaderStage::FS, 0);
  setup.AddTexture("uvReMapTexture", TextureType::Texture2D, ShaderStage::FS, 1);
  setup.AddTexture("samplerImageRight", TextureType::TextureExternal, ShaderStage::FS, 2);
  return setup;
}

// The single block goes to slot 0 of the stage that reads it: the vertex stage for the Gaussian,
// the fragment stage for the others. Samplers are left to the caller.
Kestrel::ShaderSetup Blur(const char* name, const std::string& vertex, const std::string& fragment,
                          const graphics_program::Block& block, ShaderStage::Code stage) {
  Kestrel::ShaderSetup setup = Make(name, vertex, fragment, graphics_program::QuadLayout());
  AddBlock(setup, block, stage, 0);
  return setup;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid;
// C++ makes the initialisation of a local static thread-safe.
const Kestrel::VertexLayout& PositionLayout() {
  static const Kestrel::VertexLayout layout = [] {
    Kestrel::VertexLayout l;
    l.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
    return l;
  }();
  return layout;
}

// Three-float positions match the vec3 input of kRemapVertex, so this layout goes with Remap and
// not with the quad programs, whose position has four floats.
const Kestrel::VertexLayout& Position3Layout() {
  static const Kestrel::VertexLayout layout = [] {
    Kestrel::VertexLayout l;
    l.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
    l.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

// Needs the 128-byte block because the shared quad vertex stage reads both the position and the
// texture matrix.
Kestrel::ShaderSetup NormalProgram2() {
  Kestrel::ShaderSetup setup =
      Make("NormalProgram2", graphics_program::kQuadVertexSource, GlslFragment(kNormal2Fragment),
           graphics_program::QuadLayout());
  AddBlock(setup, kVSParam128, ShaderStage::VS, 0);
  AddSamplers(setup, {"samplerImage"});
  return setup;
}

Kestrel::ShaderSetup SimipleLine() {
  Kestrel::ShaderSetup setup = Make("SimipleLine", Glsl(kLineVertex), GlslFragment(kLineFragment), PositionLayout());
  AddBlock(setup, kColorParams, ShaderStage::FS, 0);
  return setup;
}

// The warp shifts x by at most about 0.033 and leaves the edges in place: p.x = 0.75 becomes
// 0.783, while 0 and 1 stay. The four fetches are spaced by how far the warp carries a one-texel
// step. The margin then squeezes y, so 0.1 maps 0..1 to 0.1..0.9.
Kestrel::ShaderSetup Remap() {
  Kestrel::ShaderSetup setup =
      Make("Remap", Glsl(kRemapVertex), GlslFragment(std::string(kManualBilinear) + kRemapFragment), Position3Layout());
  AddBlock(setup, kVSParam64, ShaderStage::VS, 0);
  AddBlock(setup, kRemapParams, ShaderStage::FS, 0);
  AddSamplers(setup, {"tex"});
  return setup;
}

Kestrel::ShaderSetup PlaneRemap() {
  return PlaneRemapVariant("PlaneRemap", kPlaneRemapRgbMain, {"uvReMapTexture", "samplerImage", "samplerImageRight"});
}

// Slots follow the list: map 0, luma 1, chroma 2, then the right-hand pair at 3 and 4.
Kestrel::ShaderSetup PlaneRemapNV12() {
  return PlaneRemapVariant("PlaneRemap_NV12", kPlaneRemapNv12Main,
                           {"uvReMapTexture", "samplerImage", "samplerImage_sub0", "samplerImageRight",
                            "samplerImageRight_sub0"});
}

Kestrel::ShaderSetup PlaneRemapYUV() {
  return PlaneRemapVariant("PlaneRemap_YUV", kPlaneRemapYuvMain,
                           {"uvReMapTexture", "samplerImage", "samplerImage_sub0", "samplerImage_sub1",
                            "samplerImageRight", "samplerImageRight_sub0", "samplerImageRight_sub1"});
}

// The true flag selects the raw YUV main and adds the GL_EXT_YUV_target line. That line says
// "require", so the shader fails to compile on a driver without the extension.
Kestrel::ShaderSetup PlaneRemapOES() {
  return ExternalVariant("PlaneRemap_OES", true);
}

// With false the external sampler delivers RGB and the YUV-target extension is not requested.
Kestrel::ShaderSetup PlaneRemapOESExternal() {
  return ExternalVariant("PlaneRemap_OES_EXTERNAL", false);
}

Kestrel::ShaderSetup GaussianProgram() {
  Kestrel::ShaderSetup setup = Blur("GaussianProgram", Glsl(kGaussianVertex), GlslFragment(kGaussianFragment),
                                    kGaussianParams, ShaderStage::VS);
  AddSamplers(setup, {"inputTexture"});
  return setup;
}

// Takes amount + 1 samples, the first at the fragment itself, spaced by the blur size in texels:
// amount 8 and size 2 reach 16 texels outwards. At the exact centre there is no direction, so a
// single sample is taken and the division by zero is avoided.
Kestrel::ShaderSetup RadialBlurProgram0() {
  Kestrel::ShaderSetup setup = Blur("RadialBlurProgram0", Glsl(kPassVertex),
                                    GlslFragment(std::string(kRadialInputs) + kZoomBlurMain), kRadialBlurParams,
                                    ShaderStage::FS);
  AddSamplers(setup, {"inputTexture"});
  return setup;
}

Kestrel::ShaderSetup RadialBlurProgram1() {
  Kestrel::ShaderSetup setup = Blur("RadialBlurProgram1", Glsl(kPassVertex),
                                    GlslFragment(std::string(kRadialInputs) + kSpinBlurMain), kSpinBlurParams,
                                    ShaderStage::FS);
  AddSamplers(setup, {"inputTexture"});
  return setup;
}

// Adds no sampler, as its fragment source declares none.
Kestrel::ShaderSetup BlurBackgroundProgram() {
  return Blur("BlurBackgroundProgram", Glsl(kPassVertex), GlslFragment(kBackgroundFragment), kColorParams,
              ShaderStage::FS);
}

}  // namespace program_library
}  // namespace olmrender
