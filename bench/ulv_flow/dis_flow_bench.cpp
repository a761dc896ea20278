// Each DIS preset, ours and OpenCV's, on the same shifted texture at 640 x 480
// and 1920 x 960. Pairs run interleaved (the machine is shared); the closing
// table gives our median time over OpenCV's (target: at most 2) and both
// endpoint errors (target: ours at most 1.5 times OpenCV's).
#include <benchmark/benchmark.h>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "dis_flow/dis_optical_flow.h"
#include "flow_test_images.h"

namespace {

struct Pair {
  cv::Mat first, second;
};

// The width alone is the key. That holds because run derives the height from the width; a second
// height for a known width would return the pair built first.
const Pair& pairOf(int width, int height) {
  static std::map<int, Pair> pairs;
  auto it = pairs.find(width);
  if (it == pairs.end()) {
    Pair p;
    ulv::flow::testing::shiftedPair(cv::Size(width, height), 3.4f, -1.7f, p.first, p.second);
    it = pairs.emplace(width, p).first;
  }
  return it->second;
}

// Samples from every call of run gather under one key, while the error is overwritten and keeps
// the value of the last call.
std::map<std::string, std::vector<double>> timings;
std::map<std::string, double> errors;

void run(benchmark::State& state, bool ours) {
  const int preset = static_cast<int>(state.range(0));
  const int width = static_cast<int>(state.range(1)), height = width == 1920 ? 960 : 480;
  const Pair& pair = pairOf(width, height);
  // Both objects are made before the loop, so the timings leave out their construction, and
  // buffers they keep can serve later iterations.
  auto mine = ulv::flow::DISOpticalFlow::create(preset);
  auto peer = cv::DISOpticalFlow::create(preset);
  cv::Mat flow;
  const std::string key = std::to_string(preset) + "@" + std::to_string(width) + (ours ? " ours" : " opencv");
  for (auto _ : state) {
    // OpenCV's DIS takes a flow of matching size as its starting estimate. Without the release,
    // later iterations would begin from the previous answer instead of from nothing.
    flow.release();
    const auto start = std::chrono::steady_clock::now();
    if (ours)
      mine->calc(pair.first, pair.second, flow);
    else
      peer->calc(pair.first, pair.second, flow);
    timings[key].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Scored after the loop, on the flow of the last iteration, against the shift that pairOf put
  // into the images.
  errors[key] = ulv::flow::testing::endpointError(flow, 3.4f, -1.7f);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The lambda captures ours by value because it runs after these loops have ended.
  for (int width : {640, 1920})
    for (int preset : {0, 1, 2})
      for (bool ours : {true, false})
        benchmark::RegisterBenchmark(ours ? "dis/ours" : "dis/opencv",
                                     [ours](benchmark::State& s) { run(s, ours); })
            ->Args({preset, width})
            ->Repetitions(5)
            ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\npreset@width   time ratio (ours/opencv)   EPE ours   EPE opencv\n");
  for (int width : {640, 1920})
    for (int preset : {0, 1, 2}) {
      // Must be spelt as in run, for example "1@640 ours". A key that was never run, say because
      // of a filter, is created here with an empty list or a zero error.
      const std::string k = std::to_string(preset) + "@" + std::to_string(width);
      std::printf("%-14s %8.2f %22.4f %10.4f\n", k.c_str(),
                  median(timings[k + " ours"]) / median(timings[k + " opencv"]),
                  errors[k + " ours"], errors[k + " opencv"]);
    }
  return 0;
}
