/*
 * Sets up a single-sample offscreen environment for each test and runs the path from shader source
 * to pixels read back. A test makes a target, a program and a pipeline, draws the shared quad with
 * one texture, then reads the target into bytes. Program, pipeline and quad agree on one vertex
 * layout, and the names "tex" and "FSParam" with slot 0 tie the generated shader to the draw call.
 * The pattern generator supplies repeatable input.
 */
#include "gl_fixture.h"

using namespace Kestrel;

namespace kestrel_test {

void GfxTest::SetUp() {
  env = std::make_unique<OffscreenEnv>(false);
  // A fatal failure during setup makes GoogleTest skip the test body, so tests can use gfx()
  // without checking it again.
  ASSERT_TRUE(env->gfx()->IsValid());
  quad = gfx().CreateMeshResource(MeshSetup::FullScreenQuad(false));
}

Target GfxTest::MakeTarget(int width, int height, PixelFormat::Code format, int samples) {
  TextureSetup setup = TextureSetup::RenderTarget2D(width, height, format, PixelFormat::InvalidPixelFormat);
  setup.SampleCount = static_cast<uint32_t>(samples);
  Target t;
  t.width = width;
  // The size is kept with the ids because Read derives its buffer size from it.
  t.height = height;
  t.texture = gfx().CreateTextureResource(setup);
  t.pass = gfx().CreatePassResource(PassSetup::From(t.texture));
  return t;
}

Id GfxTest::MakeProgram(const std::string& samplerLine, const std::string& fragmentBody, TextureType::Code texType) {
  const std::string vs =
      "#version 330 core\nin vec3 position;\nin vec2 texcoord0;\nout vec2 uv;\n"
      "void main() { gl_Position = vec4(position, 1.0); uv = texcoord0; }\n";
  const std::string fs = "#version 330 core\n" + samplerLine + "\nuniform vec4 FSParam[1];\nin vec2 uv;\n"
                         "out vec4 fragColor;\nvoid main() {\n" + fragmentBody + "\n}\n";
  // Gives each program a locator of its own within the process, so that two different sources
  // never go by the same name.
  static int counter = 0;
  ShaderSetup setup(Locator(("test-program-" + std::to_string(counter++)).c_str()));
  setup.SetProgramFromSources(ShaderLang::GLSL330, vs.c_str(), fs.c_str());
  setup.SetInputLayout(MeshSetup::FullScreenQuad(false).Layout);
  // One vec4 is 16 bytes, the size that DrawQuad hands over for this block.
  setup.AddUniformBlock("FSParam", "_fs", 1, 16, ShaderStage::FS, 0);
  // The sampler line passed in must therefore name its sampler "tex", whatever its type.
  setup.AddTexture("tex", texType, ShaderStage::FS, 0);
  return gfx().CreateShaderResource(setup);
}

Id GfxTest::MakePipeline(const Id& shader, bool blend) {
  PipelineSetup p = PipelineSetup::FromLayoutAndShader(MeshSetup::FullScreenQuad(false).Layout, shader);
  if (blend) {
    // Color is weighted by source alpha, but source alpha itself by one, so the target's alpha
    // becomes a + b * (1 - a).
    p.BlendState.BlendEnabled = 1;
    p.BlendState.SrcFactorRGB = BlendFactor::SrcAlpha;
    p.BlendState.DstFactorRGB = BlendFactor::OneMinusSrcAlpha;
    p.BlendState.SrcFactorAlpha = BlendFactor::One;
    p.BlendState.DstFactorAlpha = BlendFactor::OneMinusSrcAlpha;
  }
  return gfx().CreatePipelineResource(p);
}

Id GfxTest::Quad() { return quad; }

void GfxTest::DrawQuad(const Target& target, const Id& pipeline, const Id& texture, const float* fsParam, bool clear) {
  if (clear)
    gfx().BeginPassWithAction(target.pass, PassAction::Clear(Color{0, 0, 0, 0}));
  else
    gfx().BeginPassWithAction(target.pass, PassAction::Load());
  // With clear off the earlier content is loaded, so a second draw blends over the first.
  DrawState ds;
  ds.Pipeline = pipeline;
  ds.Mesh[0] = quad;
  ds.FSTexture[0] = texture;
  gfx().ApplyDrawState(ds);
  // Comes after the draw state, whose pipeline selects the program that receives the uniforms.
  // fsParam must point at four floats.
  if (fsParam) gfx().ApplyUniformBlock(ShaderStage::FS, 0, 1, fsParam, 16);
  gfx().Draw(0, 1);
  gfx().EndPass();
}

std::vector<uint8_t> GfxTest::Read(const Target& target, PixelFormat::Code format) {
  // One byte per component, for the float formats as well: a 7 by 5 RGBA16F target needs 140
  // bytes.
  const int components = format == PixelFormat::R8 || format == PixelFormat::R32F || format == PixelFormat::R16F ? 1 : 4;
  std::vector<uint8_t> out(static_cast<size_t>(target.width * target.height * components));
  gfx().ReadFrame(0, 0, target.width, target.height, format, out.data(), target.pass, 0);
  return out;
}

std::vector<uint8_t> Pattern(int width, int height, int channels, unsigned seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width * height * channels));
  unsigned s = seed * 2654435761u;
  for (uint8_t& b : p) {
    // A linear congruential step with unsigned wraparound. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    s = s * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(s >> 24);
  }
  return p;
}

}  // namespace kestrel_test
