/*
 * Assembles shader setups by joining GLSL string fragments and declaring the uniform blocks,
 * textures and vertex layout that go with them. The sampling programs share one scheme: a header,
 * a sampling source (box or single texel), the common inputs, then a main for RGB, NV12 or planar
 * YUV. The external-image programs reuse the box source with its sampler type rewritten. Names,
 * slots and block sizes declared in the setups must agree with the GLSL text and with what the
 * draw code uploads, so a change to one side needs the other.
 */
#include "Media/GraphicsPrograms.h"

#include <string>

namespace olmrender {
namespace graphics_program {

namespace {

using Kestrel::ShaderStage;
using Kestrel::TextureType;

// This is a macro and not a constant so that the compiler can join it to the adjacent string
// literals. The version line has to stay first, and #extension lines have to precede other GLSL
// code.
#define GLSL330_HEADER                                     \
  "#version 330\n"                                         \
  "#ifdef GL_ARB_shading_language_420pack\n"               \
  "#extension GL_ARB_shading_language_420pack : require\n" \
  "#endif\n"

// The eight vec4 are the columns of two matrices, 8 * 16 = 128 bytes. The second one transforms
// the texture coordinates here, per vertex, unlike kNormalVertex, which leaves that to the
// fragment shader.
const char* const kQuadVertex = GLSL330_HEADER
    "uniform vec4 VSParam[8];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    uv = (mat4(VSParam[4], VSParam[5], VSParam[6], VSParam[7]) * vec4(texcoord0, 0.0, 1.0)).xy;\n"
    "}\n";

const char* const kQuadFragment = GLSL330_HEADER
    "uniform sampler2D tex;\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main() { fragColor = texture(tex, uv); }\n";

// x = T u - l + sign(clamp(u, l / T, (l + 1) / T) - u): the left padding
// shows the image's right end, the right padding its left end.
const char* const kRepeatFragment = GLSL330_HEADER
    "uniform sampler2D tex;\n"
    "uniform vec4 FSParams[1];\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    float l = FSParams[0].x;\n"
    "    float t = 1.0 + l + FSParams[0].y;\n"
    "    float x = t * uv.x - l + sign(clamp(uv.x, l / t, (l + 1.0) / t) - uv.x);\n"
    "    fragColor = texture(tex, vec2(x, uv.y));\n"
    "}\n";

// Per axis s = sign(1 / (1 + p) - u); sample = s u (1 + p) + (1 - s).
const char* const kMirrorFragment = GLSL330_HEADER
    "uniform sampler2D tex;\n"
    "uniform vec4 FSParams[1];\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void main()\n"
    "{\n"
    "    vec2 p = FSParams[0].xy;\n"
    "    vec2 s = sign(vec2(1.0) / (vec2(1.0) + p) - uv);\n"
    "    fragColor = texture(tex, s * uv * (vec2(1.0) + p) + (vec2(1.0) - s));\n"
    "}\n";

// The coordinate is passed on untransformed, because the box arithmetic works in plain texture
// space and mapUV applies the sampling matrix at each fetch.
const char* const kNormalVertex = GLSL330_HEADER
    "uniform vec4 VSParam[4];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    uv = texcoord0;\n"
    "}\n";

// What every sampling variant declares: the sampling matrix, the colour
// matrix and the block centre of the chroma fetch.
const char* const kSamplingCommon =
    "uniform vec4 TexFormatParam[10];\n"
    "vec2 mapUV(vec2 c)\n"
    "{\n"
    "    return (mat4(TexFormatParam[0], TexFormatParam[1], TexFormatParam[2], TexFormatParam[3]) *\n"
    "            vec4(c, 0.0, 1.0)).xy;\n"
    "}\n"
    "mat4 colorMatrix()\n"
    "{\n"
    "    return mat4(TexFormatParam[4], TexFormatParam[5], TexFormatParam[6], TexFormatParam[7]);\n"
    "}\n"
    // The coordinate at the centre of the fragment's 2x2 pixel block, with dx
    // and dy the change of c per pixel. Chroma fetched there is one value per
    // block: on an unscaled draw the centre of the source's chroma texel, so
    // a 4:2:0 frame keeps its chroma through RGB and the 4:2:0 read-back,
    // which takes one pixel of each block.
    "vec2 blockCentre(vec2 c, vec2 dx, vec2 dy)\n"
    "{\n"
    "    vec2 d = floor(gl_FragCoord.xy * 0.5) * 2.0 + 1.0 - gl_FragCoord.xy;\n"
    "    return c + dx * d.x + dy * d.y;\n"
    "}\n";

// The chroma coordinate of a fetch at c (texture size `size`): the block
// centre while one fetch covers the box and a pixel spans at most one
// texel (unscaled, enlarged or turned draws); else c, so that a reduced
// picture keeps each pixel's own chroma.
const char* const kBoxChroma =
    "bool unreduced(vec2 dx, vec2 dy, vec2 size)\n"
    "{\n"
    "    mat2 m = mat2(TexFormatParam[0].xy, TexFormatParam[1].xy);\n"
    "    return length((m * dx) * size) <= 1.01 && length((m * dy) * size) <= 1.01;\n"
    "}\n"
    "vec2 chromaCoord(vec2 c, vec2 dx, vec2 dy, vec2 size, vec2 box)\n"
    "{\n"
    "    return (box.x <= 1.1 && box.y <= 1.1 && unreduced(dx, dy, size)) ? blockCentre(c, dx, dy) : c;\n"
    "}\n";

const char* const kSingleFetchChroma =
    "bool unreduced(vec2 dx, vec2 dy, vec2 size)\n"
    "{\n"
    "    mat2 m = mat2(TexFormatParam[0].xy, TexFormatParam[1].xy);\n"
    "    return length((m * dx) * size) <= 1.01 && length((m * dy) * size) <= 1.01;\n"
    "}\n"
    "vec2 chromaCoord(vec2 c, vec2 dx, vec2 dy, vec2 size, vec2 box)\n"
    "{\n"
    "    return unreduced(dx, dy, size) ? blockCentre(c, dx, dy) : c;\n"
    "}\n";

// The chroma coordinate of a plane of `chromaSize` texels: the block centre
// of `chromaCoord` on the axes the plane halves, c on the others.
const char* const kSubsampledChroma =
    "vec2 chromaCoord(vec2 c, vec2 dx, vec2 dy, vec2 size, vec2 box, vec2 chromaSize)\n"
    "{\n"
    "    vec2 centre = chromaCoord(c, dx, dy, size, box);\n"
    "    bvec2 halved = lessThan(chromaSize * 1.5, size);\n"
    "    return vec2(halved.x ? centre.x : c.x, halved.y ? centre.y : c.y);\n"
    "}\n";

// Box sampling: a single fetch when the box is at most 1.1 texels; else the
// box around c * size is covered in 2-texel spans, each fetched at its
// centre (with the texture's filtering) and weighted by its area.
const char* const kBoxLoop =
    "vec4 boxSampling(sampler2D s, vec2 c, vec2 size, vec2 box)\n"
    "{\n"
    "    if (box.x <= 1.1 && box.y <= 1.1) return texture(s, mapUV(c));\n"
    "    vec2 start = c * size - box * 0.5;\n"
    "    vec2 end = c * size + box * 0.5;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float area = 0.0;\n"
    "    for (float y = floor(start.y); y < ceil(end.y); y += 2.0) {\n"
    "        float y0 = max(y, start.y);\n"
    "        float y1 = min(y + 2.0, end.y);\n"
    "        for (float x = floor(start.x); x < ceil(end.x); x += 2.0) {\n"
    "            float x0 = max(x, start.x);\n"
    "            float x1 = min(x + 2.0, end.x);\n"
    "            float a = (x1 - x0) * (y1 - y0);\n"
    "            sum += texture(s, mapUV(vec2(x0 + x1, y0 + y1) * 0.5 / size)) * a;\n"
    "            area += a;\n"
    "            if (x1 >= end.x) break;\n"
    "        }\n"
    "        if (y1 >= end.y) break;\n"
    "    }\n"
    "    if (area <= 0.001) return texture(s, mapUV(c));\n"
    "    return sum / area;\n"
    "}\n";

// The single fetch alone, for draws whose box is one texel: a software
// rasteriser runs a loop's body even when no lane takes it.
const char* const kSingleFetch =
    "vec4 boxSampling(sampler2D s, vec2 c, vec2 size, vec2 box)\n"
    "{\n"
    "    return texture(s, mapUV(c));\n"
    "}\n";

// This text goes between the sampling source and a main, since the mains call writeDepth and use
// uv and fragColor, which GLSL wants declared beforehand.
const char* const kNormalInputs =
    "uniform vec4 FSParam[1];\n"
    "in vec2 uv;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "void writeDepth()\n"
    "{\n"
    "    if (FSParam[0].x > 0.0) gl_FragDepth = gl_FragCoord.z;\n"
    "}\n";

// The fetched colour is already RGB, so no colour matrix is applied. The two scaled terms add
// about 1e-7 to red when that matrix is identity, far below an 8-bit step of about 0.004, while
// still making the shader read those uniforms.
const char* const kNormalRgbMain =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    writeDepth();\n"
    "    vec4 c = boxSampling(samplerImage, uv, TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    c.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = c;\n"
    "}\n";

const char* const kNormalNv12Main =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "void main()\n"
    "{\n"
    "    writeDepth();\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    float o = TexFormatParam[8].x;\n"
    "    vec2 cuv = chromaCoord(uv, dFdx(uv), dFdy(uv), size, box);\n"
    "    float y = boxSampling(samplerImage, uv, size, box).r;\n"
    "    vec2 c = boxSampling(samplerImage_sub0, cuv, size * 0.5, box).rg - vec2(o);\n"
    "    fragColor = colorMatrix() * vec4(y, c, 1.0);\n"
    "}\n";

// The actual size of the U plane decides which axes are subsampled, so one program serves several
// planar layouts. For 1920x1080 luma with 960x1080 chroma, 960 * 1.5 = 1440 is below 1920, so x
// uses the block centre, while 1080 * 1.5 = 1620 is not below 1080, so y stays at the pixel. U and
// V share this coordinate, which requires both planes to have the same size.
const char* const kNormalYuvMain =
    "uniform sampler2D samplerImage;\n"
    "uniform sampler2D samplerImage_sub0;\n"
    "uniform sampler2D samplerImage_sub1;\n"
    "uniform sampler2D samplerImageRight;\n"
    "uniform sampler2D samplerImageRight_sub0;\n"
    "uniform sampler2D samplerImageRight_sub1;\n"
    "void main()\n"
    "{\n"
    "    writeDepth();\n"
    "    vec2 size = TexFormatParam[9].xy;\n"
    "    vec2 box = TexFormatParam[8].zw;\n"
    "    float o = TexFormatParam[8].x;\n"
    "    vec2 cuv = chromaCoord(uv, dFdx(uv), dFdy(uv), size, box, vec2(textureSize(samplerImage_sub0, 0)));\n"
    "    float y = boxSampling(samplerImage, uv, size, box).r;\n"
    "    float u = boxSampling(samplerImage_sub0, cuv, size * 0.5, box).r - o;\n"
    "    float v = boxSampling(samplerImage_sub1, cuv, size * 0.5, box).r - o;\n"
    "    fragColor = colorMatrix() * vec4(y, u, v, 1.0);\n"
    "}\n";

// The external-image variants, GLSL ES 3.00: the image as RGB, or (with
// the YUV-target extension) as its raw Y, U, V, converted by the colour
// matrix. The box sampling is that of the 2D variants over the external
// sampler type.
#define ESSL3_EXTERNAL_HEADER                               \
  "#version 300 es\n"                                       \
  "#ifdef GL_OES_EGL_image_external_essl3\n"                \
  "#extension GL_OES_EGL_image_external_essl3 : require\n"  \
  "#else\n"                                                 \
  "#extension GL_OES_EGL_image_external : require\n"        \
  "#endif\n"

// The external fragment shaders are GLSL ES 3.00, and a program cannot mix them with a desktop 330
// vertex shader, hence this counterpart of kNormalVertex. It needs no precision line, as floats in
// an ES vertex shader default to highp.
const char* const kExternalNormalVertex =
    "#version 300 es\n"
    "uniform vec4 VSParam[4];\n"
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "    uv = texcoord0;\n"
    "}\n";

// A samplerExternalOES fetch returns RGB that is already converted, so the colour matrix must not
// be applied again; it enters only through the negligible term added to red.
const char* const kNormalExternalRgbMain =
    "uniform samplerExternalOES samplerImage;\n"
    "uniform samplerExternalOES samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    writeDepth();\n"
    "    vec4 c = boxSampling(samplerImage, uv, TexFormatParam[9].xy, TexFormatParam[8].zw);\n"
    "    c.r += TexFormatParam[4].x * 1e-7 + TexFormatParam[8].x * 1e-8;\n"
    "    fragColor = c;\n"
    "}\n";

// The Y2Y sampler returns unconverted Y, U and V in one fetch, so there is no separate chroma
// coordinate. With o = 0.5 a neutral chroma value of 0.5 becomes 0 and contributes no colour. The
// matrix then does the conversion that the RGB variant leaves to the sampler.
const char* const kNormalExternalYuvMain =
    "uniform __samplerExternal2DY2YEXT samplerImage;\n"
    "uniform __samplerExternal2DY2YEXT samplerImageRight;\n"
    "void main()\n"
    "{\n"
    "    writeDepth();\n"
    "    float o = TexFormatParam[8].x;\n"
    "    vec3 yuv = boxSampling(samplerImage, uv, TexFormatParam[9].xy, TexFormatParam[8].zw).rgb;\n"
    "    fragColor = colorMatrix() * vec4(yuv.x, yuv.y - o, yuv.z - o, 1.0);\n"
    "}\n";

// GLSL has no sampler type parameter, so the box source is adapted by rewriting its text. The flag
// rawYuv has to switch three things together: the sampler type in boxSampling, the extra extension
// and the main.
Kestrel::ShaderSetup NormalExternal(const char* name, bool rawYuv) {
  std::string sampling = BoxSamplingSource();
  const std::string sampler2D = "sampler2D s";
  const std::string external = rawYuv ? "__samplerExternal2DY2YEXT s" : "samplerExternalOES s";
  // The search may resume at the same position because neither replacement contains the searched
  // text. It matches the parameter by its name s, so renaming that parameter in boxSampling would
  // leave the desktop sampler type in the ES source.
  for (size_t at = sampling.find(sampler2D); at != std::string::npos; at = sampling.find(sampler2D, at))
    sampling.replace(at, sampler2D.size(), external);
  // The order is fixed by GLSL ES: extension lines come before other code, and the default float
  // precision before the first function, because ES fragment shaders have none for floats.
  const std::string fragment = std::string(ESSL3_EXTERNAL_HEADER) +
                               (rawYuv ? "#extension GL_EXT_YUV_target : require\n" : "") +
                               "precision highp float;\n" + sampling + kNormalInputs +
                               (rawYuv ? kNormalExternalYuvMain : kNormalExternalRgbMain);
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSLES3, kExternalNormalVertex, fragment.c_str());
  setup.SetInputLayout(QuadLayout());
  // Slots count per stage, so the vertex block and TexFormatParam can both use 0. The draw code
  // addresses the blocks by these stages and slots.
  AddBlock(setup, kVSParam64, ShaderStage::VS, 0);
  AddBlock(setup, kTexFormatParam, ShaderStage::FS, 0);
  AddBlock(setup, kFSParam, ShaderStage::FS, 1);
  setup.AddTexture("samplerImage", TextureType::TextureExternal, ShaderStage::FS, 0);
  setup.AddTexture("samplerImageRight", TextureType::TextureExternal, ShaderStage::FS, 1);
  return setup;
}

// The fragment must arrive complete with its version header, as nothing is prepended here. The
// callers add the blocks and textures that match their source.
Kestrel::ShaderSetup Make(const char* name, const char* vertex, const std::string& fragment) {
  Kestrel::ShaderSetup setup{Kestrel::Locator(name)};
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, vertex, fragment.c_str());
  setup.SetInputLayout(QuadLayout());
  return setup;
}

// Both padding shaders run behind kQuadVertex, so a draw has to supply the position and the
// texture matrix (128 bytes) besides the padding ratios.
Kestrel::ShaderSetup Padding(const char* name, const char* fragment) {
  Kestrel::ShaderSetup setup = Make(name, kQuadVertex, fragment);
  AddBlock(setup, kVSParam128, ShaderStage::VS, 0);
  AddBlock(setup, kPaddingParams, ShaderStage::FS, 0);
  setup.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
  return setup;
}

Kestrel::ShaderSetup Normal(const std::string& name, Sampling sampling, const char* main,
                            std::initializer_list<const char*> samplers) {
  // The two samplings give different sources for one base name, so the single-texel one gets a
  // suffix and the locators stay distinct.
  const std::string sampled = sampling == Sampling::SingleTexel ? name + "_SingleTexel" : name;
  const std::string source = sampling == Sampling::SingleTexel ? SingleTexelSamplingSource() : BoxSamplingSource();
  Kestrel::ShaderSetup setup =
      Make(sampled.c_str(), kNormalVertex, std::string(GLSL330_HEADER) + source + kNormalInputs + main);
  AddBlock(setup, kVSParam64, ShaderStage::VS, 0);
  AddBlock(setup, kTexFormatParam, ShaderStage::FS, 0);
  AddBlock(setup, kFSParam, ShaderStage::FS, 1);
  int32_t slot = 0;
  // A sampler's place in the list becomes its texture slot. For NV12 that means luma in 0, chroma
  // in 1 and the right image's planes in 2 and 3, so reordering a list changes where the draw code
  // must bind.
  for (const char* sampler : samplers) setup.AddTexture(sampler, TextureType::Texture2D, ShaderStage::FS, slot++);
  return setup;
}

}  // namespace

