// The block denoise filter between the render stage and the next filter:
// every unit leaves once, in order, with its own metadata and bookkeeping;
// a clip too short for the denoiser leaves undenoised; the denoise wrappers'
// refusals are errors, not stops.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Algorithm/BlockDenoise/algo_block_denoise.h"
#include "Algorithm/SequenceDenoise/algo_sequence_denoise.h"
#include "Algorithm/denoise_compute_type.h"
#include "Media/RenderExport/Filter/block_denoise_filter.h"
#include "block_flow_denoise/block_denoise.h"
#include "collector_filter.h"
#include "llog/testing/log_capture.h"
#include "render_fixtures.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {
namespace {

using testing_render::CollectorFilter;
using testing_render::PatternRgba;
using testing_render::PlainFrameMapper;
using testing_render::RgbaOf;
using testing_render::SampleOf;

constexpr int kW = 96, kH = 64;

// The generator is seeded with 40 + k, so the same k gives the same noisy picture on every call.
// The clean picture underneath is PatternRgba with 2 * k, and tests that measure against the clean
// picture must use that same argument.
cv::Mat NoisyPattern(int k) {
  cv::Mat rgba = PatternRgba(kW, kH, 2 * k);
  cv::Mat noisy;
  cv::RNG rng(40 + k);
  // The noise is added in signed 16 bits so that negative values survive. The conversion back to 8
  // bits then clamps: 5 - 12 becomes 0, not 249.
  cv::Mat n(rgba.size(), CV_16SC4);
  rng.fill(n, cv::RNG::NORMAL, 0, 10);
  cv::Mat wide;
  rgba.convertTo(wide, CV_16SC4);
  wide += n;
  wide.convertTo(noisy, CV_8UC4);
  // The noise went into all four channels, so alpha is made opaque again.
  noisy.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
  return noisy;
}

// Every piece of bookkeeping is derived from k, so a lost, doubled or swapped unit shows up in
// ExpectEveryUnitOnceInOrder. Unit 3 has time 120 ms, tag 103, a set mark and repeatNum 3.
std::shared_ptr<OutputUnit> UnitAt(int k) {
  auto unit = std::make_shared<OutputUnit>(SampleOf(NoisyPattern(k), 0, 40.0 * k), false);
  unit->GetSample()->GetMeta()->srcTimeMs = 40.0 * k;
  unit->GetSample()->GetMeta()->progressSrcTimeMs = 40.0 * k;
  unit->filterTag = 100 + k;
  unit->filterMark = k % 2 == 1;
  auto insert = std::make_shared<InsertInfo>();
  insert->repeatNum = k;
  unit->SetInsertInfo(insert);
  return unit;
}

// The level curve is flat at 2.0 and the strength table has an entry at exactly 2.0. The rate of
// 25/1 matches the 40 ms between the units of UnitAt.
std::shared_ptr<ClipBlockDenoiseData> BlockData() {
  auto data = std::make_shared<ClipBlockDenoiseData>();
  data->levelCurve = {{0.0, 2.0}, {1000.0, 2.0}};
  data->strengthTable = {{1.0, 0, 400}, {2.0, 3, 1200}};
  data->frameRate = {25, 1};
  return data;
}

// Runs one clip through a real filter that feeds a collector. Inputs are kept beside the collected
// outputs, so a test can compare the two by index after RunClip.
class BlockDenoiseFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter->SetNextFilter(collector);
    filter->SetFrameMapper(std::make_shared<PlainFrameMapper>(0));
    filter->SetForceCpu(std::make_shared<bool>(true));
    ASSERT_EQ(filter->Start(), kWekNoError);
  }
  // One clip of `units` units through the filter; the clip end's result.
  FErrorPtr RunClip(int units, std::shared_ptr<ClipBlockDenoiseData> data) {
    // Both kinds of clip data are given before the clip starts; the sequence data is null, so
    // block denoising is the only kind a test can switch on.
    EXPECT_EQ(filter->SetClipBlockDenoiseData(0, std::move(data)), kWekNoError);
    EXPECT_EQ(filter->SetClipSequenceDenoiseData(0, nullptr), kWekNoError);
    filter->FilterClipStart(0);
    for (int k = 0; k < units; ++k) {
      inputs.push_back(UnitAt(k));
      // The result is dropped on purpose of the helper's contract: a failure while filtering has
      // to show in the result of FilterClipEnd.
      filter->Filter(inputs.back());
    }
    return filter->FilterClipEnd(0);
  }
  // The equal counts rule out lost and extra units, and the values by index then prove the order.
  // It returns void because a failing ASSERT returns from the function it stands in.
  void ExpectEveryUnitOnceInOrder() {
    const auto units = collector->Units();
    ASSERT_EQ(units.size(), inputs.size());
    for (size_t k = 0; k < units.size(); ++k) {
      const auto& meta = *units[k]->GetSample()->GetMeta();
      EXPECT_DOUBLE_EQ(meta.mediaTimeMs, 40.0 * k);
      EXPECT_EQ(units[k]->filterTag, 100 + static_cast<int>(k));
      EXPECT_EQ(units[k]->filterMark, k % 2 == 1);
      ASSERT_NE(units[k]->GetInsertInfo(), nullptr);
      EXPECT_EQ(units[k]->GetInsertInfo()->repeatNum, static_cast<int>(k));
    }
  }

  std::shared_ptr<CollectorFilter> collector = std::make_shared<CollectorFilter>();
  std::shared_ptr<BlockDenoiseFilter> filter = std::make_shared<BlockDenoiseFilter>(kW, kH, 2);
  std::vector<std::shared_ptr<OutputUnit>> inputs;
};

