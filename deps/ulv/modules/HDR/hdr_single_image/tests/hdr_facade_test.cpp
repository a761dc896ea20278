// The facade's choices, guards and refusals, on the CPU back-end.
#include <gtest/gtest.h>

#include <limits>

#include <opencv2/imgproc.hpp>

#include "hdr_single_image/singleImageHdr.h"
#include "hdr_single_image/singleImageHdrCpu.h"
#include "hdr_test_scene.h"
#include "hpc/backend_support.h"
#include "llog/testing/log_capture.h"

namespace {

TEST(HdrFacade, SupportAndOpen) {
  // Type 5 is missing from this list because its answer depends on the build and on a device being
  // present.
  for (int type : {2, 3, 4, 6, 9}) EXPECT_FALSE(ulv::singleImageHdr::IsSupported(type)) << type;
  EXPECT_TRUE(ulv::singleImageHdr::IsSupported(1));
  ulv::singleImageHdr hdr;
  {
    llog::testing::LogCapture log;
    EXPECT_EQ(hdr.open(9, 1).code, -3);
    EXPECT_TRUE(log.Contains("single image hdr compute type:unknown Alg version:1"));
  }
  // The refused open leaves the back-end pointer null, which is the state in which the facade
  // counts as closed.
  EXPECT_FALSE(hdr.Backend());
  // CUDA serves version 1 only; without a build or a device it opens nothing here.
  EXPECT_EQ(hdr.open(5, 2).code, -3);
  EXPECT_FALSE(hdr.Backend());
  ASSERT_EQ(hdr.open(1, 2).code, 0);
  // The cast gives null for any other back-end class, so the ASSERT below has to stop the case
  // before version() is read through it.
  auto* cpu = dynamic_cast<ulv::singleImageHdrCpu*>(hdr.Backend().get());
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->version(), 2);
}

TEST(HdrFacade, ClosedFacadeRefusesEverything) {
  ulv::singleImageHdr hdr;
  EXPECT_EQ(hdr.setPixelFormat(3).code, -11);
  EXPECT_EQ(hdr.SetEnableSkin(true).code, -11);
  // These two setters have no status to check here; the calls only have to return while there is
  // no back-end to pass the value to.
  hdr.setEffectLevel(1);
  hdr.setDetailWeight(0.5f);
  cv::Mat dst;
  llog::testing::LogCapture log;
  const ulv::aError status = hdr.hdrImage(hdr_test::Scene(16, 16), dst);
  EXPECT_EQ(status.code, -11);
  EXPECT_EQ(status.message, "not open");
  EXPECT_TRUE(log.Contains("ulv: please open first"));
  EXPECT_EQ(hdr.hdrVideoFrame(hdr_test::Scene(16, 16), dst).code, -11);
  // Three sources would also break the limit of one or two. The missing log line below shows that
  // the closed state is answered before the sources are counted.
  EXPECT_EQ(hdr.SetSharedResource({ulv::GpuMem{}, ulv::GpuMem{}, ulv::GpuMem{}}, ulv::GpuMem{}).code, -10);
  EXPECT_FALSE(log.Contains("ulv: src_frame size must be 1 or 2."));
  const ulv::aError update = hdr.UpdateSharedResource(false);
  EXPECT_EQ(update.code, -10);
  EXPECT_EQ(update.message, "computeType is invalid");
}

TEST(HdrFacade, FirstFrameFixesSizeAndMediaKind) {
  ulv::singleImageHdr hdr;
  ASSERT_EQ(hdr.open(1, 1).code, 0);
  cv::Mat dst;
  EXPECT_EQ(hdr.hdrImage(cv::Mat(), dst).code, -21);
  EXPECT_EQ(hdr.Backend()->width_, 0);  // an empty frame initialises nothing
  // The first frame with pixels fixes both 96x64 and the video kind; the empty still before it
  // fixed neither.
  ASSERT_EQ(hdr.hdrVideoFrame(hdr_test::Scene(96, 64), dst).code, 0);
  EXPECT_EQ(cv::Size(hdr.Backend()->width_, hdr.Backend()->height_), cv::Size(96, 64));
  // Same size, other entry point: only the media kind differs, so the message can come from that
  // check alone.
  const ulv::aError kind = hdr.hdrImage(hdr_test::Scene(96, 64), dst);
  EXPECT_EQ(kind.code, -10);
  EXPECT_EQ(kind.message, "image media type change");
  // This call is wrong in size and in kind. The size message shows that the size is compared
  // first.
  const ulv::aError size = hdr.hdrImage(hdr_test::Scene(98, 64), dst);
  EXPECT_EQ(size.code, -10);
  EXPECT_EQ(size.message, "input size change");
  EXPECT_EQ(hdr.hdrVideoFrame(hdr_test::Scene(96, 66), dst).message, "input size change");
  // The refusals changed nothing: a frame of the original size and kind still goes through.
  EXPECT_EQ(hdr.hdrVideoFrame(hdr_test::Scene(96, 64), dst).code, 0);
}

