#include "Render/DyrRender/WEKFilter/Filters/lottie_program.h"

#include "Gfx/Setup/VertexLayout.h"

namespace wek {
namespace frender {

namespace {

const char* const kVertex =
    "#version 330\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 2) in vec2 texcoord0;\n"
    "out vec2 texcoord;\n"
    "void main() { gl_Position = vec4(position, 1.0); texcoord = texcoord0; }\n";

// P[0..2]: render size and content bounds; P[3..6], P[8..11]: the in and
// out transforms; P[7], P[12]: alpha and needs-mirror; P[12..15]: blur
// values; P[15].w transform on, P[16].x blur on, P[16].y mask present.
const char* const kFragment =
    "#version 330\n"
    "uniform vec4 FSParams[17];\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler2D inputOutTexture;\n"
    "uniform sampler2D inputLottieTexture;\n"
    "in vec2 texcoord;\n"
    "layout(location = 0) out vec4 fragColor;\n"
    "#define P FSParams\n"
    "vec4 inLookup(vec2 p) { return texture(inputTexture, p); }\n"
    "vec4 outLookup(vec2 p) { return texture(inputOutTexture, p); }\n"
    "bool outsideRect(vec2 p, vec4 r) { return p.x <= r.x || p.x >= r.y || p.y <= r.z || p.y >= r.w; }\n"
    // One-direction Gaussian: (2R + 1) taps 3 pixels apart; taps on or
    // outside the content rectangle take the centre sample.
    "#define GAUSSIAN(LOOKUP, NAME) \\\n"
    "vec4 NAME(vec2 uv, float blurriness, float direction, vec4 rect) { \\\n"
    "  vec2 dir = direction == 2.0 ? vec2(1.0, 0.0) : vec2(0.0, 1.0); \\\n"
    "  int R = int(20.0 * blurriness / 100.0); \\\n"
    "  vec2 stepUv = vec2(3.0 / P[0].x, 3.0 / P[0].y) * dir; \\\n"
    "  float sigma = (float(R) + 1.0) / 2.0; \\\n"
    "  vec4 centre = LOOKUP(uv); \\\n"
    "  vec3 sum = vec3(0.0); float total = 0.0; float alpha = centre.a; \\\n"
    "  for (int i = 0; i <= 2 * R; ++i) { \\\n"
    "    vec2 p = uv + float(i - R) * stepUv; \\\n"
    "    vec4 s = outsideRect(p, rect) ? centre : LOOKUP(p); \\\n"
    "    float d = float(i - R); \\\n"
    "    float w = (1.0 / sigma) * exp(-d * d / (2.0 * sigma * sigma)); \\\n"
    "    sum += s.rgb * w; total += w; alpha = s.a; \\\n"
    "  } \\\n"
    "  return vec4(sum / total, alpha); \\\n"
    "}\n"
    // Radial blur: spin (type 1) or zoom samples added to the Gaussian
    // colour; coordinates beyond the content fall back to the fragment's.
    "#define RADIAL(LOOKUP, NAME) \\\n"
    "vec4 NAME(vec2 uv, vec4 base, vec2 centre, float amount, float type, vec4 rect) { \\\n"
    "  vec2 d = uv - centre; float dist = length(d); \\\n"
    "  d = dist > 0.0 ? d / dist : vec2(0.0); \\\n"
    "  float angle = atan(d.y, d.x); \\\n"
    "  int N = int(20.0 * amount / 100.0); \\\n"
    "  vec4 sum = base; \\\n"
    "  for (int j = 0; j < N; ++j) { \\\n"
    "    vec2 p; \\\n"
    "    if (type == 1.0) { angle += 0.01; p = centre + dist * vec2(cos(angle), sin(angle)); } \\\n"
    "    else { p = uv + d * (float(j) * 0.01 * 0.5); } \\\n"
    "    if (p.x < rect.x || p.x > rect.y) p.x = uv.x; \\\n"
    "    if (p.y < rect.z || p.y > rect.w) p.y = uv.y; \\\n"
    "    sum += LOOKUP(p); \\\n"
    "  } \\\n"
    "  return sum / float(N + 1); \\\n"
    "}\n"
    "GAUSSIAN(inLookup, inGaussian)\n"
    "GAUSSIAN(outLookup, outGaussian)\n"
    "RADIAL(inLookup, inRadial)\n"
    "RADIAL(outLookup, outRadial)\n"
    "vec2 transformed(mat4 m, vec2 tc) {\n"
    "  float r = P[0].y / P[0].x;\n"
    "  vec4 u = m * vec4(tc.x - 0.5, (tc.y - 0.5) * r, 0.0, 1.0);\n"
    "  return vec2(u.x, u.y / r) + 0.5;\n"
    "}\n"
    "bool covers(vec2 p, float mirror) {\n"
    "  return (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) || mirror == 1.0;\n"
    "}\n"
    "void main() {\n"
    "  float x = texcoord.x, y = texcoord.y;\n"
    "  if (P[16].y == 1.0) {\n"
    "    float a = texture(inputLottieTexture, vec2(x, 1.0 - y)).a;\n"
    "    fragColor = mix(inLookup(texcoord), outLookup(texcoord), a);\n"
    "    return;\n"
    "  }\n"
    "  const vec4 g = vec4(0.7764706, 0.7764706, 0.7764706, 1.0);\n"
    "  vec2 ic = texcoord, oc = texcoord;\n"
    "  if (P[15].w == 1.0) {\n"
    "    ic = transformed(mat4(P[3], P[4], P[5], P[6]), texcoord);\n"
    "    oc = transformed(mat4(P[8], P[9], P[10], P[11]), texcoord);\n"
    "  }\n"
    "  bool inCovers = covers(ic, P[7].y), outCovers = covers(oc, P[12].y);\n"
    "  vec4 inC, outC;\n"
    "  if (P[16].x == 1.0) {\n"
    "    vec4 inRect = vec4(P[0].z, P[0].w, P[1].x, P[1].y);\n"
    "    vec4 outRect = vec4(P[1].z, P[1].w, P[2].x, P[2].y);\n"
    "    const vec4 wide = vec4(-100.0, 100.0, -100.0, 100.0);\n"
    "    inC = inGaussian(ic, P[12].z, P[12].w, P[7].y == 1.0 ? wide : inRect);\n"
    "    inC = inRadial(ic, inC, P[13].zw, P[13].x, P[14].x, inRect);\n"
    "    outC = outGaussian(oc, P[14].y, P[14].z, P[12].y == 1.0 ? wide : outRect);\n"
    "    outC = outRadial(oc, outC, P[15].xy, P[14].w, P[15].z, outRect);\n"
    "  } else {\n"
    "    inC = inLookup(ic);\n"
    "    outC = outLookup(oc);\n"
    "  }\n"
    "  if (inCovers && outCovers) {\n"
    "    vec4 c = mix(outC, inC, P[7].x);\n"
    "    if (P[7].y != 1.0) {\n"
    "      float u = ic.x, v = ic.y;\n"
    "      float xMax = 0.9 + 0.1 * pow(x, 4.0), yMax = 0.9 + 0.1 * pow(y, 4.0);\n"
    "      float xMin = 0.1 - 0.1 * pow(1.0 - x, 4.0), yMin = 0.1 - 0.1 * pow(1.0 - y, 4.0);\n"
    "      if (u >= xMax) c = u == xMax ? outC : mix(inC, outC, (u - xMax) / (1.0 - xMax));\n"
    "      else if (v >= yMax) c = v == yMax ? outC : mix(inC, outC, (v - yMax) / (1.0 - yMax));\n"
    "      else if (u <= xMin) c = u == xMin ? outC : mix(inC, outC, abs(u - xMin) / xMin);\n"
    "      else if (v <= yMin) c = v == yMin ? outC : mix(inC, outC, abs(v - yMin) / abs(yMin));\n"
    "    }\n"
    "    fragColor = c;\n"
    "  } else if (inCovers) {\n"
    "    fragColor = mix(g, inC, P[7].x);\n"
    "  } else if (outCovers) {\n"
    "    fragColor = mix(g, outC, P[12].x);\n"
    "  } else {\n"
    "    fragColor = g;\n"
    "  }\n"
    "}\n";

}  // namespace

Kestrel::ShaderSetup WEKLottieProgram::Setup() {
  Kestrel::ShaderSetup setup{Kestrel::Locator("WEKLottieProgram")};
  Kestrel::VertexLayout layout;
  layout.Add(Kestrel::VertexAttr::Position, Kestrel::VertexFormat::Float3);
  layout.Add(Kestrel::VertexAttr::TexCoord0, Kestrel::VertexFormat::Float2);
  setup.SetInputLayout(layout);
  setup.SetProgramFromSources(Kestrel::ShaderLang::GLSL330, kVertex, kFragment);
  setup.AddUniformBlock("FSParams", "_LottieParams", kFSParamsHash, kFSParamsBytes, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("inputTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 0);
  setup.AddTexture("inputOutTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 1);
  setup.AddTexture("inputLottieTexture", Kestrel::TextureType::Texture2D, Kestrel::ShaderStage::FS, 2);
  return setup;
}

}  // namespace frender
}  // namespace wek
