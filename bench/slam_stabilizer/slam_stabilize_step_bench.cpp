// The SLAM pass over a generated 10 s 1920 x 960 panorama at 30 fps (frames
// per second, unpaced), and the whole stabilisation step on it (SLAM pass,
// CPU re-render and audio remux) against the recording's length.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "command_time.h"
#include "slam_fixture.h"
#include "slam_stabilizer.h"

namespace {

constexpr int kFrames = 300;
constexpr double kFps = 30;

}  // namespace

int main() {
  using namespace slam_stabilizer::slam_test;
  const std::string dir = FreshDir("bench-step");
  const std::string clip = MakeRoomClip(dir, TurningPlan(kFrames), "clip.mp4", "-s 1920x960", kFps);
  if (clip.empty()) {
    std::fprintf(stderr, "cannot make the clip\n");
    return 1;
  }
  // The clip comes first because the vocabulary is trained from it, and both later passes load
  // that vocabulary. An empty string from either helper ends the run before anything is timed.
  const std::string vocabulary = TrainVocabulary(dir, clip);
  const std::string config = WriteSlamConfig(dir);
  if (vocabulary.empty()) {
    std::fprintf(stderr, "cannot train the vocabulary\n");
    return 1;
  }
  // Builds a fresh driver for each run, so the step cannot reuse what the pass holds in memory.
  // The name keeps their outputs apart, as with pass.mp4 and step.mp4, while clip, vocabulary and
  // config are shared.
  const auto driverOf = [&](const std::string& name) {
    return std::make_unique<Slam_Stabilizer>(clip, clip, dir + name + ".mp4", false, dir + name + "_tmp.mp4",
                                             vocabulary, config, dir);
  };

  const auto slamStart = std::chrono::steady_clock::now();
  // The driver is a temporary that dies at the end of this statement, so the time covers its
  // construction and destruction as well as the pass.
  const int slamResult = driverOf("pass")->Run_Video_Slam();
  const double slamMs = bench::Ms(std::chrono::steady_clock::now() - slamStart);

  const auto stepStart = std::chrono::steady_clock::now();
  const int stepResult = driverOf("step")->Run_Slam_Stabilize();
  const double stepMs = bench::Ms(std::chrono::steady_clock::now() - stepStart);

  // 1000 * 300 / 30 gives 10000 ms, so a ratio under 1 below means the step runs faster than the
  // recording plays.
  const double lengthMs = 1000.0 * kFrames / kFps;
  std::printf("SLAM pass       %8.1f ms  %6.1f frames/s (result %d)\n", slamMs, 1000.0 * kFrames / slamMs,
              slamResult);
  std::printf("whole step      %8.1f ms  %6.2f x the recording's %.0f ms (result %d)\n", stepMs, stepMs / lengthMs,
              lengthMs, stepResult);
  std::filesystem::remove_all(dir);
  // Timings are printed even when a run fails; only the exit status and the printed results tell.
  return slamResult == 0 && stepResult == 0 ? 0 : 1;
}
