// The Vulkan back-end on lavapipe under the validation layer (any message
// fails the case): its own texel rules, and the CPU back-end where both rules
// read the same pixels.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "sequence_denoise/sequence_denoise_vk.h"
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
  float flow_scale = 4.0f;
};

// Flows this small are 0 as half floats (and move no pixel on the CPU).
constexpr float kZeroFlows = 1e-20f;

// Every frame of the stream through one back-end, in output order (lumas).
std::vector<cv::Mat> DenoiseStream(int32_t compute_type, const std::vector<cv::Mat>& frames, Settings settings) {
  ulv::sequenceDenoise d;
  EXPECT_EQ(d.open(compute_type).code, 0);
  d.setRefCount(settings.window);
  d.setDenoiseLevel(settings.level);
  d.setFlowScale(settings.flow_scale);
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

// The pass's weight of a neighbour whose byte differs by d from the reference.
double PassWeight(double d, double level) { return d < level ? 1.0 : std::max(0.0, 1.5 * level / d - 0.5); }

// What the pass gives with every flow 0: the pixel's corner over W (five
// frames) or W + 1 (more) lies in the texel of the pixel itself or of the one
// up and to the left; row 0 and column 0 fall on the edge of the unit square
// and keep the reference. The quotient to the nearest byte.
cv::Mat ZeroFlowAverage(const std::vector<cv::Mat>& window, size_t reference, float level) {
  cv::Mat out(window[0].size(), CV_8UC1);
  const int shift = window.size() == 5 ? 0 : 1;
  for (int y = 0; y < out.rows; ++y) {
    for (int x = 0; x < out.cols; ++x) {
      const double c = window[reference].at<uint8_t>(y, x);
      double sum = c, weight = 1.0;
      for (size_t i = 0; i < window.size(); ++i) {
        if (i == reference || x == 0 || y == 0) continue;
        const double v = window[i].at<uint8_t>(y - shift, x - shift);
        const double w = PassWeight(std::fabs(c - v), level);
        sum += w * v;
        weight += w;
      }
      out.at<uint8_t>(y, x) = static_cast<uint8_t>(std::lround(sum / weight));
    }
  }
  return out;
}

// Frame k of a stream of n is averaged over the window of `length` frames
// that holds it at the middle, or at its place in the first or last window.
std::vector<cv::Mat> ZeroFlowStream(const std::vector<cv::Mat>& frames, uint32_t length, float level) {
  std::vector<cv::Mat> out;
  const size_t n = frames.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t start = std::min(k - std::min<size_t>(k, length / 2), n - length);
    const std::vector<cv::Mat> window(frames.begin() + start, frames.begin() + start + length);
    out.push_back(ZeroFlowAverage(window, k - start, level));
  }
  return out;
}

// A flow at the normalised position q, enlarged from the flow size as a plain
// bilinear filter does (texel centres at (i + 0.5) / size, clamped to the edge).
cv::Point2d BilinearFlow(const cv::Mat& flow, cv::Point2d q) {
  const double u = q.x * flow.cols - 0.5, v = q.y * flow.rows - 0.5;
  const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
  const double a = u - i0, b = v - j0;
  auto at = [&](int i, int j) {
    const cv::Vec2f f = flow.at<cv::Vec2f>(std::clamp(j, 0, flow.rows - 1), std::clamp(i, 0, flow.cols - 1));
    return cv::Point2d(f[0], f[1]);
  };
  return (1 - a) * (1 - b) * at(i0, j0) + a * (1 - b) * at(i0 + 1, j0) + (1 - a) * b * at(i0, j0 + 1) +
         a * b * at(i0 + 1, j0 + 1);
}

