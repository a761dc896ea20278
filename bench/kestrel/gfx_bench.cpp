// 20,000 draws of a small textured quad with one uniform change each,
// through Gfx and on raw GL; a 1080p RGBA8 read-back with the row flip,
// through Gfx and as glReadPixels plus a row swap. Prints times and ratios.
#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "command_time.h"
#include "gl_bench.h"

using namespace Kestrel;
using Clock = std::chrono::steady_clock;

namespace {

// The offsets step over a grid of 100 x 100 positions, so 20,000 draws cover it twice.
constexpr int kDraws = 20000;
constexpr int kTarget = 256;
constexpr int kRuns = 9;

// A corner at x = 1 lands 0.03 from the offset, so a quad with corners at -1 and 1 is 0.06 of clip
// space wide, about 7.7 of the target's 256 pixels. That keeps the fill cost of a draw small
// beside the cost of issuing it.
const char* kVs =
    "#version 330 core\nin vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\nuniform vec4 VSParam[1];\n"
    "void main() { gl_Position = vec4(position.xy * 0.03 + VSParam[0].xy, 0.0, 1.0); uv = texcoord0; }\n";
const char* kFs =
    "#version 330 core\nuniform sampler2D tex;\nin vec2 uv;\nout vec4 fragColor;\n"
    "void main() { fragColor = texture(tex, uv); }\n";

struct GfxScene {
  Id pass;
  DrawState ds;
};

GfxScene setupGfx(Gfx& gfx) {
  const std::vector<uint8_t> pixels(16 * 16 * 4, 200);
  TextureSetup ts = TextureSetup::FromPixelData2D(16, 16, 1, PixelFormat::RGBA8, TextureSetup());
  // 16 x 16 texels of 4 bytes make 1024 bytes, the same count that goes to CreateTextureResource
  // with the pixels.
  ts.ImageData.Sizes[0][0] = int(pixels.size());
  const Id tex = gfx.CreateTextureResource(ts, pixels.data(), int(pixels.size()));
  const Id rt = gfx.CreateTextureResource(TextureSetup::RenderTarget2D(kTarget, kTarget, PixelFormat::RGBA8,
                                                                       PixelFormat::InvalidPixelFormat));
  const Id pass = gfx.CreatePassResource(PassSetup::From(rt));
  const Id quad = gfx.CreateMeshResource(MeshSetup::FullScreenQuad(false));
  ShaderSetup ss(Locator("bench-quad"));
  ss.SetProgramFromSources(ShaderLang::GLSL330, kVs, kFs);
  // The layout comes from the same FullScreenQuad(false) setup as the mesh, and the pipeline takes
  // it from here, so all three agree on the vertex attributes.
  ss.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  // The name must match the uniform in kVs. One vec4 is 16 bytes, the size drawThroughGfx passes
  // to ApplyUniformBlock for slot 0.
  ss.AddUniformBlock("VSParam", "_vs", 1, 16, ShaderStage::VS, 0);
  ss.AddTexture("tex", TextureType::Texture2D, ShaderStage::FS, 0);
  const Id shader = gfx.CreateShaderResource(ss);
  const Id pip = gfx.CreatePipelineResource(PipelineSetup::FromLayoutAndShader(ss.InputLayout(), shader));
  GfxScene scene;
  scene.pass = pass;
  scene.ds.Pipeline = pip;
  scene.ds.Mesh[0] = quad;
  scene.ds.FSTexture[0] = tex;
  return scene;
}

// Returns the milliseconds from before the pass begins until Finish returns; CommitFrame runs
// after the clock is read and is not counted.
double drawThroughGfx(Gfx& gfx, const GfxScene& scene) {
  const auto start = Clock::now();
  gfx.BeginPass(scene.pass);
  for (int i = 0; i < kDraws; ++i) {
    // Draw 12345 has column 45 and row 123 % 100 = 23, so its offset is (45 / 50 - 1, 23 / 50 - 1)
    // = (-0.1, -0.54). drawRaw uses the same formula and must keep doing so for the two times to
    // compare.
    const float offset[4] = {float(i % 100) / 50.0f - 1.0f, float(i / 100 % 100) / 50.0f - 1.0f, 0, 0};
    // Applied for every draw although the scene does not change, while drawRaw binds its state
    // once ahead of its loop. The ratio therefore includes what the engine spends on a repeated
    // state.
    gfx.ApplyDrawState(scene.ds);
    gfx.ApplyUniformBlock(ShaderStage::VS, 0, 1, offset, 16);
    gfx.Draw(0, 1);
  }
  gfx.EndPass();
  gfx.Finish();
  const double t = bench::Ms(Clock::now() - start);
  gfx.CommitFrame();
  return t;
}

GLuint compile(QOpenGLFunctions_3_3_Core* f, GLenum type, const char* src) {
  const GLuint s = f->glCreateShader(type);
  f->glShaderSource(s, 1, &src, nullptr);
  f->glCompileShader(s);
  return s;
}

// The same quad on raw GL, in the GL state the engine leaves (depth test
// "always", dithering), so that only the engine's own work differs.
struct RawScene {
  // Owned by the GL context, so it must not be deleted here or used after the context is gone.
  QOpenGLFunctions_3_3_Core* f;
  GLuint tex, rt, fbo, vao, vbo, ibo, prog;
  GLint loc;
};

// Needs a current context. It changes bindings without Gfx knowing, which is why main resets the
// state cache right after it.
RawScene setupRaw() {
  auto* f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_3_3_Core>();
  GLuint tex, rt, fbo, vao, vbo, ibo;
  const std::vector<uint8_t> pixels(16 * 16 * 4, 200);
  f->glGenTextures(1, &tex);
  f->glBindTexture(GL_TEXTURE_2D, tex);
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and with it the
  // texture would be incomplete and sample as black.
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  f->glGenTextures(1, &rt);
  f->glBindTexture(GL_TEXTURE_2D, rt);
  f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTarget, kTarget, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  f->glGenFramebuffers(1, &fbo);
  f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, rt, 0);
  // Four vertices of five floats, x y z u v, in the order top left, top right, bottom right,
  // bottom left. The indices below make two counter-clockwise triangles of them.
  const float verts[20] = {-1, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, -1, 0, 1, 0, -1, -1, 0, 0, 0};
  const uint16_t idx[6] = {0, 2, 1, 0, 3, 2};
  f->glGenVertexArrays(1, &vao);
  f->glBindVertexArray(vao);
  f->glGenBuffers(1, &vbo);
  f->glBindBuffer(GL_ARRAY_BUFFER, vbo);
  f->glBufferData(GL_ARRAY_BUFFER, sizeof(verts), verts, GL_STATIC_DRAW);
  f->glGenBuffers(1, &ibo);
  // The element buffer binding is stored in the vertex array object, so it has to be made while
  // vao is bound; drawRaw then binds only the vao.
  f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  f->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(idx), idx, GL_STATIC_DRAW);
  f->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
  f->glEnableVertexAttribArray(0);
  // The texture coordinates follow three floats of position, hence byte 12 of each 20-byte vertex.
  f->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  f->glEnableVertexAttribArray(1);
  const GLuint prog = f->glCreateProgram();
  f->glAttachShader(prog, compile(f, GL_VERTEX_SHADER, kVs));
  f->glAttachShader(prog, compile(f, GL_FRAGMENT_SHADER, kFs));
  // Attribute locations take effect at link time, so both must be bound before glLinkProgram; they
  // match the indices given to glVertexAttribPointer.
  f->glBindAttribLocation(prog, 0, "position");
  f->glBindAttribLocation(prog, 1, "texcoord0");
  f->glLinkProgram(prog);
  f->glUseProgram(prog);
  const GLint loc = f->glGetUniformLocation(prog, "VSParam");
  // glUniform1i writes to the program in use, so this must follow glUseProgram. Unit 0 is the one
  // drawRaw binds the texture to.
  f->glUniform1i(f->glGetUniformLocation(prog, "tex"), 0);
  return RawScene{f, tex, rt, fbo, vao, vbo, ibo, prog, loc};
}

