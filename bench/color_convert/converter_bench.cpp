// One frame of NV12 and of YUV 4:2:0 converted to RGBA at 1080p and 2160p:
// the converter's draw through the engine (best of several runs, GL
// finished), and the ffmpeg CLI converting the same raw frames with
// swscale (its pass-through time subtracted). Prints ms per frame; -1 when
// a frame was not drawn or ffmpeg failed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"
#include "command_time.h"
#include "gl_bench.h"

using namespace Kestrel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 20;
constexpr int kRuns = 5;

// An RG8 pixel takes two bytes, an R8 pixel one. At 1080p the luma plane has 2,073,600 bytes and
// the half-size RG8 chroma plane 960 x 540 x 2 = 1,036,800. The fill is a fixed pattern, so runs
// see equal data.
Id Plane(Gfx& gfx, int w, int h, PixelFormat::Code format) {
  const int bytes = w * h * (format == PixelFormat::RG8 ? 2 : 1);
  std::vector<uint8_t> data(static_cast<size_t>(bytes));
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 9));
  TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, format, TextureSetup());
  setup.ImageData.Sizes[0][0] = bytes;
  return gfx.CreateTextureResource(setup, data.data(), bytes);
}

// Both layouts carry the same amount of data: luma at full size, then chroma at half width and
// height, either as one two-channel plane or as two single-channel ones. Creating textures and the
// converter is not timed.
double ConverterMsPerFrame(OffscreenEnv& env, int w, int h, bool twoPlane) {
  Gfx& gfx = *env.gfx();
  std::shared_ptr<olmrender::ColorConverter> converter =
      olmrender::YuvToRgbConverterFactory(0, twoPlane, glm::mat4(1.0f), 0.50196f).Create();
  converter->Init(env.appContext);
  std::vector<Id> planes{Plane(gfx, w, h, PixelFormat::R8)};
  if (twoPlane) {
    planes.push_back(Plane(gfx, w / 2, h / 2, PixelFormat::RG8));
  } else {
    planes.push_back(Plane(gfx, w / 2, h / 2, PixelFormat::R8));
    planes.push_back(Plane(gfx, w / 2, h / 2, PixelFormat::R8));
  }
  converter->SetInputTextures(planes, w, h);
  const Id target = gfx.CreateTextureResource(TextureSetup::RenderTarget2D(w, h, PixelFormat::RGBA8));
  const Id pass = gfx.CreatePassResource(PassSetup::From(target));
  // Cleared to transparent black: a drawn frame reads back opaque.
  gfx.BeginPassWithAction(pass, PassAction::Clear(Color{0, 0, 0, 0}));
  gfx.EndPass();
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // Waits for earlier GL work, such as the uploads or the clear, so that it is not counted in
    // this run.
    gfx.Finish();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      gfx.BeginPass(pass);
      gfx.ApplyViewPort(0, 0, w, h);
      converter->Convert();
      gfx.EndPass();
    }
    // Draw calls may return before they are carried out, so the clock is read only after all
    // frames are finished.
    gfx.Finish();
    best = std::min(best, bench::Ms(Clock::now() - start) / kFrames);
  }
  uint8_t corner[4] = {};
  // The clear left alpha at 0, so an alpha of 255 in this far corner shows that a draw reached it;
  // otherwise the time is worthless and -1 is returned.
  gfx.ReadFrame(w - 1, h - 1, 1, 1, PixelFormat::RGBA8, corner, pass);
  return corner[3] == 255 ? best : -1;
}

// ffmpeg's conversion of the same frames, per frame; -1 when ffmpeg fails.
double FfmpegMsPerFrame(int w, int h, const char* pixFmt) {
  const std::filesystem::path dir(SALVORA_BENCH_TMP);
  std::filesystem::create_directories(dir);
  // Height and format are part of the name, as in convert_1080nv12.yuv, so each case has its own
  // file.
  const std::string raw = (dir / ("convert_" + std::to_string(h) + pixFmt + ".yuv")).string();
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (bench::CommandMs("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v " +
                  std::to_string(kFrames) + " -pix_fmt " + pixFmt + " -f rawvideo " + raw) < 0)
    return -1;
  // One thread for decoding and one for filtering, to match the "one thread" in the printed
  // heading.
  const std::string input = "ffmpeg -v error -threads 1 -f rawvideo -pix_fmt " + std::string(pixFmt) + " -s " + size +
                            " -i " + raw + " -filter_threads 1 ";
  double convert = 1e30, pass = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // A failed command yields a negative time, which min then keeps through the remaining runs, so
    // the check at the end still sees it.
    convert = std::min(convert, bench::CommandMs(input + "-pix_fmt rgba -f null -"));
    pass = std::min(pass, bench::CommandMs(input + "-f null -"));
  }
  std::filesystem::remove(raw);
  // Start-up and file reading occur in both commands and cancel out: 180 ms with conversion and 60
  // ms without give 120 / 20 = 6 ms per frame.
  return convert < 0 || pass < 0 ? -1 : (convert - pass) / kFrames;
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench bench(argc, argv);
  if (!bench.ok()) return 1;
  Kestrel::OffscreenEnv& env = bench.env();
  struct Size {
    int w, h;
  };
  std::printf("YUV to RGBA, ms per frame (converter: best of %d runs of %d frames on llvmpipe; ffmpeg: swscale, "
              "one thread, pass-through subtracted)\n", kRuns, kFrames);
  for (const Size s : {Size{1920, 1080}, Size{3840, 2160}}) {
    for (bool twoPlane : {true, false}) {
      // The name must describe the same plane layout that twoPlane selects for the converter, or
      // the two times would not compare.
      const char* fmt = twoPlane ? "nv12" : "yuv420p";
      const double ours = ConverterMsPerFrame(env, s.w, s.h, twoPlane);
      const double ffmpeg = FfmpegMsPerFrame(s.w, s.h, fmt);
      std::printf("  %dx%d %-7s converter %.2f ms, ffmpeg %.2f ms\n", s.w, s.h, fmt, ours, ffmpeg);
    }
  }
  return 0;
}
