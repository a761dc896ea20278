// Per 1920 x 1080 RGBA frame: the 3D colour table (33 entries an axis,
// trilinear), the sharpen filter and the Sobel edge filter drawn on
// llvmpipe into a target of the frame's size (best of several runs, GL
// finished), against the ffmpeg CLI's lut3d, 3 x 3 convolution and sobel
// filters on the same raw frame, looped (start-up subtracted), with its
// default threads and with one.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Filters/ColorAdjustment/LutFilter.h"
#include "Filters/Effect/EdgeFilters.h"
#include "Filters/Effect/SharpenFilter.h"
#include "command_time.h"
#include "gl_bench.h"
#include "llog/llog.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Both sides use this count: the filters draw this many frames per run, and ffmpeg plays the raw
// frame this many times.
constexpr int kFrames = 20;
constexpr int kRuns = 5;
constexpr int kTable = 33;

std::string TmpPath(const std::string& name) {
  std::filesystem::create_directories(SALVORA_BENCH_TMP);
  return std::string(SALVORA_BENCH_TMP) + "/" + name;
}

std::vector<uint8_t> Frame() {
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
      // Red ramps from 0 at x = 0 to 255 at x = 1919, and green does the same down the rows. Blue
      // wraps about every 37 pixels along a row (256 / 7), which gives the sharpen and edge
      // filters hard steps to work on.
      p[0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));
      p[2] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
      p[3] = 255;
    }
  return rgba;
}

// A smooth colour twist, red fastest, as RGB bytes.
std::vector<uint8_t> Table() {
  std::vector<uint8_t> rgb;
  for (int b = 0; b < kTable; ++b)
    for (int g = 0; g < kTable; ++g)
      for (int r = 0; r < kTable; ++r) {
        const double R = r / (kTable - 1.0), G = g / (kTable - 1.0), B = b / (kTable - 1.0);
        // The last entry has R = G = B = 1 and gives 1.0, about 0.109 and about 0.707, stored as
        // 255, 28 and 180. The whole table is 33 x 33 x 33 x 3 = 107811 bytes.
        for (double v : {std::pow(0.6 * R + 0.4 * B, 0.8), 0.45 + 0.45 * std::sin(3 * G + R), std::sqrt(B * (1 - 0.5 * G))})
          rgb.push_back(static_cast<uint8_t>(std::lround(255 * std::clamp(v, 0.0, 1.0))));
      }
  return rgb;
}

// The cube format also runs red fastest, so the entries are written in table order. They come from
// the rounded bytes, not the original formulas, so that ffmpeg and LutFilter work from the same
// colours; byte 28 becomes 0.109803922.
std::string WriteCube(const std::vector<uint8_t>& rgb) {
  const std::string path = TmpPath("filter_bench.cube");
  std::ofstream out(path);
  out << "LUT_3D_SIZE " << kTable << "\n";
  char line[96];
  for (size_t i = 0; i < rgb.size(); i += 3) {
    std::snprintf(line, sizeof(line), "%.9f %.9f %.9f\n", rgb[i] / 255.0, rgb[i + 1] / 255.0, rgb[i + 2] / 255.0);
    out << line;
  }
  return path;
}

Kestrel::Id Upload(Kestrel::Gfx& gfx, const std::vector<uint8_t>& rgba) {
  Kestrel::TextureSetup setup =
      Kestrel::TextureSetup::FromPixelData2D(kWidth, kHeight, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
  setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
  // Clamping makes a read beyond the frame return the border pixel instead of wrapping round to
  // the opposite side.
  setup.Sampler.WrapU = setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
  setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
  // The size is in bytes: 1920 x 1080 x 4 = 8294400.
  setup.ImageData.Sizes[0][0] = static_cast<int32_t>(rgba.size());
  return gfx.CreateTextureResource(setup, rgba.data(), static_cast<int32_t>(rgba.size()));
}

// ms per frame of the filter drawn into a target of the frame's size.
double FilterMs(Kestrel::OffscreenEnv& env, olmrender::FilterObject& filter, Kestrel::Id input) {
  Kestrel::Gfx& gfx = *env.gfx();
  filter.SetAppContext(env.appContext);
  const Kestrel::Id target = gfx.CreateTextureResource(
      Kestrel::TextureSetup::RenderTarget2D(kWidth, kHeight, Kestrel::PixelFormat::RGBA8,
                                            Kestrel::PixelFormat::InvalidPixelFormat));
  const Kestrel::Id middle = gfx.CreateTextureResource(
      Kestrel::TextureSetup::RenderTarget2D(kWidth, kHeight, Kestrel::PixelFormat::RGBA8,
                                            Kestrel::PixelFormat::InvalidPixelFormat));
  Kestrel::RenderPassItem out, first;
  out.pass = gfx.CreatePassResource(Kestrel::PassSetup::From(target));
  first.pass = gfx.CreatePassResource(Kestrel::PassSetup::From(middle));
  first.passSetup.ColorAttachments[0].Texture = middle;
  std::vector<Kestrel::RenderPassItem*> targets = {&out};
  // The order matters: a two-pass filter draws into the intermediate texture first and the output
  // last. For other pass counts only the output is handed over and the intermediate stays unused.
  if (filter.GetPassCount() == 2) targets = {&first, &out};
  filter.UpdateTextures({input}, {});
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // Waiting here keeps the upload and earlier draws out of this run's time.
    gfx.Finish();
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      filter.Render({0, 0, float(kWidth), float(kHeight)}, targets, Kestrel::PassAction::Clear());
      gfx.CommitFrameNoPresent();
    }
    // GL calls may return before the drawing is done, so without this wait the clock would stop
    // after submission. A run of 100 ms then counts as 100 / 20 = 5 ms a frame.
    gfx.Finish();
    best = std::min(best, bench::Ms(Clock::now() - start) / kFrames);
  }
  return best;
}

