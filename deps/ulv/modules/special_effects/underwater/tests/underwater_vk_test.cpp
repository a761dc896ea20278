// The Vulkan underwater back-end on lavapipe under the validation layer,
// against the SIMD back-end whose host stages it shares: stills and video
// (one frame behind), with and without a colour table, both byte orders.
#include <gtest/gtest.h>

#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "underwater/underwater_correction.h"
#include "underwater/underwater_correction_simd_v2.h"
#include "underwater/underwater_correction_vulkan_v2.h"
#include "underwater_test_support.h"
#include "vulkan_test_support.h"

using namespace underwater_test;

namespace {

// Holds every test to an empty validation log: a test whose own checks pass still fails in
// TearDown if the layer reported something.
class UnderwaterVkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ulv_test::UseValidatedLavapipe();
    if (!ulv::VulkanDevice::DefaultDevice()) GTEST_SKIP() << "no Vulkan device";
    // Cleared only once the device exists, so messages from its creation are not charged to the
    // test.
    ulv_test::ClearValidationMessages();
  }
  void TearDown() override { EXPECT_EQ("", ulv_test::ValidationMessages()); }
};

// The SIMD back-end's own pipeline (the stages the Vulkan pass shares), as a reference.
std::vector<cv::Mat> SimdStream(const std::vector<cv::Mat>& frames, int format, const std::string& table,
                                bool still) {
  // One instance serves the whole list, so the exponent and light carried between video frames
  // build up as in a real stream. The size comes from the first frame, so the list must not be
  // empty.
  ulv::UnderwaterCorrectionSimdV2 simd(frames[0].cols, frames[0].rows);
  EXPECT_EQ(simd.Init().code, 0);
  simd.SetPixelFormat(format);
  if (!table.empty()) EXPECT_EQ(simd.LoadLut(table).code, 0);
  std::vector<cv::Mat> out;
  for (const cv::Mat& f : frames) {
    // A new Mat for each frame: copies of a cv::Mat share pixels, so reusing one could leave all
    // entries of the result showing the last frame.
    cv::Mat o;
    EXPECT_EQ((still ? simd.ProcessImage(f, o) : simd.ProcessVideoFrame(f, o)).code, 0);
    out.push_back(o);
  }
  return out;
}

cv::Mat VulkanStill(const cv::Mat& frame, int format, const std::string& table) {
  ulv::UnderwaterCorrection uc;
  EXPECT_EQ(uc.Open(frame.cols, frame.rows, ulv::VULKAN).code, 0);
  // Format and table have to follow Open, because the facade ignores SetPixelFormat and answers
  // LoadLut with -11 while it has no back-end.
  uc.SetPixelFormat(format);
  if (!table.empty()) EXPECT_EQ(uc.LoadLut(table).code, 0);
  cv::Mat out;
  EXPECT_EQ(uc.ProcessImage(frame, out).code, 0);
  return out;
}

}  // namespace

TEST_F(UnderwaterVkTest, SizesOfInit) {
  // Uses the back-end directly: a width of 63 is refused by its own Init, although the facade's
  // limit is 32. Processing after the refused Init has to answer -11.
  ulv::UnderwaterCorrectionVkV2 narrow(63, 100);
  EXPECT_EQ(narrow.Init().code, -10);
  cv::Mat out;
  EXPECT_EQ(narrow.ProcessImage(Underwater(63, 100), out).code, -11);
  ulv::UnderwaterCorrectionVkV2 smallest(64, 64);
  EXPECT_EQ(smallest.Init().code, 0);
}

TEST_F(UnderwaterVkTest, StillsMatchTheSimdPipeline) {
  const cv::Mat frame = Underwater(200, 150);
  // Exchanging the outer channels gives a large visible change, as blue and red lie far apart in
  // this scene; a table that was not applied would show up in the comparison.
  const std::string swap = WriteTable(17, SwapOuter);
  const struct { int format; const char* table; } cases[] = {
      {ulv::BGRA32, ""}, {ulv::BGRA32, "swap"}, {ulv::RGBA32, ""}, {ulv::RGBA32, "swap"}};
  for (const auto& c : cases) {
    // "swap" in the cases is only a label for the printout; the real path is known at run time.
    const std::string table = *c.table ? swap : "";
    const cv::Mat input = c.format == ulv::RGBA32 ? ToRgba(frame) : frame;
    const cv::Mat gpu = VulkanStill(input, c.format, table);
    const cv::Mat cpu = SimdStream({input}, c.format, table, true)[0];
    ASSERT_EQ(gpu.type(), CV_8UC4);
    const double diff = MaxColourDiff(gpu, cpu);
    std::printf("Vulkan still (format %d, table %s) against the SIMD pipeline: max %g levels\n", c.format,
                *c.table ? c.table : "none", diff);
    EXPECT_LE(diff, 1.0) << c.format << " " << c.table;
    std::vector<cv::Mat> ch;
    cv::split(gpu, ch);
    // MaxColourDiff looks at three channels only, so opaque alpha needs its own check.
    EXPECT_EQ(cv::countNonZero(ch[3] != 255), 0);
    // Without this, two back-ends that both returned the input unchanged would pass the comparison
    // above.
    EXPECT_GT(MaxColourDiff(gpu, input), 20.0);  // it did correct
  }
  std::remove(swap.c_str());
}

