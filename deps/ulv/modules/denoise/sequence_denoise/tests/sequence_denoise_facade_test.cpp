// The facade: opening, the kind of input it keeps to, frame sizes, failures.
#include <gtest/gtest.h>

#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "sequence_frames.h"

namespace {

using llog::testing::LogCapture;

// Runs the facade through its life cycle on flat grey YUV420 frames, since these cases look at
// codes, messages and output sizes, not at pixel values. The order is open, then the settings,
// then frames or image sets; the first accepted input initialises the back-end and fixes the frame
// size and the kind of input for that object. A code of -20 means the frame was taken but no
// output is ready yet, so it counts as accepted.
cv::Mat Grey(int rows, int cols, int value) { return seqdn_test::AsI420(cv::Mat(rows, cols, CV_8UC1, cv::Scalar(value))); }

TEST(SequenceDenoiseFacade, UnknownComputeTypesOpenNothingAndFramesThenNeedOpen) {
  for (int32_t type : {3, 4, 6, 0, 99}) {
    SCOPED_TRACE(type);
    ulv::sequenceDenoise d;
    LogCapture log;
    EXPECT_EQ(d.open(type).code, -3);
    std::vector<cv::Mat> outputs;
    const ulv::aError status = d.denoiseVideoFrame(Grey(16, 16, 50), outputs);
    EXPECT_EQ(status.code, -11);
    EXPECT_EQ(status.message, "not open");
    cv::Mat out;
    std::vector<cv::Mat> images{Grey(16, 16, 50)};
    EXPECT_EQ(d.denoiseImage(images, 0, out).code, -11);
    EXPECT_TRUE(log.Contains("ulv: please open first"));
    // The pixel format also needs a successful open, but this refusal carries no message, unlike
    // the one for frames.
    const ulv::aError format = d.setPixelFormat(3);
    EXPECT_EQ(format.code, -11);
    EXPECT_EQ(format.message, "");
  }
#ifndef ULV_SEQUENCE_DENOISE_WITH_CUDA
  // A program built without the CUDA back-end opens nothing for CUDA.
  ulv::sequenceDenoise cuda;
  EXPECT_EQ(cuda.open(5).code, -3);
  EXPECT_FALSE(ulv::sequenceDenoise::IsSupported(5));
#endif
  EXPECT_TRUE(ulv::sequenceDenoise::IsSupported(1));
  EXPECT_TRUE(ulv::sequenceDenoise::IsSupported(2));
  EXPECT_FALSE(ulv::sequenceDenoise::IsSupported(3));
  EXPECT_FALSE(ulv::sequenceDenoise::IsSupported(4));
}

TEST(SequenceDenoiseFacade, AnEmptyFirstFrameEndsNothingAndTheNextFrameInitialises) {
  ulv::sequenceDenoise d;
  LogCapture log;
  ASSERT_EQ(d.open(1).code, 0);
  EXPECT_TRUE(log.Contains("denoise compute type:cpu"));
  // A window of one frame waits for no neighbours, so the first real frame below answers 0 at once
  // instead of -20.
  d.setRefCount(1);
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> outputs;
  // An empty Mat flushes the stream; with nothing fed there is nothing to give back, hence -21,
  // and no frame size is fixed by it.
  EXPECT_EQ(d.denoiseVideoFrame(cv::Mat(), outputs).code, -21);
  // 3/2 x 64 rows of YUV420 stand for a 64-row luma.
  EXPECT_EQ(d.denoiseVideoFrame(Grey(64, 48, 70), outputs).code, 0);
  ASSERT_EQ(outputs.size(), 1u);
  // cv::Size is width first: 48 columns by 64 x 3/2 = 96 rows, the same layout as the input.
  EXPECT_EQ(outputs[0].size(), cv::Size(48, 96));
}

// The back-ends size their buffers for the first frame: another size is refused.
TEST(SequenceDenoiseFacade, FramesOfAnotherSizeThanTheFirstAreRefused) {
  {
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(1).code, 0);
    d.setRefCount(5);
    ASSERT_EQ(d.setPixelFormat(6).code, 0);
    std::vector<cv::Mat> outputs;
    // This is frame one of the five the window needs. The refused frames below must not count, so
    // four more are due: k = 0 to 2 still answer -20 and k = 3, the fifth, answers 0.
    ASSERT_EQ(d.denoiseVideoFrame(Grey(48, 64, 70), outputs).code, -20);
    // Only the width differs, then only the height, then both. The last is smaller than the first
    // frame and is refused all the same.
    for (const cv::Mat& other : {Grey(48, 66, 70), Grey(50, 64, 70), Grey(24, 32, 70)}) {
      // A new capture for each frame keeps an earlier refusal's message from satisfying the check.
      LogCapture log;
      const ulv::aError status = d.denoiseVideoFrame(other, outputs);
      EXPECT_EQ(status.code, -10);
      EXPECT_EQ(status.message, "frame_size_changed");
      EXPECT_TRUE(log.Contains("ulv: ulv::sequenceDenoise::denoiseVideoFrame: frame_size_changed"));
    }
    // The stream goes on with frames of its own size.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d.denoiseVideoFrame(Grey(48, 64, 70), outputs).code, k < 3 ? -20 : 0);
  }
}