const char* const kGlsl330Header = GLSL330_HEADER;
const char* const kQuadVertexSource = kQuadVertex;

void AddBlock(Kestrel::ShaderSetup& setup, const Block& block, ShaderStage::Code stage, int32_t slot) {
  setup.AddUniformBlock(block.name, block.type, block.hash, block.byteSize, stage, slot);
}

// The limit is pasted in as GLSL text, so it has to be a float literal such as 2.0. It replaces
// the threshold in both boxSampling and chromaCoord, which keeps them agreeing on when one fetch
// covers the box. The replacement matches the exact spelling in those strings; if that spelling
// changed, the limit would be ignored without an error.
std::string BoxSamplingSource(const char* singleSampleLimit) {
  // Functions must precede their callers: the common part defines mapUV and blockCentre, and
  // kSubsampledChroma calls the chromaCoord of kBoxChroma. As an example of the loop, a box 4
  // texels wide around texel position 10 runs from 8 to 12. It is fetched at 9 and 11, each on the
  // border of two texels, so linear filtering averages all four in two fetches per row.
  std::string source = std::string(kSamplingCommon) + kBoxLoop + kBoxChroma + kSubsampledChroma;
  const std::string normal = "box.x <= 1.1 && box.y <= 1.1";
  const std::string limited = std::string("box.x <= ") + singleSampleLimit + " && box.y <= " + singleSampleLimit;
  // The search continues behind the inserted text, because a limit of 1.1 reproduces the searched
  // text and would otherwise be found forever.
  for (size_t at = source.find(normal); at != std::string::npos; at = source.find(normal, at + limited.size()))
    source.replace(at, normal.size(), limited);
  return source;
}