// The five-frame pass over `lumas` for reference r with the given flows (as
// the half floats the shader reads): each flow enlarged bilinearly at
// (x / (W - 1), y / (H - 1)), the neighbour the pixel holding the warped
// corner, dropped outside the open unit square; the quotient to the nearest byte.
cv::Mat FiveFramePass(const std::vector<cv::Mat>& lumas, size_t r, const std::vector<cv::Mat>& flows, float level) {
  const int w = lumas[r].cols, h = lumas[r].rows;
  std::vector<cv::Mat> halves(flows.size());
  for (size_t s = 0; s < flows.size(); ++s) {
    cv::Mat half;
    flows[s].convertTo(half, CV_16F);
    half.convertTo(halves[s], CV_32F);
  }
  cv::Mat out(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const cv::Point2d q(static_cast<double>(x) / (w - 1), static_cast<double>(y) / (h - 1));
      const double c = lumas[r].at<uint8_t>(y, x);
      double sum = c, weight = 1.0;
      for (size_t s = 0; s < lumas.size(); ++s) {
        if (s == r) continue;
        const cv::Point2d f = BilinearFlow(halves[s], q);
        const cv::Point2d p((x + f.x) / w, (y + f.y) / h);
        if (!(p.x > 0 && p.x < 1 && p.y > 0 && p.y < 1)) continue;
        const double v = lumas[s].at<uint8_t>(static_cast<int>(p.y * h), static_cast<int>(p.x * w));
        const double w = PassWeight(std::fabs(c - v), level);
        sum += w * v;
        weight += w;
      }
      out.at<uint8_t>(y, x) = static_cast<uint8_t>(std::lround(sum / weight));
    }
  }
  return out;
}

TEST_F(SequenceDenoiseVk, FlowsAreEnlargedByThePlainBilinearFilter) {
  // A scene moving 1.5 pixels right and 0.5 down a frame: the flows vary
  // over the frame, and each output pixel reads its neighbours where the
  // enlarged flows point.
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(256, 160), 5, {1.5f, 0.5f}, 3.0, 91);
  ulv::sequenceDenoiseVk d;
  d.refCount_ = 5;
  d.denoiseLevel_ = 20.0f;
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  ASSERT_EQ(d.init(256, 160, 0).code, 0);
  std::vector<cv::Mat> images;
  for (const cv::Mat& luma : s.noisy) images.push_back(seqdn_test::AsI420(luma));
  cv::Mat out;
  ASSERT_EQ(d.denoiseImage(images, 2, out).code, 0);
  const cv::Mat expected = FiveFramePass(s.noisy, 2, d.flows_, 20.0f);
  // A warped corner within float rounding of a texel border may land in the
  // texel beside it; a filter that is not plain bilinear moves hundreds.
  cv::Mat diff;
  cv::absdiff(seqdn_test::LumaOf(out), expected, diff);
  EXPECT_LT(cv::countNonZero(diff > 1), static_cast<int>(diff.total() / 1000));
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

TEST_F(SequenceDenoiseVk, ConstantFramesComeBackUnchanged) {
  const cv::Mat luma(64, 96, CV_8UC1, cv::Scalar(201));
  for (uint32_t window : {5u, 7u, 8u, 9u}) {
    const std::vector<cv::Mat> out = DenoiseStream(7, std::vector<cv::Mat>(11, luma), {window, 6.0f});
    for (const cv::Mat& o : out) EXPECT_EQ(seqdn_test::MaxDifference(o, luma), 0) << window;
  }
}

// Five images, the reference all 100, the others 110 on row 0 and column 0
// (or everywhere), level 20, zero flows: the warped corner of a pixel of row 0
// or column 0 lies on the edge of the unit square, so those pixels keep the
// reference; the others average all five.
TEST_F(SequenceDenoiseVk, TheFirstRowAndColumnKeepTheReference) {
  for (const bool everywhere : {false, true}) {
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(7).code, 0);
    d.setDenoiseLevel(20);
    d.setFlowScale(kZeroFlows);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    cv::Mat other(64, 96, CV_8UC1, cv::Scalar(everywhere ? 110 : 100));
    other.row(0).setTo(110);
    other.col(0).setTo(110);
    std::vector<cv::Mat> images(5, seqdn_test::AsI420(other));
    images[2] = seqdn_test::AsI420(cv::Mat(64, 96, CV_8UC1, cv::Scalar(100)));
    cv::Mat out;
    ASSERT_EQ(d.denoiseImage(images, 2, out).code, 0);
    const cv::Mat luma = seqdn_test::LumaOf(out);
    EXPECT_EQ(seqdn_test::MaxDifference(luma.row(0), cv::Mat(1, 96, CV_8UC1, cv::Scalar(100))), 0) << everywhere;
    EXPECT_EQ(seqdn_test::MaxDifference(luma.col(0), cv::Mat(64, 1, CV_8UC1, cv::Scalar(100))), 0) << everywhere;
    const cv::Mat inner = luma(cv::Rect(1, 1, 95, 63));
    EXPECT_EQ(seqdn_test::MaxDifference(inner, cv::Mat(63, 95, CV_8UC1, cv::Scalar(everywhere ? 108 : 100))), 0)
        << everywhere;
  }
}

