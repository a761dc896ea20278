// The vectorised stages: their 32-pixel blocks against the per-pixel form,
// the per-pixel form against the CPU back-end's stages, and its own pipeline.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <optional>

#include "Utils/cvt_color.h"
#include "underwater/underwater_correction_cpu_v2.h"
#include "underwater/underwater_correction_simd_v2.h"
#include "underwater_test_support.h"

using namespace underwater_test;

namespace {

struct PerPixelOnly {
  PerPixelOnly() { ulv::UnderwaterCorrectionSimdV2::SetBlockKernelsAllowed(false); }
  ~PerPixelOnly() { ulv::UnderwaterCorrectionSimdV2::SetBlockKernelsAllowed(true); }
};

cv::Mat Compensated(const cv::Mat& frame, bool blocks, int blue_index = 0) {
  ulv::UnderwaterCorrectionSimdV2 simd(frame.cols, frame.rows);
  cv::Mat out;
  if (blocks) {
    simd.ChannelCompensateBrighten(frame, out, blue_index);
  } else {
    PerPixelOnly per_pixel;
    simd.ChannelCompensateBrighten(frame, out, blue_index);
  }
  return out;
}

// While it is the default allocator, the matrix of exactly `bytes` bytes
// allocated after `skip` others of that size fails to allocate, as a full
// memory would fail it.
class RefusedAllocation : public cv::MatAllocator {
 public:
  RefusedAllocation(size_t bytes, int skip)
      : bytes_(bytes), skip_(skip), previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~RefusedAllocation() override { cv::Mat::setDefaultAllocator(previous_); }
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    size_t total = CV_ELEM_SIZE(type);
    for (int i = 0; i < dims; ++i) total *= static_cast<size_t>(sizes[i]);
    if (data == nullptr && total == bytes_ && seen_++ == skip_) CV_Error(cv::Error::StsNoMem, "refused for the test");
    return cv::Mat::getStdAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return cv::Mat::getStdAllocator()->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { cv::Mat::getStdAllocator()->deallocate(data); }

 private:
  size_t bytes_;
  int skip_;
  mutable std::atomic<int> seen_{0};
  cv::MatAllocator* previous_;
};

}  // namespace

TEST(UnderwaterSimd, BlocksAgreeWithThePerPixelFormWithinOneLevel) {
  // 101 x 67 pixels: blocks and a tail; the tail is computed per pixel either way.
  const cv::Mat frame = Underwater(101, 67, 2);
  const cv::Mat blocks = Compensated(frame, true), pixels = Compensated(frame, false);
  EXPECT_LE(MaxColourDiff(blocks, pixels), 1.0);
  const int n = frame.rows * frame.cols, tail = n % 32;
  const cv::Mat flat_b = blocks.reshape(4, 1), flat_p = pixels.reshape(4, 1);
  EXPECT_EQ(cv::norm(flat_b.colRange(n - tail, n), flat_p.colRange(n - tail, n), cv::NORM_INF), 0.0);
  // Alpha comes through untouched.
  cv::Mat with_alpha = frame.clone();
  for (int y = 0; y < with_alpha.rows; ++y) with_alpha.at<cv::Vec4b>(y, y % with_alpha.cols)[3] = 17;
  const cv::Mat out = Compensated(with_alpha, true);
  std::vector<cv::Mat> a, b;
  cv::split(out, a);
  cv::split(with_alpha, b);
  EXPECT_EQ(cv::norm(a[3], b[3], cv::NORM_INF), 0.0);
  // Fewer than 32 pixels: all per pixel, so both paths agree exactly.
  const cv::Mat small = frame(cv::Rect(0, 0, 5, 5)).clone();
  EXPECT_EQ(MaxColourDiff(Compensated(small, true), Compensated(small, false)), 0.0);
}

TEST(UnderwaterSimd, CompensationMatchesTheCpuStageInEitherByteOrder) {
  // A bright scene: the exponent needs no brightening, so only compensation acts.
  cv::Mat frame = Underwater(128, 64, 3);
  frame += cv::Scalar(60, 70, 30, 0);
  ulv::UnderwaterCorrectionCpuV2 cpu(128, 64);
  cv::Mat bgr, cpu_out;
  cv::cvtColor(frame, bgr, cv::COLOR_BGRA2BGR);
  cpu.ChannelCompensate(bgr, cpu_out);
  ASSERT_FALSE(cpu.SkipCorrection());
  const cv::Mat simd_bgra = Compensated(frame, false);
  cv::Mat simd_bgr;
  cv::cvtColor(simd_bgra, simd_bgr, cv::COLOR_BGRA2BGR);
  EXPECT_EQ(cv::norm(simd_bgr, cpu_out, cv::NORM_INF), 0.0);
  // The same frame in RGBA order with blue index 2.
  const cv::Mat simd_rgba = Compensated(ToRgba(frame), false, 2);
  EXPECT_EQ(MaxColourDiff(simd_rgba, ToRgba(simd_bgra)), 0.0);
}