// Offers the same function signatures as the box source, so any of the mains can follow it. It
// suits draws of about one texel per pixel; a reduced picture would skip texels instead of
// averaging them.
std::string SingleTexelSamplingSource() {
  return std::string(kSamplingCommon) + kSingleFetch + kSingleFetchChroma + kSubsampledChroma;
}

// Graphics builds its quad mesh and its pipelines from this same layout, so the two cannot drift
// apart. The shaders read the position at location 0 and the texture coordinate at location 2; a
// change here has to be carried into each vertex source. The static is built once, on first use.
const Kestrel::VertexLayout& QuadLayout() {
  static const Kestrel::VertexLayout layout = [] {
    Kestrel::VertexLayout l;
    l.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float4);
    l.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
    return l;
  }();
  return layout;
}

Kestrel::ShaderSetup QuadProgram() {
  Kestrel::ShaderSetup setup = Make("QuadProgram", kQuadVertex, kQuadFragment);
  AddBlock(setup, kVSParam128, ShaderStage::VS, 0);
  setup.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
  return setup;
}

// With ratios 0.02 and 0.03 the total is 1.05. At u = 0 the sign is +1 and x = -0.02 + 1 = 0.98,
// near the image's right end; at u = 1 it is -1 and x = 1.05 - 0.02 - 1 = 0.03, near its left end.
// In between the sign is 0 and the image shows once.
Kestrel::ShaderSetup RepeatPaddingProgram() { return Padding("RepeatPaddingProgram", kRepeatFragment); }
// With a ratio of 0.5 the image ends at u = 1 / 1.5, about 0.67. At u = 0.5 the sample is 0.75,
// inside the image; at u = 1 the sign is -1 and the sample is -1.5 + 2 = 0.5, halfway back from
// the edge.
Kestrel::ShaderSetup MirrorPaddingProgram() { return Padding("MirrorPaddingProgram", kMirrorFragment); }

