// Staged and direct Upload and Download of a UHD RGBA8 frame. The counter
// "x_copyTo" is the time of one transfer divided by the mean time of
// cv::Mat::copyTo of the frame in this run (target: at most 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include <opencv2/core.hpp>

#include "vulkan_layer/vulkan_texture.h"

namespace {

// Times VulkanTexture transfers in four combinations, staged or direct and upload or download,
// against a plain memory copy of the same frame. The BM_ functions only choose two flags for
// Transfer, which gets its texture from MakeTexture and its baseline from CopyToSeconds, performs
// one untimed transfer and then times the rest. Failures along the way are reported as skipped
// benchmarks.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// Mean time of copyTo into a destination already touched once, as the
// transfers below write into memory touched by their first call.
double CopyToSeconds(const cv::Mat& frame) {
  cv::Mat copy(frame.size(), frame.type());
  frame.copyTo(copy);
  constexpr int kRuns = 50;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    frame.copyTo(copy);
    benchmark::DoNotOptimize(copy.data);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRuns;
}

// The staged texture has optimal tiling in device-local memory and moves data through stage
// buffers, hence the transfer usage bits. The direct one is linear and host-visible, so the host
// can reach its memory. Returns null both without a device and when creation fails, and Transfer
// reports the two alike.
std::shared_ptr<ulv::VulkanTexture> MakeTexture(bool staged) {
  auto device = ulv::VulkanDevice::DefaultDevice();
  if (!device) return nullptr;
  auto texture = std::make_shared<ulv::VulkanTexture>(device);
  const bool ok =
      staged ? texture->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight,
                                        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                            VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                        VK_IMAGE_TILING_OPTIMAL, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                        VK_IMAGE_LAYOUT_UNDEFINED, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                        false, VK_FORMAT_UNDEFINED).ok()
             : texture->CreateTexture2D(VK_FORMAT_R8G8B8A8_UNORM, kWidth, kHeight,
                                        VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_TILING_LINEAR,
                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT,
                                        VK_IMAGE_LAYOUT_PREINITIALIZED,
                                        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, false, VK_FORMAT_UNDEFINED).ok();
  if (!ok) return nullptr;
  // Both stage buffers are made whichever direction is timed, so the two staged benchmarks start
  // from the same texture set-up.
  if (staged) {
    texture->CreateUploadStageBuffer(VK_IMAGE_LAYOUT_UNDEFINED);
    texture->CreateDownloadStageBuffer(VK_IMAGE_LAYOUT_GENERAL);
  }
  return texture;
}

void Transfer(benchmark::State& state, bool staged, bool upload) {
  cv::Mat frame(kHeight, kWidth, CV_8UC4);
  cv::randu(frame, 0, 255);
  auto texture = MakeTexture(staged);
  if (!texture) {
    state.SkipWithError("no Vulkan device");
    return;
  }
  const double copy_to = CopyToSeconds(frame);
  // Runs once outside the loop so that first-call costs stay out of the figures. The frame is the
  // source of an upload and the destination of a download.
  if (!(upload ? texture->Upload(frame, staged, false) : texture->Download(frame)).ok()) {
    state.SkipWithError("first transfer failed");
    return;
  }
  // The loop keeps its own sum in seconds because the counter below divides by the copyTo time.
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ulv::aError status = upload ? texture->Upload(frame, staged, false) : texture->Download(frame);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!status.ok()) {
      state.SkipWithError(status.ToString().c_str());
      // SkipWithError does not leave a range-based loop by itself, so the break is needed.
      break;
    }
  }
  state.counters["copyTo_ms"] = copy_to * 1e3;
  // Mean transfer time over mean copy time: 100 transfers in 0.6 s against a 5 ms copy give 0.006
  // / 0.005 = 1.2. The floor of 1 prevents a division by zero when no iteration was counted.
  state.counters["x_copyTo"] = total / std::max<double>(1, state.iterations()) / copy_to;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame.total() * frame.elemSize()));
}

void BM_UploadStaged(benchmark::State& s) { Transfer(s, true, true); }
void BM_UploadDirect(benchmark::State& s) { Transfer(s, false, true); }
void BM_DownloadStaged(benchmark::State& s) { Transfer(s, true, false); }
void BM_DownloadDirect(benchmark::State& s) { Transfer(s, false, false); }

BENCHMARK(BM_UploadStaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadStaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadDirect)->Unit(benchmark::kMillisecond);

}  // namespace
