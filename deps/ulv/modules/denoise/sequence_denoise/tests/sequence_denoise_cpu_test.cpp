// The CPU back-end through the facade: the window policy, the average itself
// and image sets.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "sequence_denoise/sequence_denoise_cpu.h"
#include "sequence_frames.h"
#include "sequence_schedule.h"

namespace {

using seqdn_test::Call;
using seqdn_test::FeedNumberedFrames;

TEST(SequenceDenoiseCpu, EveryFrameComesOutOnceInOrderOnceTheWindowHasFilled) {
  struct Case {
    uint32_t window;
    int frames;
    std::vector<Call> calls;
  };
  // With a window of 7 the first six calls return -20. The seventh releases frame 3, the centre,
  // together with 0 to 2, which have too few frames before them. Later calls release one frame
  // each, the end of the stream gives the last three, and one more call returns -21. Five frames
  // never fill that window and nothing comes out. With windows of 1 and 2 no frame is left for the
  // end, which still returns 0.
  const std::vector<Case> cases = {
      {7, 10, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {0, {0, 1, 2, 3}},
               {0, {4}}, {0, {5}}, {0, {6}}, {0, {7, 8, 9}}, {-21, {}}}},
      {7, 5, {{-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-20, {}}, {-21, {}}, {-21, {}}}},
      {1, 3, {{0, {0}}, {0, {1}}, {0, {2}}, {0, {}}, {-21, {}}}},
      {2, 3, {{-20, {}}, {0, {0, 1}}, {0, {2}}, {0, {}}, {-21, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("window " + std::to_string(c.window) + ", " + std::to_string(c.frames) + " frames");
    EXPECT_EQ(FeedNumberedFrames(1, c.window, c.frames), c.calls);
  }
}

// The exact cases: one constant luma everywhere, and identical frames.
TEST(SequenceDenoiseCpu, ConstantAndIdenticalFramesComeBackUnchanged) {
  // The chroma is made random below because only luma is averaged: it has to pass through
  // untouched, which a uniform plane would show less clearly.
  const cv::Mat textured = seqdn_test::AsI420(seqdn_test::Texture(cv::Size(96, 64), 4));
  cv::Mat chroma = textured.rowRange(64, 96);
  cv::RNG(1).fill(chroma, cv::RNG::UNIFORM, 50, 200);
  for (int32_t type : {1, 2}) {
    for (bool flat : {true, false}) {
      SCOPED_TRACE(std::string(flat ? "constant" : "identical") + " frames, compute type " + std::to_string(type));
      const cv::Mat frame = flat ? seqdn_test::AsI420(cv::Mat(64, 96, CV_8UC1, cv::Scalar(93))) : textured;
      ulv::sequenceDenoise d;
      ASSERT_EQ(d.open(type).code, 0);
      ASSERT_EQ(d.setPixelFormat(6).code, 0);
      std::vector<cv::Mat> all, outputs;
      for (int k = 0; k <= 9; ++k) {
        // The tenth call passes an empty image, which ends the stream and brings out the remaining
        // frames. The status is left unchecked because calls made while the window fills return
        // -20. outputs is reused, so each call has to replace its contents or the total would
        // exceed nine.
        d.denoiseVideoFrame(k < 9 ? frame : cv::Mat(), outputs);
        all.insert(all.end(), outputs.begin(), outputs.end());
      }
      ASSERT_EQ(all.size(), 9u);
      for (const cv::Mat& out : all) EXPECT_EQ(seqdn_test::MaxDifference(out, frame), 0);
    }
  }
}

// Window 2: one neighbour; the quotient is truncated, and a neighbour three
// levels away adds nothing.
TEST(SequenceDenoiseCpu, TwoFrameAverageTruncatesAndIgnoresFarNeighbours) {
  struct Case {
    int reference, neighbour, expected;
  };
  // 10 with 11 gives 21 / 2 = 10.5, kept as 10; with 13 it is 11.5, kept as 11, where rounding
  // would give 12. With 19 at half weight it is 19.5 / 1.5 = 13. 118 and 82 both lie 18 from 100,
  // one on each side, and weigh nothing.
  for (const Case& c : {Case{10, 11, 10}, Case{10, 13, 11}, Case{10, 19, 13}, Case{100, 118, 100}, Case{100, 82, 100}}) {
    SCOPED_TRACE(std::to_string(c.reference) + " with " + std::to_string(c.neighbour));
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(1).code, 0);
    d.setRefCount(2);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    std::vector<cv::Mat> outputs;
    const cv::Mat a = seqdn_test::AsI420(cv::Mat(48, 64, CV_8UC1, cv::Scalar(c.reference)));
    const cv::Mat b = seqdn_test::AsI420(cv::Mat(48, 64, CV_8UC1, cv::Scalar(c.neighbour)));
    ASSERT_EQ(d.denoiseVideoFrame(a, outputs).code, -20);
    ASSERT_EQ(d.denoiseVideoFrame(b, outputs).code, 0);
    ASSERT_EQ(outputs.size(), 2u);
    // (c + w v) / (1 + w) at level 6: w(1) = 1, w(3) = 1, w(9) = 0.5, w(18) = 0.
    EXPECT_EQ(seqdn_test::LumaOf(outputs[0]).at<uint8_t>(20, 30), c.expected);
  }
}

TEST(SequenceDenoiseCpu, LevelOfZeroOrBelowGivesBackTheReference) {
  // The frames are noisy and move by a pixel each, so a neighbour with even a small weight would
  // show up as a difference from the reference.
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {1, 0}, 10.0, 21);
  for (float level : {0.0f, -1.0f}) {
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(1).code, 0);
    d.setRefCount(5);
    d.setDenoiseLevel(level);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    std::vector<cv::Mat> all, outputs;
    for (int k = 0; k <= 5; ++k) {
      d.denoiseVideoFrame(k < 5 ? seqdn_test::AsI420(s.noisy[k]) : cv::Mat(), outputs);
      all.insert(all.end(), outputs.begin(), outputs.end());
    }
    ASSERT_EQ(all.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(seqdn_test::MaxDifference(seqdn_test::LumaOf(all[k]), s.noisy[k]), 0) << level;
  }
}

TEST(SequenceDenoiseCpu, ImageSetsUseOnlyTheirOwnImagesAndReleaseThem) {
  const seqdn_test::Sequence first = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {0, 0}, 10.0, 31);
  const seqdn_test::Sequence second = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {0, 0}, 10.0, 32);
  ulv::sequenceDenoise d;
  ASSERT_EQ(d.open(1).code, 0);
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  // The difference of two such samples has a sigma of about 14. At level 6 weights reach zero at
  // 18, which would shut out many good neighbours.
  d.setDenoiseLevel(15.0f);  // for noise of sigma 10
  // Both sets go through the same object. They come from different seeds, so images kept from the
  // first would spoil the second result.
  for (const auto* s : {&first, &second}) {
    std::vector<cv::Mat> images;
    for (const cv::Mat& luma : s->noisy) images.push_back(seqdn_test::AsI420(luma));
    cv::Mat out;
    ASSERT_EQ(d.denoiseImage(images, 2, out).code, 0);
    // The call empties the caller's own vector entries, so a caller that still needs an image has
    // to keep another reference to it.
    for (const cv::Mat& image : images) EXPECT_TRUE(image.empty());
    // Closer to this set's clean image than its noisy one was.
    EXPECT_GT(seqdn_test::Psnr(seqdn_test::LumaOf(out), s->clean[2]), seqdn_test::Psnr(s->noisy[2], s->clean[2]) + 3);
  }
  llog::testing::LogCapture log;
  std::vector<cv::Mat> images;
  for (const cv::Mat& luma : first.noisy) images.push_back(seqdn_test::AsI420(luma));
  cv::Mat out;
  // Indices count from zero: with five images 4 is the last valid one, and 5 is the smallest that
  // must be refused.
  EXPECT_EQ(d.denoiseImage(images, 5, out).code, -10);
  EXPECT_TRUE(log.Contains("ulv: refindex:5 >= image count:5"));
}