Kestrel::ShaderSetup NormalProgram(Sampling sampling) {
  return Normal("NormalProgram", sampling, kNormalRgbMain, {"samplerImage", "samplerImageRight"});
}

Kestrel::ShaderSetup NormalProgramNV12(Sampling sampling) {
  return Normal("NormalProgram_NV12", sampling, kNormalNv12Main,
                {"samplerImage", "samplerImage_sub0", "samplerImageRight", "samplerImageRight_sub0"});
}

// Three planes per image, so the right image's samplers start at slot 3 here and at slot 2 in the
// NV12 program.
Kestrel::ShaderSetup NormalProgramYUV(Sampling sampling) {
  return Normal("NormalProgram_YUV", sampling, kNormalYuvMain,
                {"samplerImage", "samplerImage_sub0", "samplerImage_sub1", "samplerImageRight",
                 "samplerImageRight_sub0", "samplerImageRight_sub1"});
}

// The raw variant relies on the YUV-target extension, which its source marks as required, so
// compilation fails on a driver without it. The variant below does without that extension.
Kestrel::ShaderSetup NormalProgramOES() { return NormalExternal("NormalProgram_OES", true); }
Kestrel::ShaderSetup NormalProgramOESExternal() { return NormalExternal("NormalProgram_OES_EXTERNAL", false); }

}  // namespace graphics_program
}  // namespace olmrender
