// One 3840 x 2160 BGRA frame through the single-image HDR facade, as the
// colour-plus filter drives it. Still calls answer within the call; video
// calls answer one frame late, the GPU pass of one frame overlapping the CPU
// grey pipeline of the next, so their time per call is the throughput.
#include <benchmark/benchmark.h>

#include <string>

#include "hdr_single_image/singleImageHdr.h"
#include "hdr_test_scene.h"

namespace {

const cv::Mat& Frame() {
  static const cv::Mat frame = hdr_test::WithAlpha(hdr_test::Scene(3840, 2160));
  return frame;
}

void Hdr(benchmark::State& state, int32_t compute_type, int32_t version, bool video) {
  if (!ulv::singleImageHdr::IsSupported(compute_type)) {
    state.SkipWithError("compute type not supported here");
    return;
  }
  ulv::singleImageHdr hdr;
  if (hdr.open(compute_type, version).code != 0 || hdr.setPixelFormat(ulv::BGRA32).code != 0) {
    state.SkipWithError("open failed");
    return;
  }
  cv::Mat out;
  const auto call = [&] { return video ? hdr.hdrVideoFrame(Frame(), out) : hdr.hdrImage(Frame(), out); };
  // The first call initialises (and, for video, fills the pipeline).
  ulv::aError status = call();
  if (video && status.code == -20) status = call();
  if (status.code != 0) {
    state.SkipWithError(status.ToString().c_str());
    return;
  }
  for (auto _ : state) {
    status = call();
    if (status.code != 0) {
      state.SkipWithError(status.ToString().c_str());
      return;
    }
    benchmark::DoNotOptimize(out.data);
  }
  state.SetItemsProcessed(state.iterations());
}

void Register(const char* name, int32_t compute_type, int32_t version, bool video) {
  benchmark::RegisterBenchmark(name, Hdr, compute_type, version, video)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(2.0);
}

}  // namespace

int main(int argc, char** argv) {
  Register("hdr_4k/cpu/v1/still", ulv::CPU, 1, false);
  Register("hdr_4k/cpu/v2/still", ulv::CPU, 2, false);
  Register("hdr_4k/vulkan/v1/still", ulv::VULKAN, 1, false);
  Register("hdr_4k/vulkan/v2/still", ulv::VULKAN, 2, false);
  Register("hdr_4k/vulkan/v1/video", ulv::VULKAN, 1, true);
  Register("hdr_4k/vulkan/v2/video", ulv::VULKAN, 2, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