TEST(UnderwaterSimd, HazeRemovalBlocksWithinOneLevel) {
  ulv::UnderwaterCorrectionSimdV2 simd(96, 64);
  cv::Mat frame = Underwater(96, 64), map;
  simd.HazeTransmissionMapCalc(frame, map, ulv::BGRA32);
  ASSERT_EQ(map.size(), cv::Size(24, 16));
  ASSERT_EQ(map.type(), CV_32FC1);
  std::array<float, 3> light{};
  simd.GetCorrectionState(nullptr, &light);
  cv::resize(map, map, frame.size(), 0, 0, cv::INTER_LINEAR);
  cv::Mat blocks = frame.clone(), pixels = frame.clone();
  simd.RemoveHazeBgraSimd(blocks, map, light);
  {
    PerPixelOnly per_pixel;
    simd.RemoveHazeBgraSimd(pixels, map, light);
  }
  EXPECT_LE(MaxColourDiff(blocks, pixels), 1.0);
  EXPECT_GT(MaxColourDiff(pixels, frame), 5.0);
  // The transmission blocks use reciprocals of the light: within float rounding.
  cv::Mat small;
  cv::resize(frame, small, cv::Size(24, 16), 0, 0, cv::INTER_LINEAR);
  const cv::Mat tb = simd.TransmissionCalc(small, light);
  cv::Mat tp;
  {
    PerPixelOnly per_pixel;
    tp = simd.TransmissionCalc(small, light);
  }
  EXPECT_LE(cv::norm(tb, tp, cv::NORM_INF), 1e-5);
  // A zero light component: finite, from the other two.
  const cv::Mat tz = simd.TransmissionCalc(small, {light[0], light[1], 0.0f});
  EXPECT_TRUE(cv::checkRange(tz));
}

TEST(UnderwaterSimd, DarkChannelAndLightOfTheReducedFrame) {
  ulv::UnderwaterCorrectionSimdV2 simd(256, 256);
  // Alpha 0 everywhere: the dark channel is the minimum of bytes 0, 1 and 2 only.
  cv::Mat small(40, 40, CV_8UC4, cv::Scalar(10, 12, 14, 0));
  small.at<cv::Vec4b>(5, 7) = cv::Vec4b(200, 210, 220, 0);
  small.at<cv::Vec4b>(20, 3) = cv::Vec4b(220, 210, 200, 0);  // the same grey later: not taken
  cv::Mat dark;
  simd.DarkChannelCalc(small, dark);
  ASSERT_EQ(dark.type(), CV_8UC1);
  EXPECT_EQ(dark.at<uint8_t>(5, 7), 200);
  EXPECT_EQ(dark.at<uint8_t>(20, 3), 200);
  EXPECT_EQ(dark.at<uint8_t>(0, 0), 10);
  cv::Mat gray(40, 40, CV_8UC1, cv::Scalar(11));
  gray.at<uint8_t>(5, 7) = gray.at<uint8_t>(20, 3) = 209;
  EXPECT_EQ(simd.AtmosphericLightCalc(small, gray, dark), (std::array<float, 3>{200.0f, 210.0f, 220.0f}));
  // Every candidate black: the carried light stands.
  simd.SetCorrectionState(0.0f, {30.0f, 40.0f, 50.0f});
  const cv::Mat black(40, 40, CV_8UC4, cv::Scalar::all(0));
  const cv::Mat black_gray(40, 40, CV_8UC1, cv::Scalar(0));
  EXPECT_EQ(simd.AtmosphericLightCalc(black, black_gray, black_gray), (std::array<float, 3>{30.0f, 40.0f, 50.0f}));
}

TEST(UnderwaterSimd, OwnPipelineCorrectsLikeTheCpuBackEnd) {
  const cv::Mat frame = Underwater(160, 96);
  ulv::UnderwaterCorrectionSimdV2 simd(160, 96);
  ulv::UnderwaterCorrectionCpuV2 cpu(160, 96);
  ASSERT_EQ(simd.Init().code, 0);
  ASSERT_EQ(cpu.Init().code, 0);
  cv::Mat s, c;
  ASSERT_EQ(simd.ProcessImage(frame, s).code, 0);
  ASSERT_EQ(cpu.ProcessImage(frame, c).code, 0);
  // Other luma weights and rounding, then a division by the transmission:
  // close, not equal.
  cv::Mat diff;
  cv::absdiff(s, c, diff);
  const double mean = cv::mean(diff.reshape(1))[0];
  std::printf("SIMD pipeline against the CPU back-end: mean %.3f, max %g levels\n", mean, MaxColourDiff(s, c));
  EXPECT_LE(MaxColourDiff(s, c), 1.0);
  EXPECT_EQ(simd.ProcessVideoFrame(cv::Mat(), s).code, -21);
  EXPECT_EQ(simd.ProcessVideoFrame(frame, s).code, -21);
}

// The pipeline's last two conversions, to blue-green-red for the table and
// back to the frame's format, each failing in turn (the allocation of its
// result refused): the frame fails, where it answered success over an output
// never written.
TEST(UnderwaterSimd, AFailedConversionAfterTheCorrectionFailsTheFrame) {
  const int w = 161, h = 97;
  const cv::Mat bgra = Underwater(w, h);
  cv::Mat rgb;
  cv::cvtColor(bgra, rgb, cv::COLOR_BGRA2RGB);
  const size_t three = static_cast<size_t>(w) * h * 3;
  const struct {
    const char* what;
    int format;
    cv::Mat input;
    int skip;  // the matrices of three bytes a pixel allocated before the refused one
  } cases[] = {
      {"to blue-green-red", ulv::BGRA32, bgra, 0},
      {"back to red-green-blue", ulv::RGB24, rgb, 1},
  };
  for (const auto& c : cases) {
    for (const bool refuse : {false, true}) {
      ulv::UnderwaterCorrectionSimdV2 simd(w, h);
      simd.SetPixelFormat(c.format);
      ASSERT_EQ(simd.Init().code, 0) << c.what;
      cv::Mat out;
      std::optional<RefusedAllocation> refused;
      if (refuse) refused.emplace(three, c.skip);
      EXPECT_EQ(simd.ProcessImage(c.input, out).code == 0, !refuse) << c.what << (refuse ? ", refused" : "");
    }
  }
}
