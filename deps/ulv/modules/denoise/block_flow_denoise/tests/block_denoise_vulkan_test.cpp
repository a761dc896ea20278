// The Vulkan back-end on lavapipe under the validation layer (any message
// fails the case): its refusals, its schedule one call behind the CPU, and
// its frames against the CPU back-end's on the same stream.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "Utils/cvt_color.h"
#include "block_flow_denoise/block_denoise.h"
#include "block_flow_denoise/block_denoise_vulkan.h"
#include "denoise_frames.h"
#include "vulkan_test_support.h"

namespace ulv {

// Reaches the command buffer, so that a case can make the GPU pass fail.
struct BlockDenoiseVulkanAccess {
  static std::shared_ptr<VulkanCommandBuffer>& Commands(BlockDenoiseVulkan& denoise) {
    return denoise.process_flow_cmd_buf_;
  }
  static std::shared_ptr<VulkanDevice> Device(BlockDenoiseVulkan& denoise) { return denoise.device_; }
  // The luma texture of the frame the next call uploads: the entry the window
  // fills next, or once it is full the window's oldest frame.
  static std::shared_ptr<VulkanTexture> NextLuma(BlockDenoiseVulkan& denoise) {
    const size_t filled = static_cast<size_t>(denoise.received_frame_count_);
    return (filled < denoise.source_textures_.size() ? denoise.source_textures_[filled]
                                                     : denoise.source_textures_.front())
        .front();
  }
};

namespace {

using block_denoise_test::AddNoise;
using block_denoise_test::MovingFrame;
using block_denoise_test::Psnr;
using block_denoise_test::Texture;

class BlockDenoiseVk : public ulv_test::VulkanDeviceTest {};

TEST_F(BlockDenoiseVk, InitRefusesWhatTheShadersCannotMerge) {
  struct Case {
    int radius, block_size;
    const char* message;
  };
  const Case cases[] = {{4, 16, "3 < radius"}, {3, 8, "16 != block_size"}, {4, 8, "3 < radius"}, {0, 16, "radius <= 0"}};
  for (const Case& c : cases) {
    BlockDenoiseVulkan denoise;
    denoise.set_ref_dir(2);
    aError status = denoise.Init(64, 64, true, c.block_size, c.radius, 15);
    EXPECT_EQ(status.code, -10);
    EXPECT_EQ(status.message, c.message);
    std::vector<cv::Mat> out;
    EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(96, 64, CV_8UC1), out, 3, 400).message, "!initialized_");
  }
}

// Frame k flat at 20 + 20k: neighbours differ by more than three times the
// per-pixel threshold, so each frame leaves unchanged and shows which it is.
cv::Mat Flat(int k) { return cv::Mat(96, 64, CV_8UC1, cv::Scalar(20 + 20 * k)); }

