// The cartoon and underwater colour restoration filters on llvmpipe, created
// by registry name, fed a frame through a render pass as the renderers do,
// and drawn offscreen against the effect computed on the CPU side for the
// same pixels and compute type. Their Vulkan kernels run on lavapipe under
// the validation layer, which must stay silent.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "Algo/AlgoUtil.h"
#include "Algo/BufferPadding.h"
#include "Filters/ColorAdjustment/ColorRestorationUnderWaterFilter.h"
#include "Filters/Effect/CartoonFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "cartoon/cartoon_style.h"
#include "filter_gl_fixture.h"
#include "underwater/underwater_correction.h"
#include "vulkan_layer/vulkan_device.h"
#include "vulkan_test_support.h"

using namespace olmrender;

namespace {

class AlgorithmFiltersTest : public filter_test::FilterGlTest {
 protected:
  void SetUp() override {
    ulv_test::UseValidatedLavapipe();
    FilterGlTest::SetUp();
  }
  void TearDown() override {
    FilterGlTest::TearDown();
    ulv::VulkanDevice::ReleaseDefaultDevice();
    EXPECT_EQ("", ulv_test::ValidationMessages());
  }

  // The picture in a render target of its own, as a renderer's frame.
  kestrel_test::Target Frame(const cv::Mat& rgba) {
    const kestrel_test::Target target = MakeTarget(rgba.cols, rgba.rows);
    DrawQuad(target, MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = texture(tex, uv);")),
             Upload(rgba));
    return target;
  }

  cv::Mat Draw(FilterObject& filter, const kestrel_test::Target& frame) {
    filter.SetAppContext(env->appContext);
    Kestrel::RenderPassItem item;
    item.pass = frame.pass;
    filter.UpdateTextures({frame.texture}, {item});
    return Render(filter, frame.width, frame.height);
  }
};

int ComputeType(AlgoAccelType accel) { return AlgoUtil::ConvertAlgoAccelType(accel); }

// An underwater-looking RGBA picture with shapes.
cv::Mat Scene(int w, int h) {
  cv::Mat rgba(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double haze = static_cast<double>(y) / h;
      rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(cv::saturate_cast<uint8_t>(30 + 20 * haze),
                                            cv::saturate_cast<uint8_t>(100 + 50 * haze + 15 * std::sin(x * 0.2)),
                                            cv::saturate_cast<uint8_t>(130 + 60 * haze), 255);
    }
  cv::circle(rgba, {w / 3, h / 2}, h / 5, cv::Scalar(80, 140, 60, 255), cv::FILLED);
  cv::rectangle(rgba, {w / 2, h / 4}, {w * 5 / 6, h * 3 / 4}, cv::Scalar(20, 60, 90, 120), cv::FILLED);
  return rgba;
}

}  // namespace

TEST_F(AlgorithmFiltersTest, CartoonDrawsTheEffectOfItsFrameOpaque) {
  const std::shared_ptr<FilterObject> created = FilterObjectFactory::CreateFilter("CartoonFilter");
  ASSERT_NE(created, nullptr);
  auto& filter = dynamic_cast<CartoonFilter&>(*created);
  const cv::Mat picture = Scene(96, 64);
  const cv::Mat drawn = Draw(filter, Frame(picture));
  EXPECT_EQ(filter.GetImageTransferType(), ImageTransferType::CPUMEM);
  EXPECT_EQ(filter.GetCopyMode(), CopyMode::DOUBLEBUFFER_COPY);
  EXPECT_NE(filter.GetAlgoAccelType(), AlgoAccelType::AUTO);

  // The effect of the same pixels with the same compute type.
  ulv::CartoonStyle style;
  ASSERT_EQ(style.open(ComputeType(filter.GetAlgoAccelType())).code, 0);
  style.SetPixelFormat(ulv::BGRA32);
  cv::Mat bgra, out;
  cv::cvtColor(picture, bgra, cv::COLOR_RGBA2BGRA);
  ulv::aError status;
  do {
    status = style.CartoonFrame(bgra, &out);
  } while (status.code == -20);
  ASSERT_EQ(status.code, 0);
  cv::Mat want;
  cv::cvtColor(out, want, cv::COLOR_BGRA2RGBA);
  EXPECT_EQ(filter_test::MaxDiff(drawn, want, false), 0.0);
  std::vector<cv::Mat> channels;
  cv::split(drawn, channels);
  EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);  // opaque, whatever the input's alpha
  EXPECT_GT(filter_test::MaxDiff(drawn, picture, false), 30.0);
}

TEST_F(AlgorithmFiltersTest, CartoonProcessingSizes) {
  CartoonFilter filter(CopyMode::DIRECTLY_COPY, ImageTransferType::AUTO, AlgoAccelType::CPU);
  const struct { int w, h, want_w, want_h; } frames[] = {{37, 21, 36, 20}, {3, 3, 4, 4}};
  for (const auto& f : frames) {
    Draw(filter, Frame(Scene(f.w, f.h)));
    EXPECT_EQ(filter.ProcessingSize(), (std::array<int, 2>{f.want_w, f.want_h})) << f.w;
  }
  filter.SetCartoonSize(5, 3);  // stored as 4 x 4
  Draw(filter, Frame(Scene(40, 30)));
  EXPECT_EQ(filter.ProcessingSize(), (std::array<int, 2>{4, 4}));
  filter.SetCartoonSize(0, 720);  // refused: the size stays
  Draw(filter, Frame(Scene(40, 30)));
  EXPECT_EQ(filter.ProcessingSize(), (std::array<int, 2>{4, 4}));
  EXPECT_EQ(filter.GetAlgoAccelType(), AlgoAccelType::CPU);
}

