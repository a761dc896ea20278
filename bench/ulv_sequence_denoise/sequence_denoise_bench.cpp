// A 1920 x 1080 sigma-10 sequence moving by (1.5, 0.5) pixels a frame. Ours
// is timed per call once the 5-frame window is full (each call gives one
// frame); OpenCV's non-local means per output frame with temporal window 5.
// The closing table gives the median times and the PSNR of each output.
#include <benchmark/benchmark.h>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sequence_denoise/sequence_denoise.h"
#include "sequence_frames.h"

namespace {

constexpr int kWindow = 5;
constexpr int kFrames = 12;

const seqdn_test::Sequence& Frames() {
  static const seqdn_test::Sequence s =
      seqdn_test::MakeSequence(cv::Size(1920, 1080), kFrames, {1.5f, 0.5f}, 10.0, 7);
  return s;
}

std::map<std::string, std::vector<double>> timings;
std::map<std::string, double> quality;

// `lag`: how many frames behind the frame it feeds a call's output is.
void Ours(benchmark::State& state, int32_t compute_type, const std::string& name, int lag) {
  const seqdn_test::Sequence& s = Frames();
  std::vector<cv::Mat> i420;
  for (const cv::Mat& luma : s.noisy) i420.push_back(seqdn_test::AsI420(luma));
  ulv::sequenceDenoise d;
  if (d.open(compute_type).code != 0) {
    state.SkipWithError("open failed");
    return;
  }
  d.setRefCount(kWindow);
  d.setDenoiseLevel(20.0f);
  d.setPixelFormat(6);
  std::vector<cv::Mat> outputs;
  for (int k = 0; k < kWindow; ++k) d.denoiseVideoFrame(i420[k], outputs);
  int k = kWindow;
  double psnr = 0;
  int scored = 0;
  for (auto _ : state) {
    const int index = k % kFrames;
    const auto start = std::chrono::steady_clock::now();
    const ulv::aError status = d.denoiseVideoFrame(i420[index], outputs);
    timings[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status.code != 0 || outputs.size() != 1) {
      state.SkipWithError("no frame");
      return;
    }
    // Frames past the first pass of the sequence wrap around: score the first.
    if (k < kFrames) {
      psnr += seqdn_test::Psnr(seqdn_test::LumaOf(outputs[0]), s.clean[k - lag], 8);
      ++scored;
    }
    ++k;
  }
  if (scored > 0) quality[name] = psnr / scored;
}

void NonLocalMeans(benchmark::State& state) {
  const seqdn_test::Sequence& s = Frames();
  int k = kWindow / 2;
  double psnr = 0;
  int scored = 0;
  for (auto _ : state) {
    cv::Mat out;
    const auto start = std::chrono::steady_clock::now();
    cv::fastNlMeansDenoisingMulti(s.noisy, out, k, kWindow, 10.0f, 7, 21);
    timings["opencv nlm"].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    psnr += seqdn_test::Psnr(out, s.clean[k], 8);
    ++scored;
    k = std::min(k + 1, kFrames - kWindow / 2 - 1);
  }
  quality["opencv nlm"] = psnr / std::max(1, scored);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("sequence_denoise/cpu", [](benchmark::State& s) { Ours(s, 1, "cpu", kWindow / 2); })
      ->Iterations(6)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("sequence_denoise/vulkan", [](benchmark::State& s) { Ours(s, 7, "vulkan", kWindow / 2 + 1); })
      ->Iterations(6)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("opencv/fastNlMeansDenoisingMulti", NonLocalMeans)
      ->Iterations(2)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const double noisy = seqdn_test::Psnr(Frames().noisy[4], Frames().clean[4], 8);
  std::printf("\n1080p, window 5, sigma 10 (noisy %.2f dB)   median ms   PSNR dB\n", noisy);
  for (const char* name : {"cpu", "vulkan", "opencv nlm"}) {
    std::printf("%-40s %9.1f %9.2f\n", name, 1000 * Median(timings[name]), quality[name]);
  }
  return 0;
}
