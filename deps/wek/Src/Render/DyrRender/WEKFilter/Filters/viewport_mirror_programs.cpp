/*
 * Holds the GLSL of five viewport and mirror shaders and turns each into a ShaderSetup through
 * ProgramBuilder. The sources address their uniforms by index into a vec4 array, so the packing
 * order in the shader, the byte count in the header and the filter that fills the block have to
 * change together. The sky mirror alone brings its own vertex shader.
 */
#include "Render/DyrRender/WEKFilter/Filters/viewport_mirror_programs.h"

#include "Filters/FilterProgram.h"

namespace wek {
namespace frender {

namespace {

using olmrender::filter_program::Block;
using olmrender::filter_program::ProgramBuilder;

// Outside the disc of radius 0.5 (texcoord units) transparent white; a
// rim 0.01 wide when the rim colour is not transparent.
const char* const kCircleMain =
    "void main() {\n"
    "  vec2 d = texcoord - vec2(0.5);\n"
    "  float d2 = dot(d, d);\n"
    "  if (FSParams[0].x == 1.0 || d2 > 0.25) { fragColor = vec4(1.0, 1.0, 1.0, 0.0); return; }\n"
    "  if (FSParams[1].w != 0.0 && d2 > 0.49 * 0.49) { fragColor = FSParams[1]; return; }\n"
    "  fragColor = texture(inputTexture, texcoord);\n"
    "}\n";

// P[0] = (hidden, L, T, R), P[1] = (B, blend, circle, corner radius),
// P[2] = (mirror, centre x, centre y, outer radius px),
// P[3] = (inner radius px, -, viewport w, viewport h), P[4] = main rectangle.
const char* const kMultiViewMain =
    "void main() {\n"
    "  float x = texcoord.x, y = texcoord.y;\n"
    "  float L = FSParams[0].y, T = FSParams[0].z, R = FSParams[0].w, B = FSParams[1].x;\n"
    "  bool outside = FSParams[0].x == 1.0 || x <= L || x >= R || y <= B || y >= T;\n"
    "  vec2 q = vec2((x - L) / (R - L), 1.0 - (T - y) / (T - B));\n"
    "  if (FSParams[1].z == 1.0) {\n"
    "    if (outside) { fragColor = texture(inputTexture, texcoord); return; }\n"
    "    vec2 s = vec2((x - FSParams[2].y) * FSParams[3].z, (y - FSParams[2].z) * FSParams[3].w);\n"
    "    float e = dot(s, s);\n"
    "    if (e > FSParams[2].w * FSParams[2].w) { fragColor = texture(inputTexture, texcoord); return; }\n"
    "    if (FSParams[2].x == 1.0) q.x = 1.0 - q.x;\n"
    "    if (e > FSParams[3].x * FSParams[3].x) {\n"
    "      fragColor = vec4(mix(texture(inputTexture, texcoord).rgb, texture(inputMultiviewTexture, q).rgb, 0.5), "
    "1.0);\n"
    "      return;\n"
    "    }\n"
    "    fragColor = texture(inputMultiviewTexture, q);\n"
    "    return;\n"
    "  }\n"
    "  vec4 M = FSParams[4];\n"
    "  vec2 m = vec2((x - M.x) / (M.z - M.x), 1.0 - (M.y - y) / (M.y - M.w));\n"
    "  if (outside) {\n"
    "    if (x < M.x || x > M.z || y < M.w || y > M.y) fragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "    else fragColor = texture(inputTexture, m);\n"
    "    return;\n"
    "  }\n"
    "  float r = FSParams[1].w;\n"
    "  if (r > 0.0 && (q.x < r || q.x > 1.0 - r) && (q.y < r || q.y > 1.0 - r)) {\n"
    "    vec2 corner = vec2(q.x < r ? r : 1.0 - r, q.y < r ? r : 1.0 - r);\n"
    "    if (distance(q, corner) > r) { fragColor = texture(inputTexture, texcoord); return; }\n"
    "  }\n"
    "  float b = FSParams[1].y;\n"
    "  if (b != 0.0 && (x < L + b || x > R - b || y < B + b || y > T - b)) {\n"
    "    float k;\n"
    "    if (x < L + b) k = (x - L) / b;\n"
    "    else if (x > R - b) k = 1.0 - (x - (R - b)) / b;\n"
    "    else if (y < B + b) k = (y - B) / b;\n"
    "    else k = 1.0 - (y - (T - b)) / b;\n"
    "    fragColor = vec4(mix(texture(inputTexture, m).rgb, texture(inputMultiviewTexture, q).rgb, k), 1.0);\n"
    "    return;\n"
    "  }\n"
    "  fragColor = texture(inputMultiviewTexture, q);\n"
    "}\n";

// The input is cut, not squeezed: with a threshold of 0.5 the left half turns transparent black
// and the right half keeps its place.
const char* const kDoubleWatchMain =
    "void main() {\n"
    "  if (texcoord.x <= FSParams[0].x) { fragColor = vec4(0.0); return; }\n"
    "  fragColor = texture(inputTexture, texcoord);\n"
    "}\n";

// The picture placed by the transform matrix; the builder declares the
// vertex block.
const char* const kSkyMirrorVertex =
    "layout(location = 0) in vec4 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() {\n"
    "  gl_Position = mat4(VSParam[0], VSParam[1], VSParam[2], VSParam[3]) * position;\n"
    "  texcoord = texcoord0;\n"
    "}\n";

// P[0] = (mirror position p, blend height h, main shift, mirror shift).
const char* const kSkyMirrorMain =
    "void main() {\n"
    "  float x = texcoord.x, y = texcoord.y;\n"
    "  float p = FSParams[0].x, h = FSParams[0].y, s = p - h;\n"
    "  vec2 mirrored = vec2(x, 1.0 - (y - FSParams[0].w));\n"
    "  vec2 mainAt = vec2(x, y + FSParams[0].z);\n"
    "  if (y > p) { fragColor = texture(inputMirrorTexture, mirrored); return; }\n"
    "  if (y >= s) {\n"
    "    float k = clamp((y - s) / h, 0.0, 1.0);\n"
    "    vec3 c = mix(texture(inputTexture, mainAt).rgb, texture(inputMirrorTexture, mirrored).rgb, k);\n"
    "    fragColor = vec4(clamp(c, 0.0, 1.0), 1.0);\n"
    "    return;\n"
    "  }\n"
    "  fragColor = texture(inputTexture, mainAt);\n"
    "}\n";

// The rectangle is (x, y, width, height): for x = 0.25 and width = 0.5, the output's right edge at
// 1.0 reads 0.25 + 1.0 * 0.5 = 0.75 of the input.
const char* const kSkyMirrorCropMain =
    "void main() {\n"
    "  vec4 c = FSParams[0];\n"
    "  fragColor = texture(inputTexture, vec2(c.x + texcoord.x * c.z, c.y + texcoord.y * c.w));\n"
    "}\n";

}  // namespace

// The shader compares squared distances, which spares a square root. At texcoord (0.5, 0.995) d2
// is 0.495 * 0.495 = 0.245, above 0.49 * 0.49 = 0.2401 and not above 0.25, so the pixel belongs to
// the rim. The hidden flag and the outer cut are tested first, so the rim colour never shows
// beyond the disc. Two vec4 make the 32 bytes.
Kestrel::ShaderSetup WEKCircleViewPortProgram::Setup() {
  return ProgramBuilder("WEKCircleViewPortProgram", kCircleMain)
      .FragmentBlock(Block{"FSParams", "_69", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

// The shader places the second picture over the main one, as a disc or as a rectangle. The disc is
// measured in pixels through the viewport size, so it stays round on a viewport that is not
// square; between the inner and outer radius both pictures mix half and half. The hidden flag
// makes every pixel count as outside, which leaves the main picture alone. Five vec4 make the 80
// bytes.
Kestrel::ShaderSetup WEKMultiViewProgram::Setup() {
  // In the blend band k rises from 0 at the rectangle's edge to 1 at the band's inner side: with L
  // = 0.2 and blend = 0.1, x = 0.25 gives k = 0.5. Left and right are tested before bottom and
  // top, so in a corner of the band the horizontal distance decides. A blend of 0 skips the band
  // and its division.
  return ProgramBuilder("WEKMultiViewProgram", kMultiViewMain)
      .FragmentBlock(Block{"FSParams", "_51", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Sampler("inputMultiviewTexture")
      .Build();
}

// The block is one vec4 of 16 bytes, of which the shader reads only x, the threshold.
Kestrel::ShaderSetup WEKDoubleWatchProgram::Setup() {
  return ProgramBuilder("WEKDoubleWatchProgram", kDoubleWatchMain)
      .FragmentBlock(Block{"FSParams", "_17", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

// The shader shows the mirrored picture above p, the main one below p - h, and a mix between: with
// p = 0.5 and h = 0.1, y = 0.45 gives k = (0.45 - 0.4) / 0.1 = 0.5. The band comes out with alpha
// 1, while the parts beside it keep their texture's alpha.
Kestrel::ShaderSetup WEKSkyMirrorProgram::Setup() {
  // The mirror sampler is added before the main one, which matches SkyMirrorFilter: mirrored
  // picture in slot 0, main picture in slot 1. Swapping the two calls would swap the pictures.
  return ProgramBuilder("WEKSkyMirrorProgram", kSkyMirrorMain)
      .Vertex(kSkyMirrorVertex)
      .VertexBlock(Block{"VSParam", "_19", kVSParamHash, kVSParamBytes})
      .FragmentBlock(Block{"FSParams", "_11", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputMirrorTexture")
      .Sampler("inputTexture")
      .Build();
}

// Nothing is clamped here, so a rectangle reaching beyond 0 to 1 is resolved by the texture's wrap
// mode.
Kestrel::ShaderSetup WEKSkyMirrorCropProgram::Setup() {
  return ProgramBuilder("WEKSkyMirrorCropProgram", kSkyMirrorCropMain)
      .FragmentBlock(Block{"FSParams", "_12", kFSParamsHash, kFSParamsBytes})
      .Sampler("inputTexture")
      .Build();
}

}  // namespace frender
}  // namespace wek