// The spatio-temporal accumulation, which the frame path does not use: on a
// flat image every sample weighs 1, so the output is the input.
TEST(SequenceDenoiseCpu, SpatioTemporalAccumulationKeepsAFlatImageAndSmoothsNoise) {
  ulv::sequenceDenoiseCpu d;
  // Set before init, which sizes the per-frame storage; the loop below writes to warpedImages_ 0
  // to 2.
  d.refCount_ = 3;
  d.pixelFormat_ = 6;
  ASSERT_EQ(d.init(64, 48, 1).code, 0);
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(64, 48), 3, {0, 0}, 6.0, 41);
  const cv::Mat flat(48, 64, CV_8UC1, cv::Scalar(120));
  for (bool noisy : {false, true}) {
    SCOPED_TRACE(noisy ? "noisy" : "flat");
    // Without this the noisy round would append to the flat images of the first one.
    d.yuvImages_.clear();
    for (int k = 0; k < 3; ++k) {
      const cv::Mat luma = noisy ? s.noisy[k] : flat;
      d.yuvImages_.push_back(seqdn_test::AsI420(luma));
      // The scene does not move, so each frame can stand in as its own warped image and the flow
      // step is left out.
      luma.copyTo(d.warpedImages_[k]);
    }
    cv::Mat out;
    d.sumAndNormalize(1, out);
    ASSERT_EQ(out.size(), cv::Size(64, 48));
    if (noisy) {
      EXPECT_GT(seqdn_test::Psnr(out, s.clean[1]), seqdn_test::Psnr(s.noisy[1], s.clean[1]) + 2);
    } else {
      EXPECT_EQ(seqdn_test::MaxDifference(out, flat), 0);
    }
  }
}

