// The CUDA back-end where it is built: its checks before any device is
// used, and its answers on a machine without a device.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "hdr_single_image/SingleImageHdrCuda.h"
#include "hdr_single_image/singleImageHdr.h"
#include "hdr_test_scene.h"
#include "llog/testing/log_capture.h"

namespace {

TEST(HdrCuda, InitChecksTheSizeBeforeAnyDevice) {
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 100}, Case{100, 1}, Case{0, 5}}) {
    ulv::SingleImageHdrCuda cuda;
    llog::testing::LogCapture log;
    EXPECT_EQ(cuda.init(c.width, c.height).code, -10) << c.width << "x" << c.height;
    EXPECT_TRUE(log.Contains(std::to_string(c.width) + "," + std::to_string(c.height) + ",0,0,-1"));
  }
}

TEST(HdrCuda, WithoutADeviceNothingStartsAndEveryCallSaysSo) {
  ASSERT_FALSE(ulv::singleImageHdr::IsSupported(ulv::CUDA)) << "this case is for machines without a device";
  ulv::SingleImageHdrCuda cuda;
  const ulv::aError status = cuda.init(1000, 565);
  EXPECT_EQ(status.code, -70);
  EXPECT_EQ(status.message, "no cuda device");
  EXPECT_EQ(cv::Size(cuda.proc_width_, cuda.proc_height_), cv::Size(0, 0)) << "the base is not initialised";
  cv::Mat out;
  EXPECT_EQ(cuda.hdrVideoFrame(hdr_test::Scene(64, 48), out).code, -11);
  EXPECT_EQ(cuda.UpdateSharedResouce(false).code, -11);
  EXPECT_EQ(cuda.StopWorkLoop().code, 0);

  // A package never submitted has nothing to wait for.
  auto package = std::make_shared<ulv::SingleImageHdrCuda::CudaHdrTaskPackage>();
  EXPECT_FALSE(cuda.WaitTaskDone(package));

  // Through the facade: opened for version 1 only, the first frame answers
  // the device choice and the next frame tries again.
  ulv::singleImageHdr hdr;
  EXPECT_EQ(hdr.open(ulv::CUDA, 2).code, -3);
  ASSERT_EQ(hdr.open(ulv::CUDA, 1).code, 0);
  ASSERT_EQ(hdr.setPixelFormat(ulv::BGR24).code, 0);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(hdr.hdrVideoFrame(hdr_test::Scene(64, 48), out).code, -70);
}

// A launch that fails (no device here) answers -70 with the runtime's text
// and the kernel's name, and logs both in the CUDA failure form.
TEST(HdrCuda, FailedLaunchesNameTheirKernel) {
  ASSERT_FALSE(ulv::singleImageHdr::IsSupported(ulv::CUDA)) << "this case is for machines without a device";
  ulv::SingleImageHdrCuda cuda;
  cuda.stream_ = std::make_shared<ulv::cud::CudStream>();
  struct Case {
    const char* kernel;
    std::function<ulv::aError()> launch;
  };
  const Case cases[] = {
      {"KernelHdr", [&] { return cuda.Hdr(nullptr, 0, 0, nullptr, 1.0f, 192, 64, 48); }},
      {"KernelHdrToSurface", [&] { return cuda.HdrSurface(0, 0, 0, 0, 1.0f, 4, 64, 48, 64, 48); }},
      {"KernelScaleArea", [&] { return cuda.ImageScaleArea(0, 0, 64, 48, 32, 24, true); }},
      {"KernelBgrToGrayWithSkin", [&] { return cuda.BgrToGrayWithSkin(0, 0, 0, 32, 24, true, true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    llog::testing::LogCapture log;
    const ulv::aError status = c.launch();
    EXPECT_EQ(status.code, -70);
    const std::string tail = std::string(" ") + c.kernel;
    ASSERT_GT(status.message.size(), tail.size());
    EXPECT_EQ(status.message.substr(status.message.size() - tail.size()), tail);
    EXPECT_TRUE(log.Contains("ulv: cuda error ")) << "the CUDA failure form";
    EXPECT_TRUE(log.Contains(" :" + status.message));
  }
}

}  // namespace
