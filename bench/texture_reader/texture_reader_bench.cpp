// The engine texture reader's RGBA road on Mesa: a rendered pass read back
// into an rgba frame per size, with rows exactly four bytes a pixel (read
// straight into the frame) and with padded rows (through the staging copy).
// Prints the median ms of the reads after the first few.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "Media/TextureReader/KestrelTextureReader.h"
#include "av_toolbox/frame_util.h"
#include "command_time.h"
#include "editor2/MediaSample.h"
#include "gl_bench.h"

namespace {

constexpr int kReads = 15;
constexpr int kWarmUp = 3;

double MedianMs(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double RgbaReadMs(Kestrel::OffscreenEnv& env, const Kestrel::Id& pass, int w, int h, int align) {
  olmrender::KestrelTextureReader reader;
  reader.Init(env.appContext, w, h);
  auto sample = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(w, h, AV_PIX_FMT_RGBA, align));
  std::vector<double> ms;
  for (int run = 0; run < kReads; ++run) {
    const auto start = std::chrono::steady_clock::now();
    reader.ReadFrame(sample, &pass, {});
    if (run >= kWarmUp) ms.push_back(bench::Ms(std::chrono::steady_clock::now() - start));
  }
  return MedianMs(ms);
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench gl(argc, argv);
  if (!gl.ok()) return 1;
  Kestrel::Gfx& gfx = *gl.env().gfx();
  auto makePass = [&gfx](int w, int h) {
    const Kestrel::Id texture = gfx.CreateTextureResource(Kestrel::TextureSetup::RenderTarget2D(w, h));
    const Kestrel::Id pass = gfx.CreatePassResource(Kestrel::PassSetup::From(texture));
    gfx.BeginPassWithAction(pass, Kestrel::PassAction::Clear(Kestrel::Color{0.2f, 0.5f, 0.7f, 1.0f}));
    gfx.EndPass();
    return pass;
  };
  for (const auto& size : {std::pair<int, int>{1280, 720}, {1920, 1080}, {3840, 2160}}) {
    const int w = size.first, h = size.second;
    // These widths make rows a multiple of 64 bytes, unpadded at alignment
    // 64; four pixels more pad each row at that alignment.
    const double tight = RgbaReadMs(gl.env(), makePass(w, h), w, h, 64);
    const double padded = RgbaReadMs(gl.env(), makePass(w + 4, h), w + 4, h, 64);
    std::printf("rgba read-back %dx%d: %.2f ms; %dx%d into padded rows: %.2f ms\n", w, h, tight, w + 4, h, padded);
  }
  return 0;
}
