// An offscreen environment per test and small helpers to draw a textured
// full-screen quad into a render target and read it back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Render/OffscreenEnv.h"
#include "Gfx/Gfx.h"

namespace kestrel_test {

struct Target {
  Kestrel::Id texture, pass;
  int width = 0, height = 0;
};

class GfxTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { env.reset(); }
  Kestrel::Gfx& gfx() { return *env->gfx(); }

  Target MakeTarget(int width, int height, Kestrel::PixelFormat::Code format = Kestrel::PixelFormat::RGBA8,
                    int samples = 1);
  // A program drawing the full-screen quad with "texcoord0" and the given
  // fragment body; it declares "uniform sampler2D tex;" (or the sampler
  // line given) and "uniform vec4 FSParam[1];".
  Kestrel::Id MakeProgram(const std::string& samplerLine, const std::string& fragmentBody,
                          Kestrel::TextureType::Code texType = Kestrel::TextureType::Texture2D);
  Kestrel::Id MakePipeline(const Kestrel::Id& shader, bool blend = false);
  Kestrel::Id Quad();
  // Draws the quad into the target through the pipeline, with one texture.
  void DrawQuad(const Target& target, const Kestrel::Id& pipeline, const Kestrel::Id& texture,
                const float* fsParam = nullptr, bool clear = true);
  std::vector<uint8_t> Read(const Target& target, Kestrel::PixelFormat::Code format = Kestrel::PixelFormat::RGBA8);

  std::unique_ptr<Kestrel::OffscreenEnv> env;
  Kestrel::Id quad;
};

// A deterministic RGBA8 pattern.
std::vector<uint8_t> Pattern(int width, int height, int channels = 4, unsigned seed = 1);

// Captures what the engine log prints while no logger is registered.
class LogCapture {
 public:
  LogCapture() { testing::internal::CaptureStdout(); }
  std::string Text() {
    if (!done) text = testing::internal::GetCapturedStdout();
    done = true;
    return text;
  }
  ~LogCapture() { Text(); }

 private:
  bool done = false;
  std::string text;
};

}  // namespace kestrel_test