// Zero flows over noisy frames: the five-frame variant reads each neighbour
// at the pixel itself, the others one pixel up and to the left; the CPU
// back-end (which truncates the quotient) reads the pixel itself.
TEST_F(SequenceDenoiseVk, ZeroFlowsReadTheTexelThatHoldsTheWarpedCorner) {
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(128, 64), 11, {0, 0}, 10.0, 53);
  for (uint32_t window : {5u, 7u, 8u, 9u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    const Settings settings{window, 20.0f, kZeroFlows};
    const std::vector<cv::Mat> gpu = DenoiseStream(7, s.noisy, settings);
    const std::vector<cv::Mat> expected = ZeroFlowStream(s.noisy, window, settings.level);
    ASSERT_EQ(gpu.size(), expected.size());
    const std::vector<cv::Mat> cpu = DenoiseStream(1, s.noisy, settings);
    for (size_t k = 0; k < gpu.size(); ++k) {
      EXPECT_LE(seqdn_test::MaxDifference(gpu[k], expected[k]), 1) << k;
      if (window == 5) {
        const cv::Rect inner(1, 1, gpu[k].cols - 1, gpu[k].rows - 1);
        EXPECT_LE(seqdn_test::MaxDifference(gpu[k](inner), cpu[k](inner)), 1) << k;
      }
    }
  }
}

// Flows scaled far past the frame (the scene moves 2 pixels a frame, the
// flows say hundreds): every neighbour is warped outside and left out, so
// each frame comes back as it went in; the CPU back-end takes the edge pixel
// there instead.
TEST_F(SequenceDenoiseVk, NeighboursWarpedOutOfTheFrameTakeNoPart) {
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(128, 64), 7, {2, 2}, 10.0, 57);
  const Settings settings{5, 20.0f, 4.0f * 128};
  const std::vector<cv::Mat> gpu = DenoiseStream(7, s.noisy, settings);
  const std::vector<cv::Mat> cpu = DenoiseStream(1, s.noisy, settings);
  ASSERT_EQ(gpu.size(), s.noisy.size());
  for (size_t k = 0; k < gpu.size(); ++k) {
    EXPECT_EQ(seqdn_test::MaxDifference(gpu[k], s.noisy[k]), 0) << k;
    EXPECT_GT(seqdn_test::MaxDifference(cpu[k], s.noisy[k]), 1) << k;
  }
}

