// The shared steps of the back-ends: settings, sizing, weight table, frame
// conversion, flows and output composition.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "llog/testing/log_capture.h"
#include "sequence_denoise/laplacian_pyramid.h"
#include "sequence_denoise/sequence_denoise_cpu.h"
#include "sequence_frames.h"

namespace {

using llog::testing::LogCapture;

// 0 and -8 are multiples of eight too, so they test the sign part of the rule on its own, while 12
// tests the divisibility. The log check works both ways: 16 must be taken without a message.
TEST(SequenceDenoiseBase, PatchSizeMustBeAPositiveMultipleOfEight) {
  struct Case {
    int32_t value;
    int32_t kept;
  };
  for (const Case& c : {Case{12, 8}, Case{0, 8}, Case{-8, 8}, Case{16, 16}}) {
    SCOPED_TRACE(c.value);
    ulv::sequenceDenoiseCpu d;
    LogCapture log;
    d.setPatchSize(c.value);
    EXPECT_EQ(d.patchSize_, c.kept);
    EXPECT_EQ(log.Contains("ulv: patch size must to a multiple of 8"), c.kept != c.value);
  }
}

TEST(SequenceDenoiseBase, PixelFormatsOtherThanBgrBgraAndI420AreRefusedByName) {
  struct Case {
    int32_t format;
    int32_t code;
    const char* logged;
  };
  for (const Case& c : {Case{1, -10, "ulv: unsupport pixexl format:RGB24"}, Case{7, -10, "ulv: unsupport pixexl format:YV12"},
                        Case{42, -10, "ulv: unsupport pixexl format:UNKNOWN"}, Case{2, 0, nullptr},
                        Case{3, 0, nullptr}, Case{6, 0, nullptr}}) {
    SCOPED_TRACE(c.format);
    ulv::sequenceDenoiseCpu d;
    // Starting from a known format shows that a refused one leaves the earlier setting in place.
    d.pixelFormat_ = 3;
    LogCapture log;
    const ulv::aError status = d.setPixelFormat(c.format);
    EXPECT_EQ(status.code, c.code);
    if (c.logged) {
      EXPECT_EQ(status.message, "unsupport pixel format");
      EXPECT_EQ(d.pixelFormat_, 3);
      EXPECT_TRUE(log.Contains(c.logged));
    } else {
      EXPECT_EQ(d.pixelFormat_, c.format);
    }
  }
}

// When a quarter of the size falls below a minimum, both sides grow together and the aspect ratio
// is kept. 1000x100 would give 250x25; raising 25 rows to 40 makes the width 1000 * 40 / 100 =
// 400. 100x1000 is held by its width instead: 30 columns and 300 rows. Odd results drop to the
// even number below, so 1919 / 4 = 479 becomes 478.
TEST(SequenceDenoiseBase, FlowSizeIsAQuarterButAtLeastFortyRowsAndThirtyColumnsAndEven) {
  struct Case {
    int32_t width, height, flow_width, flow_height;
  };
  for (const Case& c : {Case{1920, 1080, 480, 270}, Case{1919, 1079, 478, 268}, Case{100, 100, 40, 40},
                        Case{1000, 100, 400, 40}, Case{100, 1000, 30, 300}, Case{64, 1, 2560, 40},
                        Case{1, 40, 30, 1200}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ulv::sequenceDenoiseCpu d;
    ASSERT_EQ(d.init(c.width, c.height, 1).code, 0);
    EXPECT_EQ(d.flowWidth_, c.flow_width);
    EXPECT_EQ(d.flowHeight_, c.flow_height);
    // init alone allocates the maps, one for each frame of the default window, before any frame
    // has arrived.
    ASSERT_EQ(d.flows_.size(), 7u);
    for (const cv::Mat& f : d.flows_) {
      EXPECT_EQ(f.type(), CV_32FC2);
      EXPECT_EQ(f.size(), cv::Size(c.flow_width, c.flow_height));
    }
  }
}

// Sizes and settings the flow size or the window would divide by.
TEST(SequenceDenoiseBase, InitRefusesEmptySizesNoFlowScaleAndAnEmptyWindow) {
  struct Case {
    int32_t width, height;
    float scale;
    uint32_t window;
  };
  // Each case spoils one value of an otherwise valid 64x64, scale 4, window 7. NaN needs its own
  // case because every ordered comparison with it is false, so a plain test for scale <= 0 would
  // let it through.
  for (const Case& c : {Case{64, 0, 4, 7}, Case{0, 64, 4, 7}, Case{64, 64, 0, 7}, Case{64, 64, -2, 7},
                        Case{64, 64, NAN, 7}, Case{64, 64, 4, 0}}) {
    ulv::sequenceDenoiseCpu d;
    d.flowScale_ = c.scale;
    d.refCount_ = c.window;
    EXPECT_EQ(d.init(c.width, c.height, 1).code, -10) << c.width << "x" << c.height << " " << c.scale << " " << c.window;
  }
}

// Between the level L and 3L the expected weight is 3L / (2|d|) - 0.5. At level 6 a difference of
// 9 gives 18 / 18 - 0.5 = 0.5, and 12 gives 18 / 24 - 0.5 = 0.25. The curve meets 1 at 6 and 0 at
// 18, so it has no jump at either end.
TEST(SequenceDenoiseBase, WeightIsOneUpToTheLevelThenFallsToZeroAtThreeTimesIt) {
  ulv::sequenceDenoiseCpu d;
  ASSERT_EQ(d.init(64, 64, 1).code, 0);
  ASSERT_EQ(d.weightTable_.size(), 512u);
  const auto w = [&](int diff) { return d.weightTable_[diff + 256]; };
  for (int diff = -6; diff <= 6; ++diff) EXPECT_EQ(w(diff), 1.0f) << diff;
  EXPECT_FLOAT_EQ(w(9), 0.5f);
  EXPECT_FLOAT_EQ(w(-12), 0.25f);
  // 255 and -256 read the last and the first entry of the table.
  for (int diff : {18, -18, 40, 255, -256}) EXPECT_EQ(w(diff), 0.0f) << diff;

  ulv::sequenceDenoiseCpu half;
  // A fractional level must not be cut to an integer: 6.5 gives about 0.893 for a difference of 7,
  // where 6 would give about 0.786.
  half.denoiseLevel_ = 6.5f;
  ASSERT_EQ(half.init(64, 64, 1).code, 0);
  EXPECT_FLOAT_EQ(half.weightTable_[7 + 256], 19.5f / 14.0f - 0.5f);
}

// At level 0 the zero difference was 0 / 0; 0 and below now average nothing.
TEST(SequenceDenoiseBase, LevelOfZeroOrBelowWeighsEveryNeighbourZero) {
  for (float level : {0.0f, -3.0f, NAN}) {
    ulv::sequenceDenoiseCpu d;
    d.denoiseLevel_ = level;
    ASSERT_EQ(d.init(64, 64, 1).code, 0);
    // NaN is unequal to everything, so this comparison would also fail on a weight left over from
    // 0 / 0.
    for (float weight : d.weightTable_) ASSERT_EQ(weight, 0.0f) << level;
  }
}

TEST(SequenceDenoiseBase, ConvertGivesTheI420ImageAndItsLumaAtFlowSize) {
  const cv::Mat luma = seqdn_test::Texture(cv::Size(160, 120), 3);
  ulv::sequenceDenoiseCpu d;
  ASSERT_EQ(d.init(160, 120, 1).code, 0);
  cv::Mat yuv, small;

  d.pixelFormat_ = 6;
  const cv::Mat i420 = seqdn_test::AsI420(luma);
  d.convertToYuvImage(i420, yuv, small);
  EXPECT_EQ(seqdn_test::MaxDifference(yuv, i420), 0);
  // The result must be a copy of its own even when no conversion is needed, not a view of the
  // caller's frame.
  EXPECT_NE(yuv.data, i420.data);
  cv::Mat expected_small;
  // Compared with no tolerance, so the area filter is part of the expected behaviour.
  cv::resize(luma, expected_small, cv::Size(d.flowWidth_, d.flowHeight_), 0, 0, cv::INTER_AREA);
  EXPECT_EQ(seqdn_test::MaxDifference(small, expected_small), 0);

  // A BGR frame comes back from its I420 image (limited range) within rounding.
  cv::Mat bgr;
  cv::cvtColor(seqdn_test::Texture(cv::Size(160, 120), 6), bgr, cv::COLOR_GRAY2BGR);
  // Starting on an even column and two wide, the stripe fills complete 2x2 chroma blocks. A stripe
  // that cut through blocks would mix its colour with the grey beside it and break the tolerance
  // of 3.
  bgr(cv::Rect(10, 0, 2, 120)).setTo(cv::Scalar(200, 40, 90));  // whole chroma samples
  d.pixelFormat_ = 2;
  d.convertToYuvImage(bgr, yuv, small);
  ASSERT_EQ(yuv.size(), i420.size());
  cv::Mat back;
  // Putting the image's own luma back leaves only the error of the two colour conversions.
  d.composeOutputImage(yuv, seqdn_test::LumaOf(yuv), back);
  EXPECT_LE(seqdn_test::MaxDifference(back, bgr), 3);
}

// Flows from the reference to another frame follow the scene's true motion.
TEST(SequenceDenoiseBase, FlowsPointWhereTheSceneMovedInFullSizePixels) {
  // The scene moves by this much per frame, so frame 4 lies (4, -2) from reference 2. The maps are
  // 80x60 for a 320x240 frame, where that is only one column and half a row; the vectors must
  // therefore come back scaled to full-size pixels.
  const cv::Point2f step(2.0f, -1.0f);
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(320, 240), 5, step, 0.0, 11);
  ulv::sequenceDenoiseCpu d;
  d.refCount_ = 5;
  ASSERT_EQ(d.init(320, 240, 1).code, 0);
  d.pixelFormat_ = 6;
  for (const cv::Mat& luma : s.clean) {
    cv::Mat yuv, small;
    d.convertToYuvImage(seqdn_test::AsI420(luma), yuv, small);
    d.smallImages_.push_back(small);
  }
  const uint32_t r = 2;
  d.calcFlows(r);
  for (uint32_t i = 0; i < 5; ++i) {
    if (i == r) continue;
    SCOPED_TRACE(i);
    // The indices are unsigned, and 0 - 2 would wrap around without the casts.
    const cv::Point2f truth = step * static_cast<float>(static_cast<int>(i) - static_cast<int>(r));
    // The interior, away from content that enters or leaves the frame.
    const cv::Mat inner = d.flows_[i](cv::Rect(8, 8, d.flowWidth_ - 16, d.flowHeight_ - 16));
    const cv::Scalar mean = cv::mean(inner);
    EXPECT_NEAR(mean[0], truth.x, 0.25);
    EXPECT_NEAR(mean[1], truth.y, 0.25);
  }
}

TEST(SequenceDenoiseBase, ComposeKeepsTheReferenceChromaUnlessAskedToSmoothIt) {
  const cv::Size size(64, 48);
  cv::Mat reference = seqdn_test::AsI420(seqdn_test::Texture(size, 5));
  // rowRange is a view, so filling it writes random chroma into reference itself.
  cv::Mat chroma = reference.rowRange(size.height, reference.rows);
  cv::RNG(9).fill(chroma, cv::RNG::UNIFORM, 60, 200);
  const cv::Mat luma(size, CV_8UC1, cv::Scalar(77));

  ulv::sequenceDenoiseCpu d;
  d.pixelFormat_ = 6;
  cv::Mat out;
  d.composeOutputImage(reference, luma, out);
  EXPECT_EQ(seqdn_test::MaxDifference(seqdn_test::LumaOf(out), luma), 0);
  EXPECT_EQ(seqdn_test::MaxDifference(out.rowRange(size.height, out.rows), chroma), 0);

  d.chromaDenoise_ = true;
  d.composeOutputImage(reference, luma, out);
  // Also a view, this time of out; it is read before the next compose writes to out.
  const cv::Mat smoothed = out.rowRange(size.height, out.rows);
  EXPECT_GT(seqdn_test::MaxDifference(smoothed, chroma), 0);
  // Smoothing lowers the spread of random chroma.
  cv::Scalar mean_in, dev_in, mean_out, dev_out;
  cv::meanStdDev(chroma, mean_in, dev_in);
  cv::meanStdDev(smoothed, mean_out, dev_out);
  EXPECT_LT(dev_out[0], 0.8 * dev_in[0]);
  EXPECT_NEAR(mean_out[0], mean_in[0], 2.0);

  // BGRA out: the reference's colours with the new luma.
  d.chromaDenoise_ = false;
  d.pixelFormat_ = 3;
  d.composeOutputImage(reference, luma, out);
  EXPECT_EQ(out.type(), CV_8UC4);
  EXPECT_EQ(out.size(), size);
}

TEST(LaplacianPyramid, CollapseRebuildsTheImageAndAFlatPlaneStaysFlat) {
  // Odd sides do not halve evenly, so the rebuild has to return to the exact size of each level.
  const cv::Mat image = seqdn_test::Texture(cv::Size(37, 29), 2);
  std::vector<cv::Mat> pyramid;
  ulv::BuildLaplacianPyramid(image, 5, pyramid);
  ASSERT_EQ(pyramid.size(), 5u);
  cv::Mat rebuilt;
  ulv::CollapseLaplacianPyramid(pyramid, rebuilt);
  ASSERT_EQ(rebuilt.type(), CV_8UC1);
  EXPECT_LE(seqdn_test::MaxDifference(rebuilt, image), 1);

  cv::Mat flat(20, 30, CV_8UC1, cv::Scalar(131));
  // The plane is smoothed in place. With no detail in it there is nothing to reduce, so every
  // pixel must keep its value exactly.
  ulv::SmoothPlaneByPyramid(flat, 5, 6.0f);
  EXPECT_EQ(cv::countNonZero(flat != 131), 0);
}

}  // namespace