TEST_F(AlgorithmFiltersTest, UnderwaterDrawsTheCorrectionOfItsFrame) {
  const std::shared_ptr<FilterObject> created = FilterObjectFactory::CreateFilter("ColorRestorationUnderWaterFilter");
  ASSERT_NE(created, nullptr);
  auto& filter = dynamic_cast<ColorRestorationUnderWaterFilter&>(*created);
  const cv::Mat picture = Scene(128, 96);  // multiples of 8: no padding
  const cv::Mat drawn = Draw(filter, Frame(picture));
  EXPECT_EQ(filter.LastLayout(), (std::array<int, 5>{128, 96, 128, 96, 0}));

  // The correction of the same pixels: RGBA for Vulkan, BGRA otherwise.
  const bool vulkan = filter.GetAlgoAccelType() == AlgoAccelType::VULKAN;
  ulv::UnderwaterCorrection uc;
  ASSERT_EQ(uc.Open(128, 96, ComputeType(filter.GetAlgoAccelType())).code, 0);
  uc.SetPixelFormat(vulkan ? ulv::RGBA32 : ulv::BGRA32);
  cv::Mat in = picture.clone(), out;
  if (!vulkan) cv::cvtColor(in, in, cv::COLOR_RGBA2BGRA);
  ulv::aError status;
  do {
    status = uc.ProcessVideoFrame(in, out);
  } while (status.code == -20);
  ASSERT_EQ(status.code, 0);
  if (!vulkan) cv::cvtColor(out, out, cv::COLOR_BGRA2RGBA);
  EXPECT_EQ(filter_test::MaxDiff(drawn, out, false), 0.0);
  EXPECT_GT(filter_test::MaxDiff(drawn, picture, false), 20.0);

  // The state of that frame is kept, and a new strength resets once.
  const std::array<float, 4> state = filter.GetCorrectionState();
  EXPECT_NE(state[0], 0.0f);
  filter.SetCorrectionStrength(0.5f);
  Draw(filter, Frame(picture));
  EXPECT_NE(filter.GetCorrectionState()[0], state[0]);
}

TEST_F(AlgorithmFiltersTest, UnderwaterWorkingSizesAndCrop) {
  const struct { int w, h; bool panorama; std::array<int, 3> want; } cases[] = {
      {1920, 1080, false, {1920, 1080, 0}},
      {1000, 563, false, {1008, 568, 2}},  // 1000 is a multiple of 8 and still grows by 8
      {3840, 1920, true, {4080, 1920, 1}},  {1000, 500, true, {1064, 500, 1}},
      {16, 16, false, {32, 32, 0}},         {20, 20, false, {32, 32, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorRestorationUnderWaterFilter::WorkingLayout(c.w, c.h, c.panorama), c.want) << c.w << "x" << c.h;
  }
  const glm::vec4 corner(1.0f, 1.0f, 0.0f, 1.0f);
  const struct { int W, H, w, h, type; float u, v; } crops[] = {
      {1008, 568, 1000, 563, 2, 1000.0f / 1008, 563.0f / 568},
      {4080, 1920, 3840, 1920, 1, 120.0f / 4080 + 3840.0f / 4080, 1.0f},
      {1000, 563, 1008, 568, 2, 1.0f, 1.0f},  // mirror with the frame larger: identity
      {3838, 1920, 3840, 1920, 1, 1.0f, 1.0f},  // repeat with a negative margin: identity
      {3839, 1920, 3840, 1920, 1, 3840.0f / 3839, 1.0f},  // margin 0: the scale alone
      {64, 64, 32, 32, 3, 1.0f, 1.0f},  // unknown type: identity
  };
  for (const auto& c : crops) {
    const glm::vec4 p = ResolvePaddedTexCropMat(c.W, c.H, c.w, c.h, c.type) * corner;
    EXPECT_NEAR(p.x, c.u, 1e-6) << c.W << " " << c.type;
    EXPECT_NEAR(p.y, c.v, 1e-6) << c.W << " " << c.type;
  }
  // A panorama frame comes back cropped to itself: the input's size, corrected.
  ColorRestorationUnderWaterFilter filter(CopyMode::DIRECTLY_COPY, ImageTransferType::CPUMEM, AlgoAccelType::CPU,
                                          std::string());
  filter.SetPanoramaTexture(true);
  const cv::Mat picture = Scene(160, 80);
  const cv::Mat drawn = Draw(filter, Frame(picture));
  EXPECT_EQ(filter.LastLayout(), (std::array<int, 5>{160, 80, 176, 80, 1}));
  EXPECT_EQ(drawn.size(), picture.size());
  EXPECT_GT(filter_test::MaxDiff(drawn, picture, false), 20.0);
}
