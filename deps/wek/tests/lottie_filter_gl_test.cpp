// The transition merge filter on llvmpipe: mask mode against a CPU mix,
// transform mode against shifted crops of the inputs, and its record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>

#include "Gfx/Gfx.h"
#include "Render/DyrRender/WEKFilter/Filters/lottie_filter.h"
#include "gl_fixture.h"

namespace wek {
namespace frender {
namespace {

constexpr int kSize = 80;

class LottieFilterTest : public kestrel_test::GfxTest {
 protected:
  static cv::Mat Picture(unsigned seed, bool opaque = true) {
    std::vector<uint8_t> bytes = kestrel_test::Pattern(kSize, kSize, 4, seed);
    if (opaque)
      for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
    return cv::Mat(kSize, kSize, CV_8UC4, bytes.data()).clone();
  }
  Kestrel::Id Texture(const cv::Mat& rgba) {
    Kestrel::TextureSetup setup =
        Kestrel::TextureSetup::FromPixelData2D(rgba.cols, rgba.rows, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
    setup.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    const int bytes = static_cast<int>(rgba.total() * rgba.elemSize());
    setup.ImageData.Sizes[0][0] = bytes;
    return gfx().CreateTextureResource(setup, rgba.data, bytes);
  }
  cv::Mat Draw(LottieFilter& filter) {
    const kestrel_test::Target target = MakeTarget(kSize, kSize);
    Kestrel::RenderPassItem item;
    item.pass = target.pass;
    filter.Render({0, 0, float(kSize), float(kSize)}, {&item}, Kestrel::PassAction());
    std::vector<uint8_t> bytes = Read(target);
    return cv::Mat(kSize, kSize, CV_8UC4, bytes.data()).clone();
  }
  void Attach(LottieFilter& filter, const cv::Mat& in, const cv::Mat& out) {
    filter.SetAppContext(env->appContext);
    filter.UpdateTextures({Texture(in), Texture(out)});
    filter.SetRenderRect(kSize, kSize);
  }
};

TEST_F(LottieFilterTest, MaskAlphaChoosesBetweenThePictures) {
  const cv::Mat in = Picture(1), out = Picture(2), mask = Picture(3, false);
  LottieFilter filter;
  Attach(filter, in, out);
  auto info = std::make_shared<LottieUpdateInfo>();
  info->mask = std::make_shared<LottieUpdateInfo::MaskImage>();
  *info->mask = {mask.data, kSize, kSize};
  filter.Update(info);
  const cv::Mat got = Draw(filter);
  int worst = 0;
  for (int j = 0; j < kSize; ++j) {
    for (int i = 0; i < kSize; ++i) {
      // mask rows come top first and are read at 1 - y
      const double a = mask.at<cv::Vec4b>(kSize - 1 - j, i)[3] / 255.0;
      for (int c = 0; c < 4; ++c) {
        const double expected = in.at<cv::Vec4b>(j, i)[c] * (1 - a) + out.at<cv::Vec4b>(j, i)[c] * a;
        worst = std::max(worst, int(std::abs(expected - got.at<cv::Vec4b>(j, i)[c]) + 0.5));
      }
    }
  }
  EXPECT_LE(worst, 1);
}

TEST_F(LottieFilterTest, MaskTextureIsKeptWhileTheSizeStays) {
  LottieFilter filter;
  filter.SetAppContext(env->appContext);
  std::vector<uint8_t> pixels(16 * 8 * 4, 128);
  filter.SetLottieRGBAData(pixels.data(), 16, 8);
  const Kestrel::Id first = filter.GetMaskTexture();
  ASSERT_TRUE(first.IsValid());
  filter.SetLottieRGBAData(pixels.data(), 16, 8);
  EXPECT_EQ(filter.GetMaskTexture(), first);
  std::vector<uint8_t> larger(32 * 8 * 4, 128);
  filter.SetLottieRGBAData(larger.data(), 32, 8);
  EXPECT_TRUE(filter.GetMaskTexture().IsValid());
  EXPECT_FALSE(filter.GetMaskTexture() == first);
  EXPECT_EQ(filter.GetParams()[65], 1.0f);
  filter.Update(std::make_shared<LottieUpdateInfo>());  // no mask: released
  EXPECT_FALSE(filter.GetMaskTexture().IsValid());
  EXPECT_EQ(filter.GetParams()[65], 0.0f);
}

TEST_F(LottieFilterTest, TransformMovesTheInPictureOverTheOut) {
  const cv::Mat in = Picture(4), out = Picture(5);
  LottieFilter filter;
  Attach(filter, in, out);
  auto info = std::make_shared<LottieUpdateInfo>();
  info->transform = std::make_shared<LottieUpdateInfo::TransitionTransform>();
  info->transform->inPosX = -0.25f;  // the in picture shows a quarter further right
  filter.Update(info);
  EXPECT_EQ(filter.GetNeedMirror(0), 0.0f);
  const cv::Mat got = Draw(filter);
  // middle rows, left half: in at x + 0.25 (20 pixels); right of x = 0.75
  // only the out picture covers
  const cv::Rect left(0, 20, 40, 40), right(61, 20, 19, 40);
  cv::Mat diff;
  cv::absdiff(got(left), in(cv::Rect(20, 20, 40, 40)), diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1);
  cv::absdiff(got(right), out(right), diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1);

  // in alpha 0: the out picture wherever both cover
  info->transform->inAlpha = 0.0f;
  filter.Update(info);
  const cv::Mat faded = Draw(filter);
  cv::absdiff(faded(left), out(left), diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1);
}

TEST_F(LottieFilterTest, UncoveredAreaIsGrey) {
  const cv::Mat in = Picture(6), out = Picture(7);
  LottieFilter filter;
  Attach(filter, in, out);
  auto info = std::make_shared<LottieUpdateInfo>();
  info->transform = std::make_shared<LottieUpdateInfo::TransitionTransform>();
  info->transform->inPosX = 2.0f;  // both pictures moved away
  info->transform->outPosX = 2.0f;
  filter.Update(info);
  const cv::Mat got = Draw(filter);
  EXPECT_EQ(got.at<cv::Vec4b>(40, 40), cv::Vec4b(198, 198, 198, 255));
}

TEST_F(LottieFilterTest, BlurWithoutContentBoundsKeepsThePicture) {
  const cv::Mat in = Picture(8), out = Picture(9);
  LottieFilter filter;
  Attach(filter, in, out);
  auto info = std::make_shared<LottieUpdateInfo>();
  info->transform = std::make_shared<LottieUpdateInfo::TransitionTransform>();
  info->blur = std::make_shared<LottieUpdateInfo::BlurParams>(
      LottieUpdateInfo::BlurParams{100, 2, 100, 0.5f, 0.5f, 0, 100, 1, 100, 0.5f, 0.5f, 1});
  filter.Update(info);
  // all content bounds 0: every tap and radial point falls back to the centre
  const cv::Mat got = Draw(filter);
  cv::Mat diff;
  const cv::Rect middle(20, 20, 40, 40);
  cv::absdiff(got(middle), in(middle), diff);
  EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1);
}

// The radial zoom of the in picture, a ramp of 3 per column, against its
// sum: the centre colour and N = 20 x amount / 100 lookups stepping
// 0.005 apart away from the centre, averaged. The mean moves the ramp by
// 240 x 0.005 x N (N - 1) / 2 / (N + 1) away from the centre: 10.86 for
// amount 100, 4.91 for 50, none for 0.
TEST_F(LottieFilterTest, RadialZoomAveragesTwentyLookupsPerHundredOfAmount) {
  cv::Mat ramp(kSize, kSize, CV_8UC4);
  for (int x = 0; x < kSize; ++x) ramp.col(x).setTo(cv::Scalar(3 * x, 3 * x, 3 * x, 255));
  LottieFilter filter;
  Attach(filter, ramp, Picture(10));
  filter.SetRenderRect(kSize, kSize, 0, 1, 0, 1, 0, 1, 0, 1);
  for (const float amount : {0.0f, 50.0f, 100.0f}) {
    SCOPED_TRACE(amount);
    auto info = std::make_shared<LottieUpdateInfo>();
    info->transform = std::make_shared<LottieUpdateInfo::TransitionTransform>();
    info->blur = std::make_shared<LottieUpdateInfo::BlurParams>(
        LottieUpdateInfo::BlurParams{0, 1, amount, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0.5f, 0});
    filter.Update(info);
    const cv::Mat got = Draw(filter);
    const int n = static_cast<int>(20 * amount / 100);
    const double shift = 240 * 0.005 * n * (n - 1) / 2.0 / (n + 1);
    // Columns clear of the centre and of the border fades; rows near the
    // middle, where the step runs along the ramp.
    for (const int x : {25, 30, 35, 45, 50, 55}) {
      for (const int y : {38, 41}) {
        const double expected = 3 * x + (x < kSize / 2 ? -shift : shift);
        EXPECT_NEAR(got.at<cv::Vec4b>(y, x)[0], expected, 1.0) << "column " << x << " row " << y;
      }
    }
  }
}

TEST(LottieFilterRecord, NeedsMirrorFollowsRotationAndScale) {
  struct Row {
    float rotation, scaleX, scaleY, expected;
  };
  for (const Row row : {Row{0, 1, 1, 0}, Row{0, 0.8f, 1, 1}, Row{0, 1, 0.5f, 1}, Row{0.1f, 1, 1, 1}, Row{0, 2, 2, 0},
                        Row{std::numeric_limits<float>::quiet_NaN(), 1, 1, 1}}) {
    LottieFilter filter;
    filter.SetRenderRect(160, 90);
    auto t = std::make_shared<LottieUpdateInfo::TransitionTransform>();
    t->inRotation = row.rotation;
    t->inScaleX = row.scaleX;
    t->inScaleY = row.scaleY;
    filter.SetTransitionTransform(t);
    EXPECT_EQ(filter.GetNeedMirror(0), row.expected) << row.rotation << " " << row.scaleX << " " << row.scaleY;
    EXPECT_EQ(filter.GetNeedMirror(1), 0.0f);
  }
  LottieFilter filter;
  EXPECT_EQ(filter.GetNeedMirror(2), 0.0f);
}

TEST(LottieFilterRecord, TransformMatrixMapsOutputToSource) {
  LottieFilter filter;
  filter.SetRenderRect(200, 100);  // ratio 0.5
  auto t = std::make_shared<LottieUpdateInfo::TransitionTransform>();
  t->inScaleX = 2.0f;
  t->inScaleY = 4.0f;
  t->inRotation = float(M_PI / 2);
  t->inPosX = 0.1f;
  t->inPosY = 0.3f;
  filter.SetTransitionTransform(t);
  const auto& p = filter.GetParams();
  // columns: S * Rz with S = diag(1/2, 1/4, 0), then translation (-0.1, 0.15)
  const float expected[16] = {0, 0.25f, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0, -0.5f * 0.15f, 0.25f * -0.1f, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[12 + i], expected[i], 1e-6) << i;
  EXPECT_EQ(p[63], 1.0f);  // transform on
  filter.Update(std::make_shared<LottieUpdateInfo>());
  EXPECT_EQ(filter.GetParams()[63], 0.0f);
  // A frame the notifier gives no values for switches the transform off.
  filter.SetTransitionTransform(t);
  filter.Update(nullptr);
  EXPECT_EQ(filter.GetParams()[63], 0.0f);
  EXPECT_EQ(filter.GetParams()[64], 0.0f);  // no blur
  EXPECT_EQ(filter.GetParams()[65], 0.0f);  // no mask
}

}  // namespace
}  // namespace frender
}  // namespace wek
