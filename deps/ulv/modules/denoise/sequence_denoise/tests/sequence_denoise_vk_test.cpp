// The Vulkan back-end on lavapipe under the validation layer (any message
// fails the case), against the CPU back-end on the same frames.
#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "sequence_frames.h"
#include "sequence_schedule.h"
#include "vulkan_test_support.h"

namespace {

using seqdn_test::Call;
using seqdn_test::FeedNumberedFrames;
using llog::testing::LogCapture;

class SequenceDenoiseVk : public ulv_test::VulkanDeviceTest {};

struct Settings {
  uint32_t window = 7;
  float level = 6.0f;
};

// Every frame of the stream through one back-end, in output order (lumas).
std::vector<cv::Mat> DenoiseStream(int32_t compute_type, const std::vector<cv::Mat>& frames, Settings settings) {
  ulv::sequenceDenoise d;
  EXPECT_EQ(d.open(compute_type).code, 0);
  d.setRefCount(settings.window);
  d.setDenoiseLevel(settings.level);
  EXPECT_EQ(d.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> all, outputs;
  for (size_t k = 0; k <= frames.size(); ++k) {
    const ulv::aError status = d.denoiseVideoFrame(k < frames.size() ? seqdn_test::AsI420(frames[k]) : cv::Mat(), outputs);
    EXPECT_TRUE(status.code == 0 || status.code == -20) << status.ToString();
    for (const cv::Mat& out : outputs) all.push_back(seqdn_test::LumaOf(out).clone());
  }
  EXPECT_EQ(all.size(), frames.size());
  return all;
}

TEST_F(SequenceDenoiseVk, OnlyWindowsOfFiveSevenEightAndNineAreSupported) {
  for (uint32_t window : {6u, 4u, 10u}) {
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(7).code, 0);
    d.setRefCount(window);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    LogCapture log;
    std::vector<cv::Mat> outputs;
    EXPECT_EQ(d.denoiseVideoFrame(seqdn_test::AsI420(cv::Mat(32, 32, CV_8UC1, cv::Scalar(5))), outputs).code, -10);
    EXPECT_TRUE(log.Contains("ulv: no support refcount:" + std::to_string(window)));
  }
}

TEST_F(SequenceDenoiseVk, EveryFrameComesOutOnceInOrderOneCallLaterThanOnTheCpu) {
  struct Case {
    uint32_t window;
    int frames;
    std::vector<Call> calls;
  };
  const std::vector<Case> cases = {
      {7, 10, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {0, 1, 2}},
               {0, {3}}, {0, {4}}, {0, {5}}, {0, {6, 7, 8, 9}}, {-21, {}}}},
      {8, 10, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {0, 1, 2, 3}},
               {0, {4}}, {0, {5}}, {0, {6, 7, 8, 9}}, {-21, {}}}},
      {5, 6, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {0, 1}}, {0, {2}}, {0, {3, 4, 5}}, {-21, {}}}},
      {7, 4, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-21, {}}, {-21, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window) + ", " + std::to_string(c.frames) + " frames");
    EXPECT_EQ(FeedNumberedFrames(7, c.window, c.frames), c.calls);
  }
}

TEST_F(SequenceDenoiseVk, ConstantAndIdenticalFramesComeBackUnchanged) {
  const cv::Mat texture = seqdn_test::Texture(cv::Size(96, 64), 4);
  for (uint32_t window : {5u, 7u, 8u, 9u}) {
    for (bool flat : {true, false}) {
      SCOPED_TRACE(std::string(flat ? "constant" : "identical") + " frames, window " + std::to_string(window));
      const cv::Mat luma = flat ? cv::Mat(64, 96, CV_8UC1, cv::Scalar(201)) : texture;
      const std::vector<cv::Mat> out = DenoiseStream(7, std::vector<cv::Mat>(11, luma), {window, 6.0f});
      for (const cv::Mat& o : out) EXPECT_EQ(seqdn_test::MaxDifference(o, luma), 0);
    }
  }
}

