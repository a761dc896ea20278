// The colour-plus filter on llvmpipe, its algorithms on lavapipe under the
// Vulkan validation layer, against the CPU single-image HDR on the same
// bytes: the frames the buffer ring hands on, the copy modes, the modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Engine/Render/AppContext.h"
#include "Filters/ColorAdjustment/ColorPlusFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "Gfx/Gfx.h"
#include "Media/Graphics.h"
#include "filter_draw_fixture.h"
#include "gl_fixture.h"
#include "hdr_single_image/singleImageHdr.h"
#include "hdr_test_scene.h"
#include "llog/testing/log_capture.h"
#include "sequence_denoise/sequence_denoise.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_test_support.h"

using namespace olmrender;

namespace {

// An RGBA frame as the filter's input texture holds it (row 0 first).
cv::Mat Frame(int width, int height, uint64_t seed) { return hdr_test::WithAlpha(hdr_test::Scene(width, height, seed)); }

// The handle's arithmetic on the CPU: the bytes as they are, declared BGRA.
cv::Mat CpuHdr(const cv::Mat& frame) {
  ulv::singleImageHdr hdr;
  EXPECT_EQ(hdr.open(ulv::CPU, 1).code, 0);
  EXPECT_EQ(hdr.setPixelFormat(ulv::BGRA32).code, 0);
  cv::Mat out;
  EXPECT_EQ(hdr.hdrImage(frame, out).code, 0);
  return out;
}

// The sequence denoiser on the CPU over a run of one frame (it works in
// I420, so colours are subsampled and alpha comes back opaque).
cv::Mat CpuDenoise(const cv::Mat& frame) {
  ulv::sequenceDenoise denoise;
  EXPECT_EQ(denoise.open(ulv::CPU).code, 0);
  EXPECT_EQ(denoise.setPixelFormat(ulv::BGRA32).code, 0);
  std::vector<cv::Mat> outputs;
  ulv::aError status;
  do {
    status = denoise.denoiseVideoFrame(frame, outputs);
  } while (status.code == -20);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(outputs.empty());
  return outputs.empty() ? cv::Mat() : outputs.front();
}

cv::Mat CpuResult(const cv::Mat& frame, ColorPlusMode mode) {
  switch (mode) {
    case ColorPlusMode::HDR:
      return CpuHdr(frame);
    case ColorPlusMode::DENOISE:
      return CpuDenoise(frame);
    default:
      return CpuDenoise(CpuHdr(frame));
  }
}

double Psnr(const std::vector<uint8_t>& drawn, const cv::Mat& expected) {
  return cv::PSNR(cv::Mat(expected.size(), expected.type(), const_cast<uint8_t*>(drawn.data())), expected);
}

// The Vulkan HDR enlarges its reduced maps with the linear sampler where the
// CPU has its own taps (45-50 dB apart; another frame is far below 40 dB).
// The Vulkan denoiser takes each neighbour from the texel that holds the
// pixel's warped corner, one up and to the left of the CPU's in its default
// window, so a denoised frame is near the CPU's, not equal to it.
void ExpectDrawn(const std::vector<uint8_t>& drawn, const cv::Mat& expected, ColorPlusMode mode) {
  if (mode == ColorPlusMode::HDR) {
    EXPECT_GT(Psnr(drawn, expected), 40.0);
  } else {
    EXPECT_GT(Psnr(drawn, expected), 30.0);
  }
}

class ColorPlusFilterTest : public filter_test::FilterDrawTest {
 protected:
  void SetUp() override {
    ulv_test::UseValidatedLavapipe();
    FilterDrawTest::SetUp();
  }
  void TearDown() override {
    FilterDrawTest::TearDown();
    ulv::VulkanDevice::ReleaseDefaultDevice();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  }
};

}  // namespace

TEST_F(ColorPlusFilterTest, EachModeDrawsItsCpuResult) {
  const cv::Mat frame = Frame(160, 96, 3);
  for (ColorPlusMode mode : {ColorPlusMode::HDR, ColorPlusMode::HDR_DENOISE, ColorPlusMode::DENOISE}) {
    const cv::Mat expected = CpuResult(frame, mode);
    SCOPED_TRACE(static_cast<int>(mode));
    // Made as the renderers make it: by its registered name.
    const std::shared_ptr<FilterObject> made = FilterObjectFactory::CreateFilter("ColorPlusFilter");
    auto* registered = dynamic_cast<ColorPlusFilter*>(made.get());
    ASSERT_NE(registered, nullptr);
    ColorPlusFilter& filter = *registered;
    EXPECT_STREQ(filter.GetNickName(), "ColorPlus");
    filter.SetColorPlusMode(mode);
    filter.SetAppContext(env->appContext);
    const kestrel_test::Target input = Input(frame);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("frame " + std::to_string(k));
      ExpectDrawn(Draw(filter, input), expected, mode);
    }
    EXPECT_EQ(filter.GetColorPlusMode(), mode);
    EXPECT_EQ(filter.GetAlgoAccelType(), AlgoAccelType::VULKAN);
    EXPECT_EQ(filter.GetImageTransferType(), ImageTransferType::CPUMEM);
    EXPECT_EQ(filter.GetCopyMode(), CopyMode::DOUBLEBUFFER_COPY);
  }
}

