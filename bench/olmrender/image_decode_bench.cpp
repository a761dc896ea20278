// A camera-sized photo (6080 x 3040 JPEG, as a dual-lens camera stores its
// stitched pictures) decoded into an RGB frame, against the ffmpeg tool
// decoding the same file to raw RGB (its process start included).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Util/image_utils.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

const std::string& Photo() {
  static const std::string path = [] {
    std::filesystem::create_directories(SALVORA_BENCH_TMP);
    const std::string p = std::string(SALVORA_BENCH_TMP) + "/photo-6080x3040.jpg";
    // The photo is encoded once and reused by later runs, so a change to the command below needs
    // the old file removed.
    if (!std::filesystem::exists(p)) {
      const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=6080x3040 "
                                  "-frames:v 1 -pix_fmt yuvj420p -q:v 2 -f mjpeg '" + p + "'";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    return p;
  }();
  return path;
}

void BM_DecodeToFrame(benchmark::State& state) {
  std::ifstream in(Photo(), std::ios::binary);
  // The file is read before the loop, so the timing covers decoding from memory. The extra
  // parentheses around the first iterator stop the line from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    // Declared inside the loop so that each decode starts from an empty pointer; releasing the
    // previous frame therefore counts towards the time.
    std::shared_ptr<AVFrame> frame;
    if (!olmrender::ImageUtils::DecodeToFrame(bytes.data(), static_cast<int>(bytes.size()), {AV_PIX_FMT_RGB24},
                                              frame))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK(BM_DecodeToFrame)->Unit(benchmark::kMillisecond);

void BM_FfmpegDecodeToRgb(benchmark::State& state) {
  // Writing to /dev/null makes ffmpeg produce and output every RGB byte without disk cost, while
  // reading the JPEG stays inside the measured time.
  const std::string command =
      "ffmpeg -nostdin -loglevel error -i '" + Photo() + "' -f rawvideo -pix_fmt rgb24 -y /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
}
BENCHMARK(BM_FfmpegDecodeToRgb)->Unit(benchmark::kMillisecond);

}  // namespace