// Sets framebuffer, program, texture and viewport itself, since a Gfx run comes before each call
// and leaves its own.
double drawRaw(Gfx& gfx, const RawScene& r) {
  QOpenGLFunctions_3_3_Core* f = r.f;
  const auto start = Clock::now();
  f->glBindFramebuffer(GL_FRAMEBUFFER, r.fbo);
  f->glBindVertexArray(r.vao);
  f->glUseProgram(r.prog);
  f->glActiveTexture(GL_TEXTURE0);
  f->glBindTexture(GL_TEXTURE_2D, r.tex);
  f->glViewport(0, 0, kTarget, kTarget);
  f->glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < kDraws; ++i) {
    const float offset[4] = {float(i % 100) / 50.0f - 1.0f, float(i / 100 % 100) / 50.0f - 1.0f, 0, 0};
    f->glUniform4fv(r.loc, 1, offset);
    f->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
  }
  // Waits for the GPU; without it the time would cover little more than queueing the commands.
  f->glFinish();
  const double t = bench::Ms(Clock::now() - start);
  f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx.ResetStateCache();  // foreign GL ran on the context
  return t;
}

void readBack(Gfx& gfx, double* viaGfx, double* raw) {
  const int w = 1920, h = 1080;
  const Id rt = gfx.CreateTextureResource(TextureSetup::RenderTarget2D(w, h, PixelFormat::RGBA8,
                                                                       PixelFormat::InvalidPixelFormat));
  const Id pass = gfx.CreatePassResource(PassSetup::From(rt));
  gfx.BeginPassWithAction(pass, PassAction::Clear(Color{0.1f, 0.2f, 0.3f, 1.0f}));
  gfx.EndPass();
  gfx.Finish();
  // Both ways read into the same 8,294,400-byte buffer; row holds one line of 7680 bytes for the
  // swap.
  std::vector<uint8_t> buf(size_t(w) * h * 4), row(size_t(w) * 4);
  auto* f = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_3_3_Core>();
  // The native framebuffer of the Gfx pass, so that glReadPixels reads the very same image.
  const GLuint fbo = gfx.QueryResourceNativeInfo(pass).Framebuffer;
  *viaGfx = *raw = 1e30;
  // Interleaved, best of each: the machine is shared.
  for (int run = 0; run < 3 * kRuns; ++run) {
    gfx.SetReadFrameFlip(true);
    auto start = Clock::now();
    gfx.ReadFrame(0, 0, w, h, PixelFormat::RGBA8, buf.data(), pass, 0);
    *viaGfx = std::min(*viaGfx, bench::Ms(Clock::now() - start));
    gfx.SetReadFrameFlip(false);
    start = Clock::now();
    f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    f->glReadBuffer(GL_COLOR_ATTACHMENT0);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buf.data());
    // Swaps row i with row 1079 - i: 0 with 1079 at first, 539 with 540 at last. It counts towards
    // the raw time because ReadFrame is timed with its flip on.
    for (int i = 0; i < h / 2; ++i) {
      uint8_t* a = &buf[size_t(i) * w * 4];
      uint8_t* b = &buf[size_t(h - 1 - i) * w * 4];
      std::memcpy(row.data(), a, row.size());
      std::memcpy(a, b, row.size());
      std::memcpy(b, row.data(), row.size());
    }
    *raw = std::min(*raw, bench::Ms(Clock::now() - start));
    // Puts back GL's default alignment, outside the timed part.
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
  }
  f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx.ResetStateCache();
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench bench(argc, argv);
  if (!bench.ok()) return 1;
  Kestrel::OffscreenEnv& env = bench.env();
  const GfxScene gfxScene = setupGfx(*env.gfx());
  const RawScene rawScene = setupRaw();
  env.gfx()->ResetStateCache();
  // Interleaved, best of each: the machine is shared.
  double gfxDraws = 1e30, rawDraws = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    gfxDraws = std::min(gfxDraws, drawThroughGfx(*env.gfx(), gfxScene));
    rawDraws = std::min(rawDraws, drawRaw(*env.gfx(), rawScene));
  }
  double gfxRead = 0, rawRead = 0;
  readBack(*env.gfx(), &gfxRead, &rawRead);
  std::printf("%d textured quad draws, one uniform change each (best of %d):\n", kDraws, kRuns);
  std::printf("  Gfx %.2f ms, raw GL %.2f ms, ratio %.3f (target <= 1.25)\n", gfxDraws, rawDraws, gfxDraws / rawDraws);
  std::printf("ReadFrame 1920x1080 RGBA8 with flip (best of %d):\n", 3 * kRuns);
  std::printf("  Gfx %.2f ms, glReadPixels + row swap %.2f ms, ratio %.3f (target <= 1.1)\n", gfxRead, rawRead,
              gfxRead / rawRead);
  // The targets are only printed; a ratio above them does not change the exit code.
  return 0;
}