// ms per frame of an ffmpeg filter over the raw frame looped kFrames times,
// less a run of one frame (start-up).
double FfmpegMs(const std::string& raw, const std::string& filter, bool oneThread) {
  const std::string ffmpeg = std::string("ffmpeg -v error ") + (oneThread ? "-threads 1 -filter_threads 1 " : "");
  const std::string input = "-f rawvideo -pix_fmt rgba -s " + std::to_string(kWidth) + "x" + std::to_string(kHeight);
  double all = 1e30, first = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    // -stream_loop counts repeats after the first pass, so 19 gives 20 frames.
    all = std::min(all, bench::CommandMs(ffmpeg + "-stream_loop " + std::to_string(kFrames - 1) + " " + input + " -i " +
                                         raw + " -vf " + filter + " -f null -"));
    first = std::min(first, bench::CommandMs(ffmpeg + input + " -i " + raw + " -vf " + filter + " -frames:v 1 -f null -"));
  }
  // The one-frame run holds start-up plus one frame, so the difference covers 19 frames: 500 ms
  // against 120 ms gives 380 / 19 = 20 ms. A negative time from CommandMs survives std::min, so a
  // single one turns the result into -1 instead of a plausible figure.
  return all < 0 || first < 0 ? -1 : (all - first) / (kFrames - 1);
}

}  // namespace

int main(int argc, char** argv) {
  bench::GlBench bench(argc, argv);
  if (!bench.ok()) return 1;
  Kestrel::OffscreenEnv& env = bench.env();
  llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;

  const std::vector<uint8_t> frame = Frame();
  const std::string raw = TmpPath("filter_bench.rgba");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ffmpeg opens it.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(frame.data()), frame.size());
  const std::vector<uint8_t> table = Table();
  const std::string cube = WriteCube(table);
  const Kestrel::Id input = Upload(*env.gfx(), frame);

  // The filters are declared after bench and so are destroyed before it, while the GL environment
  // it holds still exists.
  olmrender::LutFilter lut(false);
  lut.SetLutData({kTable, kTable, kTable}, table);
  olmrender::SharpenFilter sharpen;
  olmrender::SobelEdgeFilter edge;
  struct Case {
    const char* name;
    olmrender::FilterObject* filter;
    // Argument for -vf that matches the filter beside it. The sharpen weights add up to 5 - 4 = 1,
    // so flat areas keep their value, and planes 0 to 2 are given a kernel while alpha is left
    // alone. The Sobel case converts to grey first, so ffmpeg filters one plane.
    std::string ffmpeg;
  } cases[] = {
      {"3D table 33^3", &lut, "lut3d=file=" + cube + ":interp=trilinear"},
      {"sharpen 3x3", &sharpen, "convolution=0m='0 -1 0 -1 5 -1 0 -1 0':1m='0 -1 0 -1 5 -1 0 -1 0':"
                                "2m='0 -1 0 -1 5 -1 0 -1 0'"},
      {"Sobel edges", &edge, "format=gray,sobel"},
  };
  std::printf("%dx%d RGBA, ms per frame (best of %d runs of %d frames; filters on llvmpipe, GL finished; "
              "ffmpeg: the raw frame looped, start-up subtracted)\n",
              kWidth, kHeight, kRuns, kFrames);
  for (Case& c : cases) {
    // The GL timing is complete before the ffmpeg processes start, so the two do not compete for
    // the CPU, on which llvmpipe draws.
    const double ours = FilterMs(env, *c.filter, input);
    std::printf("  %-14s filter %.2f ms, ffmpeg %.2f ms, ffmpeg one thread %.2f ms\n", c.name, ours,
                FfmpegMs(raw, c.ffmpeg, false), FfmpegMs(raw, c.ffmpeg, true));
  }
  // The ffmpeg runs reopen the raw frame each time, and the table case reopens the cube, so both
  // must stay until the loop has ended.
  std::filesystem::remove(raw);
  std::filesystem::remove(cube);
  return 0;
}