// Moving noisy frames: every output is averaged and nearer the clean scene
// than its noisy frame.
TEST_F(SequenceDenoiseVk, MovingFramesComeOutNearerTheCleanScene) {
  struct Case {
    cv::Point2f step;
    Settings settings;
  };
  for (const Case& c : {Case{{0, 0}, {5, 20}}, Case{{1.5f, 0.5f}, {7, 20}}, Case{{-2, 1}, {8, 6}},
                        Case{{0.7f, -1.3f}, {9, 12}}}) {
    SCOPED_TRACE("step " + std::to_string(c.step.x) + "," + std::to_string(c.step.y) + " window " +
                 std::to_string(c.settings.window));
    const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(160, 120), 12, c.step, 10.0, 51);
    const std::vector<cv::Mat> gpu = DenoiseStream(7, s.noisy, c.settings);
    ASSERT_EQ(gpu.size(), s.noisy.size());
    // Windows of more than five frames read each neighbour a pixel up and to
    // the left of the pixel's own warped place: over the stream they still
    // come out nearer the scene, though a single frame at the end may not.
    double denoised = 0, noisy = 0;
    for (size_t k = 0; k < gpu.size(); ++k) {
      EXPECT_GT(seqdn_test::MaxDifference(gpu[k], s.noisy[k]), 1) << "frame " << k;
      const double out_psnr = seqdn_test::Psnr(gpu[k], s.clean[k], 4);
      const double in_psnr = seqdn_test::Psnr(s.noisy[k], s.clean[k], 4);
      if (c.settings.window == 5) EXPECT_GT(out_psnr, in_psnr) << "frame " << k;
      denoised += out_psnr;
      noisy += in_psnr;
    }
    EXPECT_GT(denoised, noisy);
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
// the sample position must not divide by the size less one.
TEST_F(SequenceDenoiseVk, OneRowAndOneColumnLumasStayInTheRangeOfTheirFrames) {
  for (cv::Size size : {cv::Size(64, 1), cv::Size(1, 40)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<cv::Mat> frames;
    cv::RNG rng(71);
    for (int k = 0; k < 7; ++k) {
      cv::Mat luma(size, CV_8UC1);
      rng.fill(luma, cv::RNG::UNIFORM, 100, 112);
      frames.push_back(luma);
    }
    const std::vector<cv::Mat> gpu = DenoiseStream(7, frames, {5, 6});
    ASSERT_EQ(gpu.size(), frames.size());
    for (size_t k = 0; k < gpu.size(); ++k) {
      ASSERT_EQ(gpu[k].size(), size);
      double low = 0, high = 0;
      cv::minMaxLoc(gpu[k], &low, &high);
      EXPECT_GE(low, 100) << k;
      EXPECT_LT(high, 112) << k;
    }
  }
}

// Five constant images, zero flows, level 6, reference index 0: a pixel off
// row 0 and column 0 averages the reference with each neighbour at its own
// weight (1 below the level, 1.5 x level / difference - 0.5 clamped at 0
// above it) and stores the quotient to the nearest byte.
TEST_F(SequenceDenoiseVk, NeighboursWeighByTheirDifferenceAndTheQuotientRoundsToNearest) {
  struct Case {
    int reference;
    std::vector<int> neighbours;
    int expected;
  };
  const std::vector<Case> cases = {
      {100, {109, 160, 160, 160}, 103},  // a difference of 9 weighs 0.5: 154.5 / 1.5
      {100, {112, 160, 160, 160}, 102},  // 12 weighs 0.25: 128 / 1.25 = 102.4
      {100, {118, 160, 160, 160}, 100},  // 18 or more weighs 0
      {100, {105, 105, 160, 160}, 103},  // 5 weighs 1: 310 / 3 = 103.3
      {10, {11, 11, 60, 60}, 11},        // 32 / 3 = 10.67 goes up (the CPU truncates to 10)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reference " + std::to_string(c.reference) + ", first neighbour " + std::to_string(c.neighbours[0]));
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(7).code, 0);
    d.setDenoiseLevel(6);
    d.setFlowScale(kZeroFlows);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    std::vector<cv::Mat> images = {seqdn_test::AsI420(cv::Mat(32, 48, CV_8UC1, cv::Scalar(c.reference)))};
    for (int v : c.neighbours) images.push_back(seqdn_test::AsI420(cv::Mat(32, 48, CV_8UC1, cv::Scalar(v))));
    cv::Mat out;
    ASSERT_EQ(d.denoiseImage(images, 0, out).code, 0);
    const cv::Mat luma = seqdn_test::LumaOf(out);
    EXPECT_EQ(seqdn_test::MaxDifference(luma(cv::Rect(1, 1, 47, 31)), cv::Mat(31, 47, CV_8UC1, cv::Scalar(c.expected))),
              0);
    EXPECT_EQ(seqdn_test::MaxDifference(luma.row(0), cv::Mat(1, 48, CV_8UC1, cv::Scalar(c.reference))), 0);
  }
}

// The two parts of the GPU a call can fail on: the pass (a command buffer
// that was never created) and the upload of the flows (a flow texture that
// was never created). Each is put back after the call.
struct GpuFault {
  const char* name;
  std::function<void(ulv::sequenceDenoiseVk&)> breakGpu;
};

std::vector<GpuFault> GpuFaults() {
  return {
      {"pass",
       [](ulv::sequenceDenoiseVk& d) { d.command_buffer_ = std::make_shared<ulv::VulkanCommandBuffer>(d.device_); }},
      {"flow upload",
       [](ulv::sequenceDenoiseVk& d) { d.flow_maps_[0] = std::make_shared<ulv::VulkanTexture>(d.device_); }},
  };
}

// Feeds `frames` and a flush through a five-frame window at `level`, with
// `fault` (if any) on the call of frame `faulty`; the output lumas in order
// and the result of every call.
std::vector<cv::Mat> DenoiseWithFault(const std::vector<cv::Mat>& frames, float level, const GpuFault* fault,
                                      size_t faulty, std::vector<int>& codes) {
  ulv::sequenceDenoiseVk d;
  d.refCount_ = 5;
  d.denoiseLevel_ = level;
  EXPECT_EQ(d.setPixelFormat(6).code, 0);
  EXPECT_EQ(d.init(frames[0].cols, frames[0].rows, 0).code, 0);
  const std::shared_ptr<ulv::VulkanCommandBuffer> recorded = d.command_buffer_;
  const std::vector<std::shared_ptr<ulv::VulkanTexture>> flows = d.flow_maps_;
  const std::vector<std::shared_ptr<ulv::VulkanTexture>> lumas_in = d.input_textures_;
  std::vector<cv::Mat> lumas, outputs;
  for (size_t k = 0; k <= frames.size(); ++k) {
    if (fault != nullptr && k == faulty) fault->breakGpu(d);
    outputs.clear();
    codes.push_back(d.denoiseVideoFrame(k < frames.size() ? seqdn_test::AsI420(frames[k]) : cv::Mat(), outputs).code);
    d.command_buffer_ = recorded;
    d.flow_maps_ = flows;
    d.input_textures_ = lumas_in;
    for (const cv::Mat& out : outputs) lumas.push_back(seqdn_test::LumaOf(out).clone());
  }
  return lumas;
}

// Frames of distinct constant lumas, 20 apart, at level 1: no neighbour
// weighs anything, so each output is the luma of the frame it stands for. A
// call that fails in the steady state loses its frame, but the new frame
// still takes the oldest frame's texture slot: the later outputs keep the
// lumas of their own frames.
TEST_F(SequenceDenoiseVk, AFailedSlideStillMovesTheNewFrameIntoTheWindow) {
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 10; ++k) frames.push_back(cv::Mat(32, 48, CV_8UC1, cv::Scalar(10 + 20 * k)));
  for (const GpuFault& fault : GpuFaults()) {
    SCOPED_TRACE(fault.name);
    std::vector<int> codes;
    const std::vector<cv::Mat> lumas = DenoiseWithFault(frames, 1.0f, &fault, 5, codes);
    EXPECT_EQ(codes, (std::vector<int>{-20, -20, -20, -20, 0, codes[5], 0, 0, 0, 0, 0}));
    EXPECT_NE(codes[5], 0);
    std::vector<int> values;
    for (const cv::Mat& luma : lumas) values.push_back(luma.at<uint8_t>(16, 24));
    EXPECT_EQ(values, (std::vector<int>{10, 30, 70, 90, 110, 130, 150, 170, 190}));
  }
}