TEST_F(BlockDenoiseFilterTest, WithoutDataUnitsPassAsTheyAre) {
  ASSERT_EQ(RunClip(3, nullptr), kWekNoError);
  const auto units = collector->Units();
  ASSERT_EQ(units.size(), 3u);
  // Compares the pointers: the very same unit objects come out, not copies.
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(units[k], inputs[k]);
}

// Here only the frame has to be the same object; the unit around it may be a new one.
TEST_F(BlockDenoiseFilterTest, ShortClipLeavesUndenoised) {
  ASSERT_EQ(RunClip(5, BlockData()), kWekNoError);
  ExpectEveryUnitOnceInOrder();
  const auto units = collector->Units();
  for (size_t k = 0; k < units.size(); ++k)
    EXPECT_EQ(units[k]->GetSample()->GetFrame(), inputs[k]->GetSample()->GetFrame()) << k;
}

// Squared errors are summed over the clip, each output against the clean picture of its own index,
// so a frame delivered under the wrong unit also raises the denoised error.
TEST_F(BlockDenoiseFilterTest, LongClipIsDenoisedFrameForFrame) {
  ASSERT_EQ(RunClip(12, BlockData()), kWekNoError);
  ExpectEveryUnitOnceInOrder();
  const auto units = collector->Units();
  double noisyError = 0, denoisedError = 0;
  for (size_t k = 0; k < units.size(); ++k) {
    const cv::Mat clean = PatternRgba(kW, kH, 2 * static_cast<int>(k));
    // Read after the clip has run, so this relies on the filter leaving the input frames
    // unchanged.
    noisyError += cv::norm(RgbaOf(*inputs[k]->GetSample()->GetFrame()), clean, cv::NORM_L2SQR);
    denoisedError += cv::norm(RgbaOf(*units[k]->GetSample()->GetFrame()), clean, cv::NORM_L2SQR);
  }
  // The denoised error must be more than a fifth lower: for a noisy error of 1000 it has to stay
  // below 800.
  EXPECT_LT(denoisedError, noisyError * 0.8);
}

