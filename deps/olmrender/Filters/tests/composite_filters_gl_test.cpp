// The blend, transition and shape filters on llvmpipe against their closed
// forms: a flat input and background make every blend a number, step
// pictures show where a shape or a cut lands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Filters/Composite/AlphaBlendFilter.h"
#include "Filters/Composite/AlphaMaskBlendFilter.h"
#include "Filters/Composite/CircleFilter.h"
#include "Filters/Composite/CutFilter.h"
#include "Filters/Composite/LottieFilter.h"
#include "Filters/Composite/RoundedRectangleFilter.h"
#include "Filters/Composite/Transform3DFilter.h"
#include "Filters/Composite/WatermarkFilter.h"
#include "Source/image_asset.h"
#include "filter_gl_fixture.h"
#include "llog/testing/log_capture.h"

using namespace olmrender;
using filter_test::MaxDiff;
using filter_test::Picture;

namespace {

cv::Mat Flat(int w, int h, const cv::Scalar& rgba) { return cv::Mat(h, w, CV_8UC4, rgba); }

// The mix the programs compute, on all four channels, in 8-bit levels.
cv::Scalar Mix(const cv::Scalar& a, const cv::Scalar& b, double k) {
  cv::Scalar out;
  for (int c = 0; c < 4; ++c) out[c] = std::clamp(std::round(a[c] + (b[c] - a[c]) * k), 0.0, 255.0);
  return out;
}

double Off(const cv::Mat& m, const cv::Scalar& expected) { return MaxDiff(m, Flat(m.cols, m.rows, expected)); }

class CompositeFiltersTest : public filter_test::FilterGlTest {
 protected:
  // An image asset of a picture written into the asset folder.
  std::shared_ptr<ImageAsset> Asset(const std::string& name, const cv::Mat& rgba) {
    WriteAsset(name, rgba);
    return std::make_shared<ImageAsset>(assetDir + "/" + name, kNoNetworkId);
  }
};

// What a linear lookup of `input` gives at texture coordinate `at(u, v)`
// for each pixel centre of a w x h output.
cv::Mat Sampled(const cv::Mat& input, int w, int h, const std::function<cv::Point2f(float, float)>& at) {
  cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const cv::Point2f t = at((x + 0.5f) / w, (y + 0.5f) / h);
      mapX.at<float>(y, x) = t.x * input.cols - 0.5f;
      mapY.at<float>(y, x) = t.y * input.rows - 0.5f;
    }
  cv::Mat out;
  cv::remap(input, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

// A picture whose first row is `first` and every other row `rest`.
cv::Mat FirstRow(int w, int h, const cv::Scalar& first, const cv::Scalar& rest) {
  cv::Mat m = Flat(w, h, rest);
  m.row(0).setTo(first);
  return m;
}

}  // namespace

TEST_F(CompositeFiltersTest, AlphaBlendFactorsOverABackgroundTextureOrAsset) {
  const cv::Scalar input(200, 40, 120, 255), background(20, 220, 60, 100);
  AlphaBlendFilter blend;
  EXPECT_EQ(blend.GetAlpha(), 0.0f);
  blend.SetAppContext(env->appContext);
  for (float f : {0.0f, 1.0f, 0.5f, 1.5f, -0.5f}) {
    blend.SetAlpha(f);
    blend.UpdateTextures({Upload(Flat(8, 8, input)), Upload(Flat(8, 8, background))}, {});
    EXPECT_LE(Off(Render(blend, 8, 8), Mix(background, input, f)), 1.0) << f;
  }
  // An asset's background: its first row lands at the top of the output.
  const cv::Scalar red(255, 0, 0, 255), blue(0, 0, 255, 255);
  blend.SetAlpha(0.0f);
  blend.SetBackgroundAsset(Asset("background.png", FirstRow(8, 8, red, blue)));
  const cv::Mat out = Render(blend, 8, 8);
  EXPECT_EQ(Off(out.row(7), red), 0.0);
  EXPECT_EQ(Off(out.row(0), blue), 0.0);
  // A texture in the list replaces it.
  blend.UpdateTextures({Upload(Flat(8, 8, input)), Upload(Flat(8, 8, background))}, {});
  EXPECT_EQ(Off(Render(blend, 8, 8), background), 0.0);
}

TEST_F(CompositeFiltersTest, AlphaMaskBlendShowsTheInputWhereTheMaskIsOpaque) {
  const cv::Scalar input(250, 10, 10, 255), background(10, 10, 250, 255);
  AlphaMaskBlendFilter blend;
  // The mask's first row opaque, the others transparent; 50% in between.
  cv::Mat mask = FirstRow(8, 8, cv::Scalar(0, 0, 0, 255), cv::Scalar(0, 0, 0, 0));
  mask.row(1).setTo(cv::Scalar(0, 0, 0, 128));
  blend.SetMaskAsset(Asset("mask.png", mask));
  blend.SetAppContext(env->appContext);
  blend.UpdateTextures({Upload(Flat(8, 8, input)), Upload(Flat(8, 8, background))}, {});
  const cv::Mat out = Render(blend, 8, 8);
  EXPECT_EQ(Off(out.row(7), input), 0.0) << "top of the output: the mask's first row";
  EXPECT_LE(Off(out.row(6), Mix(background, input, 128 / 255.0)), 1.0);
  EXPECT_EQ(Off(out.rowRange(0, 6), background), 0.0);
  // A mask texture given by the caller replaces the asset's.
  blend.SetMaskTexture(Upload(Flat(8, 8, cv::Scalar(0, 0, 0, 255))));
  EXPECT_EQ(Off(Render(blend, 8, 8), input), 0.0);
}

// 192 x 108 (16:9) in a 100 x 100 output: 100 x 56 of content (56.25
// rounded) centred between bars of the clear colour; the watermark over
// its rectangle by its alpha, its first row at the top of the rectangle.
// The mask cannot come in the texture list: a third texture stops the
// program (the filter needs no context for it).
TEST(AlphaMaskBlendList, AThirdTextureIsAFatalCheck) {
  AlphaMaskBlendFilter blend;
  const Kestrel::Id none;
  EXPECT_DEATH(blend.UpdateTextures({none, none, none}),
               "Check failed \\(false\\).*mask texture must load from asset or cpu image data");
}

TEST_F(CompositeFiltersTest, WatermarkFitsTheInputAndDrawsTheMark) {
  WatermarkFilter watermark;
  EXPECT_EQ(watermark.aspectMode_, AspectMode::EQUAL_SCREEN);
  cv::Mat mark = Flat(10, 10, cv::Scalar(0, 255, 0, 255));
  mark.row(0).setTo(cv::Scalar(255, 255, 0, 255));
  mark.row(9).setTo(cv::Scalar(0, 0, 0, 0));
  watermark.SetWatermark(Asset("mark.png", mark), {20, 30, 10, 10});
  const cv::Scalar input(90, 90, 200, 210), bar(30, 0, 0, 255);
  const cv::Mat out =
      Run(watermark, Flat(192, 108, input), 100, 100, Kestrel::Color{30 / 255.0f, 0, 0, 1});
  EXPECT_EQ(Off(out.rowRange(0, 22), bar), 0.0);
  EXPECT_EQ(Off(out.rowRange(78, 100), bar), 0.0);
  cv::Mat content = out.rowRange(22, 78).clone();
  content.rowRange(30 - 22, 40 - 22).colRange(20, 30).setTo(input);
  EXPECT_EQ(Off(content, input), 0.0);
  // The mark: its first row at the rectangle's top (row 39), its last,
  // transparent, at the bottom (row 30) leaves the picture.
  EXPECT_EQ(Off(out.row(39).colRange(20, 30), cv::Scalar(255, 255, 0, 210)), 0.0);
  EXPECT_EQ(Off(out.rowRange(31, 39).colRange(20, 30), cv::Scalar(0, 255, 0, 210)), 0.0);
  EXPECT_EQ(Off(out.row(30).colRange(20, 30), input), 0.0);
  // Hidden, and a pass action that keeps its colour: no mark, black bars.
  watermark.SetWatermarkHidden(true);
  EXPECT_TRUE(watermark.IsWatermarkHidden());
  const kestrel_test::Target t = MakeTarget(100, 100);
  Kestrel::RenderPassItem item;
  item.pass = t.pass;
  watermark.Render({0, 0, 100, 100}, {&item}, Kestrel::PassAction::Load());
  const cv::Mat hidden = ReadMat(t);
  EXPECT_EQ(Off(hidden.rowRange(22, 78), input), 0.0);
  EXPECT_EQ(Off(hidden.rowRange(0, 22), cv::Scalar(0, 0, 0, 255)), 0.0);
  // Portrait: 56 wide (56.25) and 100 high; no input is taken as square.
  watermark.SetWatermarkHidden(false);
  const cv::Mat portrait = Run(watermark, Flat(108, 192, input), 100, 100);
  EXPECT_EQ(Off(portrait.colRange(22, 78).rowRange(50, 100), input), 0.0);
  EXPECT_EQ(Off(portrait.colRange(0, 20), cv::Scalar(0, 0, 0, 0)), 0.0);
}

TEST_F(CompositeFiltersTest, LottieMaskFramesChooseBetweenThePictures) {
  LottieFilter lottie;
  lottie.SetAppContext(env->appContext);
  lottie.SetRenderRect(16, 16);
  const cv::Scalar in(250, 0, 0, 255), out(0, 0, 250, 255);
  lottie.UpdateTextures({Upload(Flat(16, 16, in)), Upload(Flat(16, 16, out))}, {});
  // The frame's first row transparent (in shows), the rest opaque (out).
  cv::Mat frame = FirstRow(16, 16, cv::Scalar(0, 0, 0, 0), cv::Scalar(0, 0, 0, 255));
  lottie.SetLottieRGBAData(frame.data, 16, 16);
  cv::Mat drawn = Render(lottie, 16, 16);
  EXPECT_EQ(Off(drawn.row(15), in), 0.0) << "upright: the first row at the top";
  EXPECT_EQ(Off(drawn.rowRange(0, 15), out), 0.0);
  // A frame of the same size replaces the content only; a new size logs.
  frame = Flat(16, 16, cv::Scalar(0, 0, 0, 0));
  lottie.SetLottieRGBAData(frame.data, 16, 16);
  EXPECT_EQ(Off(Render(lottie, 16, 16), in), 0.0);
  llog::testing::LogCapture log;
  cv::Mat small = Flat(8, 8, cv::Scalar(0, 0, 0, 255));
  lottie.SetLottieRGBAData(small.data, 8, 8);
  EXPECT_NE(log.Text().find(" width change (8,16"), std::string::npos) << log.Text();
  EXPECT_EQ(Off(Render(lottie, 16, 16), out), 0.0);
  // No frame: the parametric transition, here in over out by in opacity.
  auto transform = std::make_shared<LottieFilter::TransitionTransform>(LottieFilter::TransitionTransform{
      0.25f, 0, 0, 0, 0, 1, 1, 0, 1.0f, 0, 0, 0, 0, 1, 1, 0});
  auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
  info->transform = transform;
  lottie.UpdateLottie(info);
  EXPECT_LE(Off(Render(lottie, 16, 16), Mix(out, in, 0.25)), 1.0);
  // Both pictures moved off the output: the grey 198.
  transform->inAx = transform->outAx = 3.0f;
  lottie.UpdateLottie(info);
  EXPECT_EQ(Off(Render(lottie, 16, 16), cv::Scalar(198, 198, 198, 255)), 0.0);
}

TEST_F(CompositeFiltersTest, LottieBlursWithinTheContentAndTheRecord) {
  LottieFilter lottie;
  lottie.SetAppContext(env->appContext);
  lottie.SetRenderRect(32, 32);
  // A vertical edge in the in picture; the out picture hidden behind it.
  cv::Mat edge = Flat(32, 32, cv::Scalar(0, 0, 0, 255));
  edge.colRange(16, 32).setTo(cv::Scalar(255, 255, 255, 255));
  lottie.UpdateTextures({Upload(edge), Upload(Flat(32, 32, cv::Scalar(0, 255, 0, 255)))}, {});
  auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
  info->transform = std::make_shared<LottieFilter::TransitionTransform>(
      LottieFilter::TransitionTransform{1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0});
  // A horizontal blur of amount 20 (radius 4, taps 3 pixels apart).
  info->effect = std::make_shared<LottieFilter::TransitionEffect>(
      LottieFilter::TransitionEffect{20, 2, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0.5f, 0.5f, 0});
  lottie.UpdateLottie(info);
  const cv::Mat blurred = Render(lottie, 32, 32);
  // Away from the borders' fade, a 9-tap Gaussian of sigma 2.5 over taps
  // 3 pixels apart: the pixel left of the edge gets the right taps' share.
  const int row = 16;
  double right = 0, total = 0;
  for (int i = 0; i < 9; ++i) {
    const double x = i - 4.0, w = std::exp(-x * x / (2 * 2.5 * 2.5));
    total += w;
    if (15.5 + (i - 4) * 3 > 16) right += w;
  }
  EXPECT_NEAR(blurred.at<cv::Vec4b>(row, 15)[0], 255 * right / total, 1.5);
  EXPECT_EQ(blurred.at<cv::Vec4b>(row, 3)[0], blurred.at<cv::Vec4b>(row, 3)[1]) << "grey, no green from out";
  // The needs-mirror flags and the record.
  EXPECT_EQ(lottie.GetNeedMirror(0), 0.0f);
  info->transform->inScaleX = 0.5f;
  info->transform->outRotation = 0.3f;
  lottie.UpdateLottie(info);
  EXPECT_EQ(lottie.GetNeedMirror(0), 1.0f);
  EXPECT_EQ(lottie.GetNeedMirror(1), 1.0f);
  llog::testing::LogCapture log;
  EXPECT_EQ(lottie.GetNeedMirror(2), 0.0f);
  EXPECT_NE(log.Text().find(" GetNeedMirror error index 2"), std::string::npos);
}

// Where both pictures cover a pixel and the in picture is shifted right,
// its right edge fades into the out picture over the margin 0.9 + 0.1 u^4;
// past its edge the out picture alone shows.
TEST_F(CompositeFiltersTest, LottieFadesTheMovedInPictureIntoTheOut) {
  const int w = 128;
  LottieFilter lottie;
  lottie.SetAppContext(env->appContext);
  lottie.SetRenderRect(w, 4);
  lottie.UpdateTextures({Upload(Flat(8, 8, cv::Scalar(255, 0, 0, 255))), Upload(Flat(8, 8, cv::Scalar(0, 0, 255, 255)))},
                        {});
  auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
  // Anchor B moved to A = B - 0.2: the in picture is read at u + 0.2.
  info->transform = std::make_shared<LottieFilter::TransitionTransform>(
      LottieFilter::TransitionTransform{1, -0.2f, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0});
  lottie.UpdateLottie(info);
  EXPECT_EQ(lottie.GetNeedMirror(0), 0.0f);
  const cv::Mat drawn = Render(lottie, w, 4);
  int faded = 0;
  for (int x = 0; x < w; ++x) {
    const double u = (x + 0.5) / w, in = u + 0.2, margin = 0.9 + 0.1 * std::pow(u, 4);
    const double k = in > 1.0 ? 1.0 : in >= margin ? (in - margin) / (1.0 - margin) : 0.0;
    faded += k > 0.0 && k < 1.0;
    const cv::Vec4b d = drawn.at<cv::Vec4b>(2, x);
    EXPECT_NEAR(d[0], 255 * (1 - k), 1.0) << x;
    EXPECT_NEAR(d[2], 255 * k, 1.0) << x;
    EXPECT_EQ(d[3], 255);
  }
  EXPECT_GE(faded, 4) << "the fade spans several pixels";
}

// The radial blurs on the middle row, averaged with the unblurred colour:
// ten zoom samples stepping away from the centre (over a ramp across), or
// ten turning about it by 0.01 each (over a ramp up); a sample beyond the
// content of the in picture is taken at the pixel itself. The ramps are
// steep in the middle (4 levels a texel), so that a step of the samples
// shows.
TEST_F(CompositeFiltersTest, LottieRadialBlursZoomAndTurn) {
  const int w = 64;
  std::vector<double> level(256);
  cv::Mat across(1, 256, CV_8UC4), up(256, 1, CV_8UC4);
  for (int i = 0; i < 256; ++i) {
    level[i] = std::clamp(std::round(128 + (i - 127.5) * 4), 0.0, 255.0);
    across.at<cv::Vec4b>(0, i) = up.at<cv::Vec4b>(i, 0) = cv::Vec4b::all(static_cast<uint8_t>(level[i]));
  }
  // What the linear lookup of a ramp gives at s; outside lo..hi, at `own`.
  const auto at = [&](double s, double own, double lo, double hi) {
    if (s < lo || s > hi) s = own;
    const double p = std::clamp(s * 256 - 0.5, 0.0, 255.0);
    const int i = std::min(254, static_cast<int>(p));
    return level[i] + (level[i + 1] - level[i]) * (p - i);
  };
  const struct {
    float type;  // 1 turns, else zooms
    float minU, maxU;
  } cases[] = {{0, 0, 1}, {0, 0.45f, 0.55f}, {1, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " content " << c.minU << ".." << c.maxU);
    LottieFilter lottie;
    lottie.SetAppContext(env->appContext);
    lottie.SetRenderRect(w, 1);
    lottie.SetRenderRect(w, 1, c.minU, c.maxU, 0, 1, 0, 1, 0, 1);
    lottie.UpdateTextures({Upload(c.type == 1 ? up : across), Upload(Flat(8, 8, cv::Scalar(0, 255, 0, 255)))}, {});
    auto info = std::make_shared<LottieFilter::LottieUpdateInfo>();
    info->transform = std::make_shared<LottieFilter::TransitionTransform>(
        LottieFilter::TransitionTransform{1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0});
    // In: no directional blur, a radial one of amount 50 (ten samples)
    // about the middle.
    info->effect = std::make_shared<LottieFilter::TransitionEffect>(
        LottieFilter::TransitionEffect{0, 0, 50, 0.5f, 0.5f, c.type, 0, 0, 0, 0.5f, 0.5f, 0});
    lottie.UpdateLottie(info);
    const cv::Mat drawn = Render(lottie, w, 1);
    for (int x = 0; x < w; ++x) {
      const double u = (x + 0.5) / w, dist = std::abs(u - 0.5), side = u > 0.5 ? 1.0 : -1.0;
      double sum = c.type == 1 ? at(0.5, 0.5, 0, 1) : at(u, u, 0, 1);
      for (int j = 0; j < 10; ++j)
        sum += c.type == 1 ? at(0.5 + side * dist * std::sin(0.01 * (j + 1)), 0.5, 0, 1)
                           : at(u + side * j * 0.005, u, c.minU, c.maxU);
      EXPECT_NEAR(drawn.at<cv::Vec4b>(0, x)[0], sum / 11, 1.5) << x;
      EXPECT_EQ(drawn.at<cv::Vec4b>(0, x)[1], drawn.at<cv::Vec4b>(0, x)[0]) << "no green of the out picture";
    }
  }
}

TEST(LottieRecord, TransformsMapTheOutputToThePictures) {
  LottieFilter lottie;
  lottie.SetRenderRect(200, 100);  // ratio 0.5
  lottie.SetTransitionTransform(std::make_shared<LottieFilter::TransitionTransform>(
      LottieFilter::TransitionTransform{1, 0.25f, 0.1f, 0.0f, 0.0f, 2, 4, 0, 1, 0, 0, 0, 0, 1, 1, 0}));
  const std::array<float, 68>& p = lottie.GetParams();
  // M = S R T: x scaled by 1/2 after the shift -(A - B), y by 1/4 after
  // (A - B) times the ratio; z dropped.
  EXPECT_FLOAT_EQ(p[12], 0.5f);
  EXPECT_FLOAT_EQ(p[17], 0.25f);
  EXPECT_FLOAT_EQ(p[22], 0.0f);
  EXPECT_FLOAT_EQ(p[24], 0.5f * -0.25f);
  EXPECT_FLOAT_EQ(p[25], 0.25f * 0.1f * 0.5f);
  EXPECT_FLOAT_EQ(p[15 * 4 + 3], 1.0f) << "transform switch";
  EXPECT_FLOAT_EQ(p[7 * 4 + 1], 0.0f) << "scaled up: no mirror";
  // The long form keeps the stored render size and only compares.
  llog::testing::LogCapture log;
  lottie.SetRenderRect(300, 100, 0, 1, 0, 1, 0, 1, 0, 1);
  EXPECT_NE(log.Text().find(" lottie render width mismatch( 300,200)"), std::string::npos) << log.Text();
  EXPECT_FLOAT_EQ(p[0], 300.0f);
}

// Shapes over a picture of distinct blocks, so that every sample lands
// well inside one block.
TEST_F(CompositeFiltersTest, ShapesPlaceTheInput) {
  const cv::Mat input = Picture(64, 64);
  Transform3DFilter squeeze;
  squeeze.SetTransform({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const cv::Mat squeezed = Run(squeeze, input, 64, 64);
  cv::Mat half;
  cv::resize(input, half, cv::Size(32, 64), 0, 0, cv::INTER_LINEAR);
  EXPECT_LE(MaxDiff(squeezed.colRange(16, 48), half), 5.0);
  EXPECT_EQ(Off(squeezed.colRange(0, 16), cv::Scalar(0, 0, 0, 0)), 0.0);

  RoundedRectangleFilter rounded;
  EXPECT_EQ(rounded.GetRadius(), 10.0f);
  const cv::Mat r = Run(rounded, input, 100, 100);
  const cv::Vec4b clear(255, 255, 255, 0);
  EXPECT_EQ(r.at<cv::Vec4b>(0, 0), clear) << "outside the corner circle";
  EXPECT_NE(r.at<cv::Vec4b>(0, 10), clear) << "beyond the corner square";
  EXPECT_NE(r.at<cv::Vec4b>(3, 3), clear) << "on the rim";
  rounded.SetMargin(5);
  const cv::Mat m = Render(rounded, 100, 100);
  EXPECT_EQ(Off(m.colRange(0, 5), cv::Scalar(255, 255, 255, 0)), 0.0);
  EXPECT_EQ(Off(m.colRange(95, 100), cv::Scalar(255, 255, 255, 0)), 0.0);
  EXPECT_NE(m.at<cv::Vec4b>(50, 5), clear);

  CutFilter cut;
  EXPECT_EQ(cut.aspectMode_, AspectMode::EQUAL_SCREEN);
  const cv::Mat corner = Run(cut, input, 8, 8);
  EXPECT_EQ(Off(corner, cv::Scalar(input.at<cv::Vec4b>(0, 0))), 0.0) << "the zero rectangle";
  cut.SetCutRect(0.25f, 0.25f, 0.75f, 0.75f);
  const cv::Mat middle =
      Sampled(input, 64, 64, [](float u, float v) { return cv::Point2f(0.25f + u * 0.5f, 0.25f + v * 0.5f); });
  EXPECT_LE(MaxDiff(Render(cut, 64, 64), middle), 2.0);
}

TEST_F(CompositeFiltersTest, CircleDrawsTheSampledDisc) {
  const cv::Mat input = Picture(64, 64);
  CircleFilter circle;
  EXPECT_EQ(circle.GetRadius(), 240);
  circle.SetCenter(32, 32);
  circle.SetRadius(20);
  circle.SetSampleCenter(32, 32);
  circle.SetSampleRadius(20);
  const cv::Mat same = Run(circle, input, 64, 64);
  const cv::Mat twice = [&] {
    circle.SetSampleRadius(10);
    return Render(circle, 64, 64);
  }();
  // Twice magnified: each pixel shows the input halfway to the centre.
  const cv::Mat magnified =
      Sampled(input, 64, 64, [](float u, float v) { return cv::Point2f((u + 0.5f) / 2, (v + 0.5f) / 2); });
  for (const auto& p : {cv::Point(32, 32), cv::Point(40, 25), cv::Point(20, 36)}) {
    const cv::Rect px(p, cv::Size(1, 1));
    EXPECT_LE(MaxDiff(same(px), input(px)), 2.0) << p;
    EXPECT_LE(MaxDiff(twice(px), magnified(px)), 2.0) << p;
  }
  EXPECT_EQ(same.at<cv::Vec4b>(2, 2), cv::Vec4b(0, 0, 0, 0)) << "nothing drawn outside the disc";
  EXPECT_EQ(same.at<cv::Vec4b>(32, 53), cv::Vec4b(0, 0, 0, 0));
  EXPECT_NE(same.at<cv::Vec4b>(32, 50), cv::Vec4b(0, 0, 0, 0));
}