TEST(HdrFacade, Yuv420FrameHeightIsTwoThirdsOfItsRows) {
  ulv::singleImageHdr hdr;
  ASSERT_EQ(hdr.open(1, 1).code, 0);
  ASSERT_EQ(hdr.setPixelFormat(6).code, 0);
  cv::Mat i420;
  // I420 stores a full-size luma plane and two quarter-size chroma planes in one channel, so 720
  // picture rows become 720 * 3 / 2 = 1080 matrix rows. The facade has to undo this: 1080 * 2 / 3
  // = 720.
  cv::cvtColor(hdr_test::Scene(1280, 720), i420, cv::COLOR_BGR2YUV_I420);
  ASSERT_EQ(i420.size(), cv::Size(1280, 1080));
  cv::Mat dst;
  ASSERT_EQ(hdr.hdrImage(i420, dst).code, 0);
  EXPECT_EQ(cv::Size(hdr.Backend()->width_, hdr.Backend()->height_), cv::Size(1280, 720));
  EXPECT_EQ(dst.size(), i420.size());
}

TEST(HdrFacade, SettingsReachTheBackEnd) {
  ulv::singleImageHdr hdr;
  ASSERT_EQ(hdr.open(1, 1).code, 0);
  {
    llog::testing::LogCapture log;
    // A level without a name is logged as unknown but still stored, as the back-end's field shows
    // below.
    hdr.setEffectLevel(7);
    EXPECT_TRUE(log.Contains("set effect level:unknown"));
  }
  EXPECT_EQ(hdr.Backend()->effect_level_, 7);
  hdr.setDetailWeight(0.5f);
  EXPECT_EQ(hdr.Backend()->detail_weight_, 0.5f);
  EXPECT_EQ(hdr.setPixelFormat(8).code, -10);
  EXPECT_EQ(hdr.SetEnableSkin(true).code, 0);
  cv::Mat dst;
  ASSERT_EQ(hdr.hdrImage(hdr_test::Scene(64, 48), dst).code, 0);
  // The skin setting is accepted only until the first frame has been processed; after that the
  // call answers -4, here for switching it off.
  EXPECT_EQ(hdr.SetEnableSkin(false).code, -4);
}

TEST(HdrFacade, DetailWeightsWithoutAPictureAreRefused) {
  const struct {
    const char* what;
    float weight;
    float stored;
  } cases[] = {
      {"a share", 0.6f, 0.6f},
      {"NaN", std::numeric_limits<float>::quiet_NaN(), 0.3f},
      {"infinite", std::numeric_limits<float>::infinity(), 0.3f},
      {"minus infinite", -std::numeric_limits<float>::infinity(), 0.3f},
  };
  // Each weight gets a new facade, so the 0.6 stored by the first case cannot carry over into
  // those that expect 0.3.
  for (const auto& c : cases) {
    ulv::singleImageHdr hdr;
    ASSERT_EQ(hdr.open(1, 1).code, 0);
    hdr.setDetailWeight(c.weight);
    // A stored NaN would fail here too, since NaN never compares equal.
    EXPECT_EQ(hdr.Backend()->detail_weight_, c.stored) << c.what;
    cv::Mat dst;
    ASSERT_EQ(hdr.hdrImage(hdr_test::Scene(64, 48), dst).code, 0) << c.what;
    cv::Mat grey;
    dst.convertTo(grey, CV_32F);
    EXPECT_TRUE(cv::checkRange(grey)) << c.what;
  }
}

TEST(HdrFacade, ExceptionsBecomeStatusResults) {
  ulv::singleImageHdr hdr;
  ASSERT_EQ(hdr.open(1, 1).code, 0);
  cv::Mat dst;
  llog::testing::LogCapture log;
  // A frame whose channels do not fit the pixel format is refused before
  // any pixel is read.
  ASSERT_EQ(hdr.setPixelFormat(ulv::BGRA32).code, 0);
  // Scene makes three-channel frames while BGRA32 needs four. The mismatch comes back as status -4
  // and does not leave the call as an exception.
  const ulv::aError status = hdr.hdrImage(hdr_test::Scene(64, 48), dst);
  EXPECT_EQ(status.code, -4);
  EXPECT_NE(status.message.find("channels"), std::string::npos) << status.message;
  EXPECT_TRUE(log.Contains("ulv: exception:"));
}

}  // namespace
