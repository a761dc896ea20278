// A 1920 x 1080 sigma-10 clip of a texture moving (3, 2) pixels a frame.
// Each timed call takes one frame and gives one back (the window of seven
// frames is full); the closing table gives the median time per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Utils/cvt_color.h"
#include "block_flow_denoise/block_denoise.h"
#include "denoise_frames.h"

namespace {

constexpr int kFrames = 16;
const cv::Size kSize(1920, 1080);

// The clip is built on the first request for a format and kept, so building it falls outside the
// timed calls. References into the map stay valid when another format is added.
const std::vector<cv::Mat>& Frames(int format) {
  static std::map<int, std::vector<cv::Mat>> clips;
  std::vector<cv::Mat>& clip = clips[format];
  if (clip.empty()) {
    // The texture must cover the last shift: frame 15 is moved by (45, 30), and the margin is 128
    // + 48 across and 128 + 32 down, giving 2096 x 1240.
    const cv::Mat texture = block_denoise_test::Texture(cv::Size(kSize.width + 128 + 3 * kFrames,
                                                                 kSize.height + 128 + 2 * kFrames), 7);
    for (int k = 0; k < kFrames; ++k) {
      cv::Mat frame = block_denoise_test::AddNoise(block_denoise_test::MovingFrame(texture, kSize, k, 3, 2), 10.0, k);
      // The clone keeps the source pixels apart from the frame that receives the converted ones.
      if (format != ulv::YUV420) ulv::ConvertImageFormat(frame.clone(), ulv::YUV420, format, frame, true, 1, 0);
      clip.push_back(frame);
    }
  }
  return clip;
}

std::map<std::string, std::vector<double>> timings;

void Denoise(benchmark::State& state, int compute_type, int format, const std::string& name) {
  // A skipped back-end adds nothing to the timings, so the closing table has no row for it.
  if (!ulv::BlockDenoise::IsSupported(compute_type)) {
    state.SkipWithError("back-end not available");
    return;
  }
  const std::vector<cv::Mat>& frames = Frames(format);
  ulv::BlockDenoise denoise;
  if (denoise.Open(compute_type, kSize.width, kSize.height, 1, 3).code != 0) {
    state.SkipWithError("open failed");
    return;
  }
  denoise.SetPixelFormat(format);
  std::vector<cv::Mat> out;
  int k = 0;
  // Frames 0 to 7 go in untimed and leave k at 8. The 12 timed calls then take frames 8 to 15 and,
  // through the modulo, 0 to 3.
  for (; k < 8; ++k) denoise.DenoiseVideoFrame(frames[k], out, 3, 1200);  // the window fills
  for (auto _ : state) {
    // Emptied before the clock starts, so that the size check below counts this call's output
    // alone.
    out.clear();
    const auto start = std::chrono::steady_clock::now();
    const ulv::aError status = denoise.DenoiseVideoFrame(frames[k++ % kFrames], out, 3, 1200);
    timings[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status.code != 0 || out.size() != 1) {
      state.SkipWithError("no frame");
      return;
    }
  }
}

// Sorts its own copy, so the recorded order survives. For 12 values it returns index 6, the upper
// of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// The fixed iteration count gives 12 samples a name and spares the trial runs that would otherwise
// size the loop.
BENCHMARK_CAPTURE(Denoise, cpu_i420, 1, ulv::YUV420, "CPU, I420")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(Denoise, cpu_bgra, 1, ulv::BGRA32, "CPU, BGRA")->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK_CAPTURE(Denoise, vulkan_i420, 7, ulv::YUV420, "Vulkan, I420")->Unit(benchmark::kMillisecond)->Iterations(12);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n1080p frame, radius 3 on both sides | median ms | best ms\n");
  // An entry is created together with its first sample, so min_element never gets an empty list
  // here.
  for (const auto& [name, values] : timings)
    std::printf("%-34s | %9.1f | %7.1f\n", name.c_str(), 1000 * Median(values),
                1000 * *std::min_element(values.begin(), values.end()));
  return 0;
}
