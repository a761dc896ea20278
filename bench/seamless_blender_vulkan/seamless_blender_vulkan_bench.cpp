// One 5760 x 2880 dual-fisheye frame (two 2880-pixel lenses side by side)
// through the Vulkan seamless blender on lavapipe (a CPU device) and the CPU
// seamless blender: the belt maps composed from a new fisheye-to-sphere map,
// and the two belts sampled from the frame (the Vulkan figure includes the
// frame's upload and the belts' download). Wall milliseconds, median of
// seven after one warm-up.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "vulkan/seamless_blender/seamless_blender_vulkan.h"

namespace {

constexpr int kSide = 2880;
constexpr int kRuns = 7;

std::string OffsetText() {
  const double half = kSide / 2.0, radius = half - 8.0;
  char text[256];
  std::snprintf(text, sizeof text, "2_%.3f_%.3f_%.3f_180.000_0.000_0.000_%.3f_%.3f_%.3f_0.000_0.000_0.000_%d_%d_41",
                radius, half, half, radius, kSide + half, half, 2 * kSide, kSide);
  return text;
}

template <typename F>
double MedianMs(F&& once) {
  once();
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    once();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <typename Blender>
bool Init(Blender& b) {
  b.setOptFlowType(5);
  b.setMapSize(1920, 960);
  return b.init(OffsetText()).code == 0;
}

}  // namespace

int main() {
  cv::Mat frame(kSide, 2 * kSide, CV_8UC1);
  cv::randu(frame, 0, 255);
  cv::GaussianBlur(frame, frame, cv::Size(5, 5), 1.5);
  cvn::stitcher::SeamlessBlenderVulkan vulkan;
  cvn::stitcher::SeamlessBlenderNV12 cpu;
  if (!Init(vulkan) || !Init(cpu)) {
    std::fprintf(stderr, "blender init failed (no Vulkan device?)\n");
    return 1;
  }
  const cv::Mat map = cpu.fish2SphereMap_.clone();
  const double vulkanMaps = MedianMs([&] { vulkan.setFisheye2SphereMap(map); });
  const double cpuMaps = MedianMs([&] { cpu.setFisheye2SphereMap(map); });
  const double vulkanBelts = MedianMs([&] { vulkan.setFrame(cv::InputArray(frame)); });
  const uchar fill = 0;
  for (cv::Mat& belt : cpu.beltImages_) belt.create(cpu.beltHeight_, cpu.beltWidth_, CV_8UC1);
  const double cpuBelts = MedianMs([&] {
    for (int k = 0; k < 2; ++k) {
      cpu.remapWithSampler(frame, cpu.beltImages_[k], cpu.fisheye2LineMaps_[k], &fill, 0, 0, 0, 1);
    }
  });
  std::printf("belt %d x %d, frame %d x %d, map %d x %d\n", vulkan.beltWidth_, vulkan.beltHeight_, frame.cols,
              frame.rows, 1920, 960);
  std::printf("belt maps from a new map: vulkan %.2f ms, cpu %.2f ms, ratio %.2f\n", vulkanMaps, cpuMaps,
              vulkanMaps / cpuMaps);
  std::printf("belts of one frame:       vulkan %.2f ms, cpu %.2f ms, ratio %.2f\n", vulkanBelts, cpuBelts,
              vulkanBelts / cpuBelts);
  return 0;
}