// The same noisy frames on both back-ends: at most one code apart (the GPU
// rounds the quotient where the CPU truncates).
TEST_F(SequenceDenoiseVk, MatchesTheCpuBackEndWithinOneCode) {
  struct Case {
    cv::Point2f step;
    Settings settings;
  };
  for (const Case& c : {Case{{0, 0}, {5, 20}}, Case{{1.5f, 0.5f}, {7, 20}}, Case{{-2, 1}, {8, 6}},
                        Case{{0.7f, -1.3f}, {9, 12}}}) {
    SCOPED_TRACE("step " + std::to_string(c.step.x) + "," + std::to_string(c.step.y) + " window " +
                 std::to_string(c.settings.window));
    const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(160, 120), 12, c.step, 10.0, 51);
    const std::vector<cv::Mat> cpu = DenoiseStream(1, s.noisy, c.settings);
    const std::vector<cv::Mat> gpu = DenoiseStream(7, s.noisy, c.settings);
    ASSERT_EQ(cpu.size(), gpu.size());
    for (size_t k = 0; k < cpu.size(); ++k) {
      EXPECT_LE(seqdn_test::MaxDifference(cpu[k], gpu[k]), 1) << "frame " << k;
      // Really averaged, not the noisy frame handed back.
      EXPECT_GT(seqdn_test::MaxDifference(gpu[k], s.noisy[k]), 1) << "frame " << k;
    }
  }
}

// A level of 0 or below would divide 0 by 0 in the shader; it averages nothing.
TEST_F(SequenceDenoiseVk, LevelOfZeroOrBelowGivesBackTheReference) {
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 6, {1, 0}, 10.0, 61);
  for (float level : {0.0f, -4.0f}) {
    const std::vector<cv::Mat> out = DenoiseStream(7, s.noisy, {5, level});
    for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(seqdn_test::MaxDifference(out[k], s.noisy[k]), 0) << level;
  }
}

// Lumas of one row or one column (YUV420 frames of two rows or one column):
// the flow sample position must not divide by the size less one.
TEST_F(SequenceDenoiseVk, OneRowAndOneColumnLumasAverageLikeTheCpu) {
  for (cv::Size size : {cv::Size(64, 1), cv::Size(1, 40)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<cv::Mat> frames;
    cv::RNG rng(71);
    for (int k = 0; k < 7; ++k) {
      cv::Mat luma(size, CV_8UC1);
      rng.fill(luma, cv::RNG::UNIFORM, 100, 112);
      frames.push_back(luma);
    }
    const std::vector<cv::Mat> cpu = DenoiseStream(1, frames, {5, 6});
    const std::vector<cv::Mat> gpu = DenoiseStream(7, frames, {5, 6});
    ASSERT_EQ(gpu.size(), frames.size());
    for (size_t k = 0; k < gpu.size(); ++k) {
      ASSERT_EQ(gpu[k].size(), size);
      EXPECT_LE(seqdn_test::MaxDifference(cpu[k], gpu[k]), 1) << k;
    }
  }
}

TEST_F(SequenceDenoiseVk, ImageSetsTakeTheirWindowFromTheFirstSetAndMatchTheCpu) {
  ulv::sequenceDenoise gpu, cpu;
  ASSERT_EQ(gpu.open(7).code, 0);
  ASSERT_EQ(cpu.open(1).code, 0);
  for (ulv::sequenceDenoise* d : {&gpu, &cpu}) {
    d->setRefCount(6);  // replaced by the size of the first set
    d->setDenoiseLevel(15);
    ASSERT_EQ(d->setPixelFormat(6).code, 0);
  }
  for (uint64_t seed : {81, 82}) {
    const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {1, 1}, 10.0, seed);
    cv::Mat out_gpu, out_cpu;
    std::vector<cv::Mat> a, b;
    for (const cv::Mat& luma : s.noisy) {
      a.push_back(seqdn_test::AsI420(luma));
      b.push_back(seqdn_test::AsI420(luma));
    }
    ASSERT_EQ(gpu.denoiseImage(a, 3, out_gpu).code, 0);
    ASSERT_EQ(cpu.denoiseImage(b, 3, out_cpu).code, 0);
    EXPECT_LE(seqdn_test::MaxDifference(out_gpu, out_cpu), 1) << seed;
  }
  LogCapture log;
  std::vector<cv::Mat> images(5, seqdn_test::AsI420(cv::Mat(64, 96, CV_8UC1, cv::Scalar(3))));
  cv::Mat out;
  EXPECT_EQ(gpu.denoiseImage(images, 5, out).code, -10);
  EXPECT_TRUE(log.Contains("ulv: error! refindex:5 >= image count:5"));
}

}  // namespace