// The new frame's luma cannot reach its texture slot (the frame texture
// that holds the slot was never created, for that call only): the call
// answers the failure, and the luma is uploaded again before the next pass
// reads the window, so no later output is built on the frame that left the
// slot. Lumas and level as above: each output is its own frame's luma.
TEST_F(SequenceDenoiseVk, ALumaThatFailedToUploadIsUploadedAgainBeforeItIsRead) {
  std::vector<cv::Mat> frames;
  for (int k = 0; k < 10; ++k) frames.push_back(cv::Mat(32, 48, CV_8UC1, cv::Scalar(10 + 20 * k)));
  const GpuFault lost_luma{"frame upload", [](ulv::sequenceDenoiseVk& d) {
                             const int32_t slot = d.params_.oldest_slot;
                             d.input_textures_[static_cast<size_t>(slot / 4)] =
                                 std::make_shared<ulv::VulkanTexture>(d.device_);
                           }};
  std::vector<int> codes;
  const std::vector<cv::Mat> lumas = DenoiseWithFault(frames, 1.0f, &lost_luma, 5, codes);
  EXPECT_EQ(codes, (std::vector<int>{-20, -20, -20, -20, 0, codes[5], 0, 0, 0, 0, 0}));
  EXPECT_NE(codes[5], 0);
  std::vector<int> values;
  for (const cv::Mat& luma : lumas) values.push_back(luma.at<uint8_t>(16, 24));
  EXPECT_EQ(values, (std::vector<int>{10, 30, 50, 70, 90, 110, 130, 150, 170, 190}));
}