TEST_F(BlockDenoiseVk, EveryFrameLeavesOnceInOrder) {
  struct Case {
    const char* name;
    int refer_direction, radius, frames;
    std::vector<int> codes;
    std::vector<std::vector<int>> emitted;
  };
  const Case cases[] = {
      {"two-sided radius 3",
       1,
       3,
       10,
       {-20, -20, -20, -20, -20, -20, 0, 0, 0, 0, 0},
       {{}, {}, {}, {}, {}, {}, {0, 1, 2}, {3}, {4}, {5}, {6, 7, 8, 9}}},
      {"two-sided, shorter than the window", 1, 3, 5, {-20, -20, -20, -20, -20, 0}, {{}, {}, {}, {}, {}, {0, 1, 2, 3, 4}}},
      {"previous frames radius 2", 0, 2, 5, {-20, -20, 0, 0, 0, 0}, {{}, {}, {0, 1}, {2}, {3}, {4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDenoise denoise;
    ASSERT_EQ(denoise.Open(7, 64, 64, c.refer_direction, c.radius).code, 0);
    ASSERT_EQ(denoise.SetPixelFormat(6).code, 0);
    for (int call = 0; call <= c.frames; ++call) {
      std::vector<cv::Mat> out;
      const cv::Mat src = call < c.frames ? Flat(call) : cv::Mat();
      EXPECT_EQ(denoise.DenoiseVideoFrame(src, out, c.radius, 400).code, c.codes[call]) << "call " << call;
      std::vector<int> which;
      for (const cv::Mat& frame : out) {
        which.push_back((frame.at<uint8_t>(0, 0) - 20) / 20);
        EXPECT_EQ(cv::countNonZero(frame != Flat(which.back())), 0) << "call " << call;
      }
      EXPECT_EQ(which, c.emitted[call]) << "call " << call;
    }
    std::vector<cv::Mat> out;
    EXPECT_EQ(denoise.DenoiseVideoFrame(cv::Mat(), out, 3, 400).code, -21);
  }
}

// The merges of one call fail (its command buffer was never created, and is
// put back after the call): the frames those merges stood for are lost and
// the call answers the failure, but every other frame still leaves once, in
// order and as itself, and the stream ends as usual.
TEST_F(BlockDenoiseVk, AFailedMergeLosesOnlyItsOwnFrames) {
  struct Case {
    const char* name;
    int ref_dir, radius, faulty, faulty_calls;
    std::vector<int> emitted;
  };
  const Case cases[] = {
      {"two-sided, steady", 2, 3, 8, 1, {0, 1, 2, 3, 5, 6, 7, 8, 9}},
      {"two-sided, the window's first call", 2, 3, 6, 1, {3, 4, 5, 6, 7, 8, 9}},
      {"two-sided, twice running", 2, 3, 8, 2, {0, 1, 2, 3, 6, 7, 8, 9}},
      {"previous frames, steady", 1, 2, 4, 1, {0, 1, 2, 4, 5, 6, 7, 8, 9}},
  };
  const int frames = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDenoiseVulkan denoise;
    denoise.set_ref_dir(c.ref_dir);
    ASSERT_EQ(denoise.Init(64, 64, true, 16, c.radius, 15).code, 0);
    ASSERT_EQ(denoise.SetPixelFormat(6).code, 0);
    std::vector<int> which;
    for (int call = 0; call <= frames; ++call) {
      std::shared_ptr<VulkanCommandBuffer>& commands = BlockDenoiseVulkanAccess::Commands(denoise);
      const bool faulty = call >= c.faulty && call < c.faulty + c.faulty_calls;
      const std::shared_ptr<VulkanCommandBuffer> kept = commands;
      if (faulty) commands = std::make_shared<VulkanCommandBuffer>(BlockDenoiseVulkanAccess::Device(denoise));
      std::vector<cv::Mat> out;
      const cv::Mat src = call < frames ? Flat(call) : cv::Mat();
      const aError status = c.ref_dir == 2 ? denoise.DenoiseVideoFrame(src, out, c.radius, 400)
                                           : denoise.DenoiseVideoWithPreFrames(src, out, c.radius, 400);
      if (faulty) commands = kept;
      const int expected = faulty ? -11 : (call < denoise.stack_count() - 1 ? -20 : 0);
      EXPECT_EQ(status.code, expected) << "call " << call;
      for (const cv::Mat& frame : out) {
        which.push_back((frame.at<uint8_t>(0, 0) - 20) / 20);
        EXPECT_EQ(cv::countNonZero(frame != Flat(which.back())), 0) << "call " << call;
      }
    }
    EXPECT_EQ(which, c.emitted);
  }
}

// A call cannot upload its new frame (the luma texture it goes to has lost
// its staging buffer for that call), in the steady state or while the window
// fills: the call answers the failure and the stream ends there, so no later
// frame is merged against a window whose textures no longer match its frames.
TEST_F(BlockDenoiseVk, AFailedUploadOfTheNewFrameIsAnsweredAndEndsTheStream) {
  struct Case {
    const char* name;
    int ref_dir, radius, faulty;
    std::vector<int> emitted;
  };
  const Case cases[] = {
      {"two-sided", 2, 3, 8, {0, 1, 2, 3, 4}},
      {"previous frames", 1, 2, 4, {0, 1, 2, 3}},
      {"two-sided, while the window fills", 2, 3, 2, {}},
      {"previous frames, while the window fills", 1, 2, 1, {}},
  };
  const int frames = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDenoiseVulkan denoise;
    denoise.set_ref_dir(c.ref_dir);
    ASSERT_EQ(denoise.Init(64, 64, true, 16, c.radius, 15).code, 0);
    ASSERT_EQ(denoise.SetPixelFormat(6).code, 0);
    std::vector<int> which;
    for (int call = 0; call <= frames; ++call) {
      const std::shared_ptr<VulkanTexture> oldest = BlockDenoiseVulkanAccess::NextLuma(denoise);
      const std::shared_ptr<VulkanBuffer> stage = oldest->in_stage_buffer_;
      if (call == c.faulty) oldest->in_stage_buffer_.reset();
      std::vector<cv::Mat> out;
      const cv::Mat src = call < frames ? Flat(call) : cv::Mat();
      const aError status = c.ref_dir == 2 ? denoise.DenoiseVideoFrame(src, out, c.radius, 400)
                                           : denoise.DenoiseVideoWithPreFrames(src, out, c.radius, 400);
      oldest->in_stage_buffer_ = stage;
      const int before = call < denoise.stack_count() - 1 ? -20 : 0;
      const int expected = call < c.faulty ? before : call == c.faulty ? -10 : -21;
      EXPECT_EQ(status.code, expected) << "call " << call;
      for (const cv::Mat& frame : out) {
        which.push_back((frame.at<uint8_t>(0, 0) - 20) / 20);
        EXPECT_EQ(cv::countNonZero(frame != Flat(which.back())), 0) << "call " << call;
      }
    }
    EXPECT_EQ(which, c.emitted);
  }
}

const cv::Size kSize(320, 248);  // luma rows 240..247 lie below the block grid

std::vector<cv::Mat> NoisyClip(int frames, std::vector<cv::Mat>* clean = nullptr) {
  const cv::Mat texture = Texture(cv::Size(kSize.width + 128 + 3 * frames, kSize.height + 128 + 2 * frames), 7);
  std::vector<cv::Mat> noisy;
  for (int k = 0; k < frames; ++k) {
    const cv::Mat frame = MovingFrame(texture, kSize, k, 3, 2);
    if (clean != nullptr) clean->push_back(frame);
    noisy.push_back(AddNoise(frame, 10.0, 300 + k));
  }
  return noisy;
}

std::vector<cv::Mat> DenoiseStream(int compute_type, int refer_direction, const std::vector<cv::Mat>& frames,
                                   int ref_num) {
  BlockDenoise denoise;
  EXPECT_EQ(denoise.Open(compute_type, kSize.width, kSize.height, refer_direction, 3).code, 0);
  EXPECT_EQ(denoise.SetPixelFormat(6).code, 0);
  std::vector<cv::Mat> out;
  for (size_t k = 0; k <= frames.size(); ++k) {
    const int code = denoise.DenoiseVideoFrame(k < frames.size() ? frames[k] : cv::Mat(), out, ref_num, 1200).code;
    EXPECT_TRUE(code == 0 || code == -20 || (refer_direction == 0 && code == -21)) << code;
  }
  return out;
}

// The GPU merges with the frame's own pixel at 255 where the CPU uses 256,
// and weighs differences in float: the frames differ by at most 1.
TEST_F(BlockDenoiseVk, FramesMatchTheCpuWithinOne) {
  std::vector<cv::Mat> clean;
  const std::vector<cv::Mat> noisy = NoisyClip(10, &clean);
  for (int refer_direction : {1, 0}) {
    SCOPED_TRACE(refer_direction == 1 ? "two-sided" : "previous frames");
    const std::vector<cv::Mat> cpu = DenoiseStream(1, refer_direction, noisy, 3);
    const std::vector<cv::Mat> gpu = DenoiseStream(7, refer_direction, noisy, 3);
    ASSERT_EQ(gpu.size(), noisy.size());
    ASSERT_EQ(cpu.size(), noisy.size());
    for (size_t k = 0; k < cpu.size(); ++k) {
      EXPECT_LE(cv::norm(cpu[k], gpu[k], cv::NORM_INF), 1.0) << k;
      EXPECT_GT(Psnr(gpu[k](cv::Rect(0, 0, kSize.width, 240)), clean[k](cv::Rect(0, 0, kSize.width, 240))),
                Psnr(noisy[k](cv::Rect(0, 0, kSize.width, 240)), clean[k](cv::Rect(0, 0, kSize.width, 240))) + 2)
          << k;
    }
  }
}

TEST_F(BlockDenoiseVk, FramesWithoutReferencesAndBurstsMatchTheCpu) {
  const std::vector<cv::Mat> noisy = NoisyClip(8);
  const std::vector<cv::Mat> copies = DenoiseStream(7, 1, noisy, 0);
  ASSERT_EQ(copies.size(), noisy.size());
  for (size_t k = 0; k < copies.size(); ++k) EXPECT_EQ(cv::norm(copies[k], noisy[k], cv::NORM_INF), 0) << k;

  const std::vector<cv::Mat> burst(noisy.begin(), noisy.begin() + 7);
  BlockDenoise cpu, gpu;
  ASSERT_EQ(cpu.Open(1, kSize.width, kSize.height, 1, 3).code, 0);
  ASSERT_EQ(gpu.Open(7, kSize.width, kSize.height, 1, 3).code, 0);
  cv::Mat expected, first, second;
  ASSERT_EQ(cpu.DenoiseImages(burst, expected, 1200).code, 0);
  ASSERT_EQ(gpu.DenoiseImages(burst, first, 1200).code, 0);
  ASSERT_EQ(gpu.DenoiseImages(burst, second, 1200).code, 0);
  EXPECT_LE(cv::norm(expected, first, cv::NORM_INF), 1.0);
  EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0);
  EXPECT_EQ(gpu.DenoiseImages(std::vector<cv::Mat>(6, noisy[0]), first, 1200).message,
            "noise_frames.size() != stack_count_");
}

}  // namespace
}  // namespace ulv