TEST_F(ColorPlusFilterTest, TheRingAndTheBackEndEachHoldOneFrame) {
  const cv::Mat a = Frame(128, 72, 1);
  cv::Mat b;
  cv::flip(Frame(128, 72, 2), b, -1);
  const cv::Mat hdrA = CpuHdr(a), hdrB = CpuHdr(b);
  struct Case {
    CopyMode copyMode;
    std::vector<char> drawn;  // after frame A, then B, B, B
  };
  // Two buffers add a frame of delay to the Vulkan back-end's own.
  for (const Case& c : {Case{CopyMode::DOUBLEBUFFER_COPY, {'A', 'A', 'A', 'B'}},
                        Case{CopyMode::DIRECTLY_COPY, {'A', 'A', 'B', 'B'}}}) {
    SCOPED_TRACE(static_cast<int>(c.copyMode));
    ColorPlusFilter filter;
    filter.SetColorPlusMode(ColorPlusMode::HDR);
    filter.SetCopyMode(c.copyMode);
    filter.SetAppContext(env->appContext);
    const kestrel_test::Target inputA = Input(a), inputB = Input(b);
    for (size_t k = 0; k < c.drawn.size(); ++k) {
      const std::vector<uint8_t> drawn = Draw(filter, k == 0 ? inputA : inputB);
      SCOPED_TRACE("frame " + std::to_string(k));
      ExpectDrawn(drawn, c.drawn[k] == 'A' ? hdrA : hdrB, ColorPlusMode::HDR);
    }
  }
}

TEST_F(ColorPlusFilterTest, AFrameWithoutPassesIsSkippedAndSaid) {
  ColorPlusFilter filter;
  filter.SetAppContext(env->appContext);
  const kestrel_test::Target input = Input(Frame(32, 32, 1));
  llog::testing::LogCapture log;
  filter.UpdateTextures({input.texture}, {});
  EXPECT_NE(log.Text().find("Invalid RenderPassItems."), std::string::npos);
}

TEST_F(ColorPlusFilterTest, TheHandleInitialisesAgainOnlyForANewSizeOrCopyMode) {
  const auto initialisations = [](const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("image transfer type:"); at != std::string::npos;
         at = log.find("image transfer type:", at + 1))
      ++n;
    return n;
  };
  ColorPlusFilter filter;
  filter.SetColorPlusMode(ColorPlusMode::HDR);
  filter.SetAppContext(env->appContext);
  // An odd size is processed one pixel smaller; the next odd frame of that
  // size finds the handle ready.
  const kestrel_test::Target small = Input(Frame(65, 33, 1));
  const kestrel_test::Target large = Input(Frame(96, 64, 1));
  struct Step {
    const kestrel_test::Target* input;
    int copyMode;  // 0: unchanged
    ColorPlusMode mode;
    size_t initialisations;
  };
  const std::vector<Step> steps = {
      {&small, 0, ColorPlusMode::HDR, 1},
      {&small, 0, ColorPlusMode::HDR, 1},
      {&small, static_cast<int>(CopyMode::DIRECTLY_COPY), ColorPlusMode::HDR, 2},
      {&large, 0, ColorPlusMode::HDR, 3},
      // A new mode alone reaches the handle without a full Init.
      {&large, 0, ColorPlusMode::HDR_DENOISE, 3},
  };
  llog::testing::LogCapture log;
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k));
    if (steps[k].copyMode != 0) filter.SetCopyMode(static_cast<CopyMode>(steps[k].copyMode));
    filter.SetColorPlusMode(steps[k].mode);
    Draw(filter, *steps[k].input);
    EXPECT_EQ(initialisations(log.Text()), steps[k].initialisations);
    EXPECT_EQ(filter.GetColorPlusMode(), steps[k].mode);
  }
  EXPECT_EQ(filter.GetCopyMode(), CopyMode::DIRECTLY_COPY);
  // The last full Init was for HDR alone: the denoiser the new mode asks
  // for was never opened, and every frame says so.
  EXPECT_NE(log.Text().find("denoise error."), std::string::npos);
  EXPECT_NE(log.Text().find("please open first"), std::string::npos);
}