// A moving scene through a five-frame window, once as it is and once with a
// fault on the call that fills the window: that call fails and loses frames
// 0 and 1, but every later frame comes out once, in order, as in the run
// without the fault (the window's positions and the flows of the next one
// are all worked through).
TEST_F(SequenceDenoiseVk, AFailureWhileTheWindowFillsLosesOnlyThatCallsFrames) {
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 10, {1.5f, 0.5f}, 10.0, 93);
  std::vector<int> codes;
  const std::vector<cv::Mat> whole = DenoiseWithFault(s.noisy, 20.0f, nullptr, 0, codes);
  ASSERT_EQ(whole.size(), 10u);
  for (const GpuFault& fault : GpuFaults()) {
    SCOPED_TRACE(fault.name);
    codes.clear();
    const std::vector<cv::Mat> lumas = DenoiseWithFault(s.noisy, 20.0f, &fault, 4, codes);
    EXPECT_EQ(codes, (std::vector<int>{-20, -20, -20, -20, codes[4], 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(codes[4], 0);
    ASSERT_EQ(lumas.size(), 8u);
    for (size_t k = 0; k < lumas.size(); ++k) EXPECT_EQ(seqdn_test::MaxDifference(lumas[k], whole[k + 2]), 0) << k;
  }
}

// Zero flows: both back-ends read the same pixels.
TEST_F(SequenceDenoiseVk, ImageSetsTakeTheirWindowFromTheFirstSetAndMatchTheCpu) {
  ulv::sequenceDenoise gpu, cpu;
  ASSERT_EQ(gpu.open(7).code, 0);
  ASSERT_EQ(cpu.open(1).code, 0);
  for (ulv::sequenceDenoise* d : {&gpu, &cpu}) {
    d->setRefCount(6);  // replaced by the size of the first set
    d->setDenoiseLevel(15);
    d->setFlowScale(kZeroFlows);
    ASSERT_EQ(d->setPixelFormat(6).code, 0);
  }
  for (uint64_t seed : {81, 82}) {
    const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {0, 0}, 10.0, seed);
    cv::Mat out_gpu, out_cpu;
    std::vector<cv::Mat> a, b;
    for (const cv::Mat& luma : s.noisy) {
      a.push_back(seqdn_test::AsI420(luma));
      b.push_back(seqdn_test::AsI420(luma));
    }
    ASSERT_EQ(gpu.denoiseImage(a, 3, out_gpu).code, 0);
    ASSERT_EQ(cpu.denoiseImage(b, 3, out_cpu).code, 0);
    // Five images: the GPU reads the pixel itself, as the CPU does, but for
    // row 0 and column 0, which keep the reference there.
    const cv::Rect inner(1, 1, 95, 63);
    EXPECT_LE(seqdn_test::MaxDifference(seqdn_test::LumaOf(out_gpu)(inner), seqdn_test::LumaOf(out_cpu)(inner)), 1)
        << seed;
    EXPECT_EQ(seqdn_test::MaxDifference(seqdn_test::LumaOf(out_gpu).row(0), s.noisy[3].row(0)), 0) << seed;
  }
  LogCapture log;
  std::vector<cv::Mat> images(5, seqdn_test::AsI420(cv::Mat(64, 96, CV_8UC1, cv::Scalar(3))));
  cv::Mat out;
  EXPECT_EQ(gpu.denoiseImage(images, 5, out).code, -10);
  EXPECT_TRUE(log.Contains("ulv: error! refindex:5 >= image count:5"));
}

}  // namespace