TEST(SequenceDenoiseFacade, KeepsToVideoOrToImageSetsWhicheverCameFirst) {
  ulv::sequenceDenoise video;
  ASSERT_EQ(video.open(1).code, 0);
  ASSERT_EQ(video.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> outputs;
  // No output has appeared yet, but taking this frame is enough to bind the object to video.
  ASSERT_EQ(video.denoiseVideoFrame(Grey(32, 32, 40), outputs).code, -20);
  std::vector<cv::Mat> images(3, Grey(32, 32, 40));
  cv::Mat out;
  ulv::aError status = video.denoiseImage(images, 0, out);
  EXPECT_EQ(status.code, -10);
  EXPECT_EQ(status.message, "image media type change");

  ulv::sequenceDenoise sets;
  ASSERT_EQ(sets.open(1).code, 0);
  ASSERT_EQ(sets.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> none;
  // The empty set is refused without harm to the object: the set of three below is still accepted
  // as its first.
  status = sets.denoiseImage(none, 0, out);
  EXPECT_EQ(status.code, -10);
  EXPECT_EQ(status.message, "empty input noise images");
  images.assign(3, Grey(32, 32, 40));
  ASSERT_EQ(sets.denoiseImage(images, 1, out).code, 0);
  status = sets.denoiseVideoFrame(Grey(32, 32, 40), outputs);
  EXPECT_EQ(status.code, -10);
  EXPECT_EQ(status.message, "video media type change");
}

// Flows and slots are sized by the first set.
TEST(SequenceDenoiseFacade, LaterImageSetsMustMatchTheFirstInCountAndSize) {
  ulv::sequenceDenoise d;
  ASSERT_EQ(d.open(1).code, 0);
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> images(3, Grey(32, 32, 40));
  cv::Mat out;
  ASSERT_EQ(d.denoiseImage(images, 1, out).code, 0);
  struct Case {
    std::vector<cv::Mat> set;
    const char* message;
  };
  // In the second and third cases only the middle image is wrong, so comparing just the first or
  // the reference image (index 0) would miss it. An empty image counts as a change of size.
  for (const Case& c : {Case{std::vector<cv::Mat>(4, Grey(32, 32, 40)), "image_count_changed"},
                        Case{{Grey(32, 32, 40), Grey(32, 34, 40), Grey(32, 32, 40)}, "image_size_changed"},
                        Case{{Grey(32, 32, 40), cv::Mat(), Grey(32, 32, 40)}, "image_size_changed"}}) {
    std::vector<cv::Mat> set = c.set;
    const ulv::aError status = d.denoiseImage(set, 0, out);
    EXPECT_EQ(status.code, -10);
    EXPECT_EQ(status.message, c.message);
  }
}

// A BGR24 stream fed one-channel frames: the colour conversion throws.
TEST(SequenceDenoiseFacade, ExceptionsBecomeMinusFourWithTheirText) {
  ulv::sequenceDenoise d;
  ASSERT_EQ(d.open(2).code, 0);
  ASSERT_EQ(d.setPixelFormat(2).code, 0);
  std::vector<cv::Mat> outputs;
  LogCapture log;
  const ulv::aError status = d.denoiseVideoFrame(cv::Mat(32, 32, CV_8UC1, cv::Scalar(9)), outputs);
  EXPECT_EQ(status.code, -4);
  // The text comes from OpenCV and may vary with its version, so the case asks only that it is not
  // empty and that the log repeats it.
  EXPECT_FALSE(status.message.empty());
  EXPECT_TRUE(log.Contains("ulv: exception:" + status.message));
}

// A failed init leaves the facade uninitialised: the next frame tries again.
TEST(SequenceDenoiseFacade, AFailedInitIsRetriedByTheNextFrame) {
  ulv::sequenceDenoise d;
  ASSERT_EQ(d.open(1).code, 0);
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  // With a window of one, the code of each call below shows directly whether init succeeded, with
  // no -20 in between.
  d.setRefCount(1);
  // A flow scale of 0 makes init fail with -10. Correcting it later is enough: open, the pixel
  // format and the window stay as set.
  d.setFlowScale(0.0f);
  std::vector<cv::Mat> outputs;
  EXPECT_EQ(d.denoiseVideoFrame(Grey(32, 32, 40), outputs).code, -10);
  d.setFlowScale(4.0f);
  EXPECT_EQ(d.denoiseVideoFrame(Grey(32, 32, 40), outputs).code, 0);
  // One output, not two: the frame whose init failed was not kept for later.
  EXPECT_EQ(outputs.size(), 1u);
}

}  // namespace
