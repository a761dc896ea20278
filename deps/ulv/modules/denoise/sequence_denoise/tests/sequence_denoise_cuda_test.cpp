// The CUDA back-end and its device driver: what they refuse before touching a
// device, and "no device" where the machine has none.
#include <gtest/gtest.h>

#include "hpc/backend_support.h"
#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "sequence_denoise/sequence_denoise_cuda_impl.h"
#include "sequence_frames.h"

namespace {

using llog::testing::LogCapture;

// Checks the CUDA class first by direct calls, then through sequenceDenoise, pairing most refusals
// with the log line they must leave. Argument errors have to give the same answer on every
// machine, while the results that depend on hardware are compared against CudaSupport(). Through
// the facade, open and setPixelFormat succeed even without a device, because the back-end is set
// up by the first frame, so denoiseVideoFrame is where a refusal shows.
TEST(SequenceDenoiseCudaImpl, RefusesLayerCountsOutsideThreeToSixteenAndShortTables) {
  const std::vector<float> table(512, 1.0f);
  for (int32_t layers : {2, 17, 0}) {
    ulv::SequenceDenoiseCudaImpl impl;
    LogCapture log;
    EXPECT_EQ(impl.Init(64, 48, 30, 40, table, layers), -1) << layers;
    EXPECT_TRUE(log.Contains("ulv: Err: limit ref count to [3, 16],-1")) << layers;
  }
  // 511 weights: the kernel would read the 512th past the table.
  for (size_t size : {511u, 0u}) {
    ulv::SequenceDenoiseCudaImpl impl;
    LogCapture log;
    EXPECT_EQ(impl.Init(64, 48, 30, 40, std::vector<float>(size, 1.0f), 7), -1) << size;
    EXPECT_TRUE(log.Contains("ulv: Err: Weight table size too small:" + std::to_string(size) + ",-1"));
  }
}

TEST(SequenceDenoiseCudaImpl, NeedsADeviceBeforeAnyDeviceStep) {
  ulv::SequenceDenoiseCudaImpl fresh;
  LogCapture log;
  EXPECT_EQ(fresh.MakeCurrentDevice(), 19);
  EXPECT_TRUE(log.Contains("ulv: Err: No device, please check init result,19"));
  // cv::Mat takes rows first, so this is the same 64 wide, 48 high frame that Init(64, 48, ...)
  // describes below.
  cv::Mat luma(48, 64, CV_8UC1, cv::Scalar(1));
  EXPECT_EQ(fresh.UploadNoiseTexture(luma), -1);
  EXPECT_EQ(fresh.WeightAverage(0), -1);
  EXPECT_EQ(fresh.DownloadDenoiseTexture(luma), -1);

  ulv::SequenceDenoiseCudaImpl impl;
  // Seven layers and 512 weights pass both argument checks, so only the device decides between 0
  // and 19.
  const int status = impl.Init(64, 48, 30, 40, std::vector<float>(512, 1.0f), 7);
  EXPECT_EQ(status, ulv::CudaSupport() ? 0 : 19);
}

TEST(SequenceDenoiseCuda, RefusesOddSizesAndUnsupportedWindowsAndAnswersNoDevice) {
  EXPECT_EQ(ulv::sequenceDenoise::IsSupported(5), ulv::CudaSupport());
  struct Case {
    int rows, cols;
    uint32_t window;
    const char* logged;
  };
  // Each case breaks one rule and keeps the others: 65 columns, 49 rows, then windows 6 and 3 at
  // an even 64x48. A window of 3 lies within the [3, 16] that Init allows, yet is refused here.
  for (const Case& c : {Case{48, 65, 7, "ulv: no support for width or height unalign to 2:w=65,h=48"},
                        Case{49, 64, 7, "ulv: no support for width or height unalign to 2:w=64,h=49"},
                        Case{48, 64, 6, "ulv: no support refcount:6"}, Case{48, 64, 3, "ulv: no support refcount:3"}}) {
    SCOPED_TRACE(c.logged);
    ulv::sequenceDenoise d;
    ASSERT_EQ(d.open(5).code, 0);
    d.setRefCount(c.window);
    ASSERT_EQ(d.setPixelFormat(2).code, 0);
    LogCapture log;
    std::vector<cv::Mat> outputs;
    EXPECT_EQ(d.denoiseVideoFrame(cv::Mat(c.rows, c.cols, CV_8UC3, cv::Scalar::all(9)), outputs).code, -10);
    EXPECT_TRUE(log.Contains(c.logged));
  }
  if (ulv::CudaSupport()) return;
  ulv::sequenceDenoise d;
  ASSERT_EQ(d.open(5).code, 0);
  ASSERT_EQ(d.setPixelFormat(6).code, 0);
  std::vector<cv::Mat> outputs;
  // An even size and the default window leave the missing device as the only obstacle; the facade
  // answers -1 with its own text, not the driver's 19.
  const ulv::aError status = d.denoiseVideoFrame(seqdn_test::AsI420(cv::Mat(48, 64, CV_8UC1, cv::Scalar(9))), outputs);
  EXPECT_EQ(status.code, -1);
  EXPECT_EQ(status.message, "Can not happen for cuda init fail");
}

}  // namespace