TEST_F(BlockDenoiseFilterTest, ClipEndReachesTheNextFilterAfterItFailed) {
  // The collector accepts the first unit and returns the error from the second on, as its count of
  // 2 then exceeds 1.
  collector->failFilterAt = 1;
  collector->filterError = NewFError(-7, "next filter failed", "test");
  EXPECT_NE(RunClip(3, nullptr), kWekNoError);
  EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
}

TEST_F(BlockDenoiseFilterTest, FirmwareFrameOutsideItsTableDoesNotStopTheClip) {
  auto data = BlockData();
  // Units 0 to 2 have an entry; units 3 to 7 look past the end of the table.
  data->firmwareFramePts = {0.0, 40.0, 80.0};  // three frames; the clip has eight
  // Must exist before the clip runs in order to catch its messages.
  llog::testing::LogCapture log;
  ASSERT_EQ(RunClip(8, data), kWekNoError);
  EXPECT_TRUE(log.Contains("block denoise firmwareFramePts arrayIndexOutOfBounds"));
  ExpectEveryUnitOnceInOrder();
}

TEST(DenoiseWrappers, MisuseIsAnError) {
  auto blockParam = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  blockParam->width = kW;
  blockParam->height = kH;
  blockParam->computeType = 1;
  AlgoBlockDenoise block;
  std::vector<cv::Mat> result;
  bool tryAgain = false;
  // Reset needs an earlier Prepare, and a second Prepare is refused even with the same parameters.
  EXPECT_EQ(block.Reset(kW, kH)->code, -11);
  ASSERT_EQ(block.Prepare(blockParam), kWekNoError);
  EXPECT_EQ(block.Prepare(blockParam)->code, -5);
  EXPECT_EQ(block.Denoise(cv::Mat(), 3, 400, result, tryAgain)->code, -10);
  // A refused frame leaves tryAgain false, unlike a frame that is merely held back.
  EXPECT_FALSE(tryAgain);

  auto sequenceParam = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  sequenceParam->computeType = 1;
  AlgoSequenceDenoise sequence;
  EXPECT_EQ(sequence.Reset()->code, -11);
  ASSERT_EQ(sequence.Prepare(sequenceParam), kWekNoError);
  EXPECT_EQ(sequence.Prepare(sequenceParam)->code, -5);
  EXPECT_EQ(sequence.Denoise(cv::Mat(), result, tryAgain)->code, -10);
}

// Three reference frames on each side: six frames are held, the seventh
// brings back the first four, each later one the frame three back, and the
// end of the stream the last three.
TEST(DenoiseWrappers, BlockDenoiserGivesEveryFrameBackInOrderAfterItsDelay) {
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->width = kW;
  param->height = kH;
  param->computeType = 1;
  AlgoBlockDenoise block;
  ASSERT_EQ(block.Prepare(param), kWekNoError);
  constexpr int kFrames = 10;
  // The counts are cumulative because result is never cleared: frame index 6 adds four, indices 7
  // to 9 add one each, which makes 7, and the end of the stream adds three to reach 10.
  const size_t expectedAfter[kFrames] = {0, 0, 0, 0, 0, 0, 4, 5, 6, 7};
  std::vector<cv::Mat> result;
  for (int i = 0; i < kFrames; ++i) {
    bool tryAgain = false;
    ASSERT_EQ(block.Denoise(NoisyPattern(i), 3, 400, result, tryAgain), kWekNoError) << "frame " << i;
    EXPECT_EQ(tryAgain, i < 6) << "frame " << i;
    EXPECT_EQ(result.size(), expectedAfter[i]) << "frame " << i;
  }
  ASSERT_EQ(block.DenoiseEof(result), kWekNoError);
  ASSERT_EQ(result.size(), static_cast<size_t>(kFrames));
  // Each frame comes back nearest the clean picture it was made from.
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(result[i].size(), cv::Size(kW, kH));
    // Each result is measured against all ten clean pictures; a shifted or repeated frame would be
    // nearest to an index other than its own.
    int nearest = -1;
    double best = 0;
    for (int j = 0; j < kFrames; ++j) {
      const double d = cv::norm(result[i], PatternRgba(kW, kH, 2 * j), cv::NORM_L1);
      if (nearest < 0 || d < best) {
        nearest = j;
        best = d;
      }
    }
    EXPECT_EQ(nearest, i);
  }
}