// The bilateral pre-filter smooths each BGR frame before it is averaged.
TEST(SequenceDenoiseCpu, BilateralPreFilterSmoothsTheFramesBeforeAveraging) {
  const seqdn_test::Sequence s = seqdn_test::MakeSequence(cv::Size(96, 64), 5, {0, 0}, 6.0, 23);
  // Indexed by the flag: entry 0 holds the run without the filter, entry 1 the run with it.
  double psnr[2] = {0, 0};
  for (bool pre_filter : {false, true}) {
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(1).code, 0);
    d.setRefCount(5);
    d.setBilateralPreFilter(pre_filter);
    ASSERT_EQ(d.setPixelFormat(2).code, 0);
    std::vector<cv::Mat> all, outputs;
    for (int k = 0; k <= 5; ++k) {
      // Declared inside the loop, so it is empty again on the sixth pass and ends the stream.
      cv::Mat bgr;
      if (k < 5) cv::cvtColor(s.noisy[k], bgr, cv::COLOR_GRAY2BGR);
      // Only -4 counts as a failure here, because -20 is normal until five frames have arrived.
      ASSERT_NE(d.denoiseVideoFrame(bgr, outputs).code, -4);
      all.insert(all.end(), outputs.begin(), outputs.end());
    }
    ASSERT_EQ(all.size(), 5u);
    cv::Mat grey;
    // The input is grey copied to three channels, so turning the result back to grey allows a
    // comparison with the clean luma. Frame 2 is the centre of the five and has two neighbours on
    // each side.
    cv::cvtColor(all[2], grey, cv::COLOR_BGR2GRAY);
    psnr[pre_filter] = seqdn_test::Psnr(grey, s.clean[2], 4);
  }
  EXPECT_GT(psnr[1], psnr[0] + 0.5);
}

}  // namespace