// Call 0 hands in frame 0 and gets -20 with no picture. Calls 1 and 2 hand in frames 1 and 2 and
// return the results of 0 and 1. Call 3 passes an empty Mat, which flushes frame 2 and ends the
// stream.
TEST_F(UnderwaterVkTest, VideoRunsOneFrameBehind) {
  const std::vector<cv::Mat> frames = {Underwater(128, 96, 0), Underwater(128, 96, 4), Underwater(128, 96, 8)};
  const std::vector<cv::Mat> want = SimdStream(frames, ulv::BGRA32, "", false);
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(128, 96, ulv::VULKAN).code, 0);
  // The fill of 7 makes any write by the first call detectable.
  cv::Mat out(96, 128, CV_8UC4, cv::Scalar::all(7));
  EXPECT_EQ(uc.ProcessVideoFrame(frames[0], out).code, -20);
  EXPECT_EQ(out.at<cv::Vec4b>(3, 3), cv::Vec4b(7, 7, 7, 7));  // untouched
  for (int i = 1; i <= 3; ++i) {
    const cv::Mat in = i < 3 ? frames[i] : cv::Mat();
    ASSERT_EQ(uc.ProcessVideoFrame(in, out).code, 0) << i;
    EXPECT_LE(MaxColourDiff(out, want[i - 1]), 1.0) << i;
  }
  // After the flush even a valid frame is refused with -21 until Reset, which makes the next frame
  // the first of a stream again.
  EXPECT_EQ(uc.ProcessVideoFrame(frames[0], out).code, -21);
  uc.Reset();
  EXPECT_EQ(uc.ProcessVideoFrame(frames[0], out).code, -20);
}

TEST_F(UnderwaterVkTest, PendingFramesThatSkipComeBackCompensatedOnly) {
  // Blue and green of 0 make the correction skip. The frame handed in next is a normal one, so the
  // skip has to be remembered with the pending frame and not taken from the incoming one.
  const cv::Mat dark(96, 128, CV_8UC4, cv::Scalar(0, 0, 40, 255));
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(128, 96, ulv::VULKAN).code, 0);
  cv::Mat out;
  EXPECT_EQ(uc.ProcessVideoFrame(dark, out).code, -20);
  EXPECT_EQ(uc.ProcessVideoFrame(Underwater(128, 96), out).code, 0);
  EXPECT_EQ(cv::norm(out, dark, cv::NORM_INF), 0.0);
  // An empty frame as the first of a stream ends it: nothing is pending.
  ulv::UnderwaterCorrection fresh;
  ASSERT_EQ(fresh.Open(128, 96, ulv::VULKAN).code, 0);
  EXPECT_EQ(fresh.ProcessVideoFrame(cv::Mat(), out).code, -21);
}

TEST_F(UnderwaterVkTest, OtherPixelFormatsAreRefused) {
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(64, 64, ulv::VULKAN).code, 0);
  // SetPixelFormat returns nothing, so the refusal can only surface when a frame is processed. The
  // frame does match BGR24, which leaves the format itself as the reason.
  uc.SetPixelFormat(ulv::BGR24);
  cv::Mat out;
  EXPECT_EQ(uc.ProcessImage(cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), out).code, -10);
}

// Frames of another layout than the pixel format's get the CPU back-end's
// answers: -10 for a channel count, -3 for a depth; neither throws.
TEST_F(UnderwaterVkTest, FramesOfAnotherLayoutAreRefusedLikeOnTheCpu) {
  // All frames have the opened size, so only their layout can cause the refusal.
  const struct {
    const char* name;
    cv::Mat frame;
    int code;
  } cases[] = {
      {"3 channels", cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(90)), -10},
      {"1 channel", cv::Mat(64, 64, CV_8UC1, cv::Scalar::all(90)), -10},
      {"16-bit", cv::Mat(64, 64, CV_16UC4, cv::Scalar::all(90)), -3},
  };
  for (int type : {ulv::CPU, ulv::VULKAN})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (type == ulv::VULKAN ? " on Vulkan" : " on the CPU"));
      ulv::UnderwaterCorrection uc;
      ASSERT_EQ(uc.Open(64, 64, type).code, 0);
      uc.SetPixelFormat(ulv::BGRA32);
      cv::Mat out;
      EXPECT_EQ(uc.ProcessImage(c.frame, out).code, c.code);
      // On Vulkan a first video frame normally answers -20; a refused one must give its error code
      // instead.
      EXPECT_EQ(uc.ProcessVideoFrame(c.frame, out).code, c.code);
    }
}