TEST(DenoiseWrappers, BlockResetReopensAtTheNewSizeKeepingTheRest) {
  auto param = std::make_shared<AlgoBlockDenoise::AlgoBlockDenoiseParam>();
  param->width = 2 * kW;
  param->height = 2 * kH;
  param->computeType = 1;
  param->maxReferFrameNum = 1;
  param->referDirection = 0;
  AlgoBlockDenoise block;
  ASSERT_EQ(block.Prepare(param), kWekNoError);
  llog::testing::LogCapture log;
  ASSERT_EQ(block.Reset(kW, kH), kWekNoError);
  EXPECT_TRUE(log.Contains(" block denoise reset width " + std::to_string(kW) + " height " + std::to_string(kH)));
  // The new size is written back into the caller's parameter object, which the wrapper therefore
  // shares.
  EXPECT_EQ(param->width, kW);
  EXPECT_EQ(param->height, kH);
  EXPECT_EQ(param->computeType, 1);
  EXPECT_EQ(param->maxReferFrameNum, 1);
  EXPECT_EQ(param->referDirection, 0);
  EXPECT_EQ(param->pixelFormat, 3);
  // Earlier frames only, one reference: the second frame of the new size
  // brings the first back.
  std::vector<cv::Mat> result;
  bool tryAgain = false;
  ASSERT_EQ(block.Denoise(NoisyPattern(0), 1, 400, result, tryAgain), kWekNoError);
  // Cleared so that a value left by the first frame cannot decide the check below.
  tryAgain = false;
  ASSERT_EQ(block.Denoise(NoisyPattern(1), 1, 400, result, tryAgain), kWekNoError);
  EXPECT_FALSE(tryAgain);
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.front().size(), cv::Size(kW, kH));
}

TEST(DenoiseWrappers, FailedSequenceOpenAnswersEveryFrameWithItsError) {
  auto param = std::make_shared<AlgoSequenceDenoise::AlgoSequenceDenoiseParam>();
  param->computeType = 9;  // no back-end of that type
  AlgoSequenceDenoise sequence;
  llog::testing::LogCapture log;
  const FErrorPtr error = sequence.Prepare(param);
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(param->computeType, 9);
  EXPECT_TRUE(log.Contains("Open denoise failed! error code = " + std::to_string(error->code) +
                           " type 9 denoise level 3.000000"));
  std::vector<cv::Mat> result;
  bool tryAgain = false;
  const cv::Mat frame = NoisyPattern(0);
  // The error from opening is kept and returned for each frame. It takes precedence over the empty
  // frame check, which gives -10 on a prepared denoiser.
  EXPECT_EQ(sequence.Denoise(frame, result, tryAgain), error);
  EXPECT_EQ(sequence.Denoise(cv::Mat(), result, tryAgain), error);
  EXPECT_FALSE(tryAgain);
  EXPECT_TRUE(result.empty());
  // The end of the stream still goes to the unopened denoiser.
  const FErrorPtr eof = sequence.DenoiseEof(result);
  ASSERT_NE(eof, kWekNoError);
  EXPECT_NE(eof, error);
}

// Type 3 falls back to 1. Both -1 and 7 give 7 where the library supports it and 1 elsewhere, so
// the test holds on either kind of machine.
TEST(DenoiseWrappers, UnavailableTypesFallBackToTheCpu) {
  EXPECT_EQ(GetULVComputeType(1), 1);
  EXPECT_EQ(GetULVComputeType(3), 1);
  const int best = GetULVComputeType(-1);
  EXPECT_EQ(best, ulv::BlockDenoise::IsSupported(7) ? 7 : 1);
  EXPECT_EQ(GetULVComputeType(7), best);
}

}  // namespace
}  // namespace wek
