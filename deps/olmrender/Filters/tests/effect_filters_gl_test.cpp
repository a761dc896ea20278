// The motion blur, sharpen and edge filters on llvmpipe: the blur's trail
// by its closed form, sharpen against cv::filter2D and the edges against
// cv::Sobel, alone and as a post filter of a plane model drawn by the
// scene renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "Filters/Effect/EdgeFilters.h"
#include "Filters/Effect/MotionBlurProFilter.h"
#include "Filters/Effect/SharpenFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "RenderModel/plane_render_model.h"
#include "Renderer/offscreen_render.h"
#include "Source/sequence_source.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "filter_gl_fixture.h"

using namespace olmrender;
using filter_test::MaxDiff;

namespace {

// A picture with edges of every strength: soft gradients, a disc and bars.
cv::Mat Scene(int w, int h) {
  cv::Mat m(h, w, CV_8UC4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(x * 255 / (w - 1), 128 + 100 * std::sin(y * 0.2), (x / 8 % 2) * 200 + 20,
                                        (x + 2 * y) % 256);
  cv::circle(m, cv::Point(w / 2, h / 2), h / 4, cv::Scalar(250, 30, 90, 255), -1);
  return m;
}

// The grey the inner filter draws (8-bit), then the Sobel magnitude of it,
// times the gain, clamped; one minus it for the sketch.
cv::Mat SobelOracle(const cv::Mat& rgba, bool sketch) {
  cv::Mat grey(rgba.size(), CV_8U);
  for (int y = 0; y < rgba.rows; ++y)
    for (int x = 0; x < rgba.cols; ++x) {
      const cv::Vec4b c = rgba.at<cv::Vec4b>(y, x);
      grey.at<uint8_t>(y, x) = cv::saturate_cast<uint8_t>(std::lround(0.2125 * c[0] + 0.7154 * c[1] + 0.0721 * c[2]));
    }
  cv::Mat gx, gy, magnitude;
  cv::Sobel(grey, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::Sobel(grey, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
  cv::magnitude(gx, gy, magnitude);
  if (sketch) magnitude = 255.0f - magnitude;
  cv::Mat level;
  magnitude.convertTo(level, CV_8U);
  cv::Mat out;
  cv::cvtColor(level, out, cv::COLOR_GRAY2RGBA);
  return out;
}

class EffectFiltersTest : public filter_test::FilterGlTest {};

}  // namespace

// After a cut from A to a still B, A's share k frames later is (1 - w)^k.
TEST_F(EffectFiltersTest, MotionBlurTrailDecaysByTheWeight) {
  const cv::Mat a(16, 16, CV_8UC4, cv::Scalar(200, 200, 200, 255));
  const cv::Mat b(16, 16, CV_8UC4, cv::Scalar(0, 40, 0, 90));
  const struct {
    float weight;
    std::vector<double> red;  // per frame after the first
  } cases[] = {{0.5f, {100, 50, 25, 12.5}}, {1.0f, {0, 0, 0, 0}}, {0.0f, {200, 200, 200, 200}}};
  for (const auto& c : cases) {
    MotionBlurProFilter blur;
    if (c.weight != 0.5f) blur.SetBlurWeight(c.weight);
    blur.SetAppContext(env->appContext);
    const kestrel_test::Target t = MakeTarget(16, 16);
    Kestrel::RenderPassItem item;
    item.pass = t.pass;
    const auto frame = [&](const cv::Mat& m) {
      blur.UpdateTextures({Upload(m)}, {});
      blur.Render({0, 0, 16, 16}, {&item}, Kestrel::PassAction::Clear());
      return ReadMat(t);
    };
    EXPECT_EQ(MaxDiff(frame(a), a), 0.0) << "the first frame alone";
    for (double red : c.red) {
      const cv::Mat out = frame(b);
      EXPECT_NEAR(out.at<cv::Vec4b>(8, 8)[0], red, 1.0) << c.weight;
      EXPECT_EQ(out.at<cv::Vec4b>(8, 8)[3], 90) << "the current frame's alpha";
    }
  }
}

TEST_F(EffectFiltersTest, SharpenAgainstFilter2D) {
  const cv::Mat input = Scene(96, 64);
  for (float s : {0.0f, 0.5f, 1.0f, 2.0f}) {
    SharpenFilter sharpen;
    EXPECT_EQ(sharpen.GetSharpness(), 1.0f);
    sharpen.SetSharpness(s);
    const cv::Mat drawn = Run(sharpen, input);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -s, 0, -s, 1 + 4 * s, -s, 0, -s, 0);
    cv::Mat expected;
    cv::filter2D(input, expected, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    std::vector<cv::Mat> channels;
    cv::split(input, channels);
    cv::Mat withAlpha;
    std::vector<cv::Mat> e;
    cv::split(expected, e);
    e[3] = channels[3];
    cv::merge(e, withAlpha);
    const double diff = MaxDiff(drawn, withAlpha);
    std::printf("sharpen %.1f against cv::filter2D: max %g levels off\n", s, diff);
    EXPECT_LE(diff, 2.0) << s;
  }
}

// Given the caller's two passes, one target (the intermediate pass then
// the filter's own), or made by name: the same Sobel magnitude.
TEST_F(EffectFiltersTest, EdgesAgainstSobel) {
  const cv::Mat input = Scene(96, 64);
  for (bool sketch : {false, true}) {
    const cv::Mat expected = SobelOracle(input, sketch);
    const std::shared_ptr<FilterObject> byName =
        FilterObjectFactory::CreateFilter(sketch ? "SketchFilter" : "SobelEdgeFilter");
    ASSERT_EQ(byName->GetPassCount(), 2);
    const cv::Mat alone = Run(*byName, input);
    const kestrel_test::Target grey = MakeTarget(96, 64), out = MakeTarget(96, 64);
    Kestrel::RenderPassItem first, last;
    first.pass = grey.pass;
    first.passSetup.ColorAttachments[0].Texture = grey.texture;
    last.pass = out.pass;
    byName->Render({0, 0, 96, 64}, {&first, &last}, Kestrel::PassAction::Clear());
    for (const cv::Mat& drawn : {alone, ReadMat(out)}) {
      const double diff = MaxDiff(drawn, expected);
      std::printf("%s against cv::Sobel: max %g levels off\n", sketch ? "sketch" : "edge", diff);
      EXPECT_LE(diff, 2.0);
    }
  }
  // A flat picture has no edges.
  const cv::Mat flat(8, 8, CV_8UC4, cv::Scalar(90, 20, 200, 10));
  SobelEdgeFilter edge;
  SketchFilter sketch;
  EXPECT_EQ(MaxDiff(Run(edge, flat), cv::Mat(8, 8, CV_8UC4, cv::Scalar(0, 0, 0, 255))), 0.0);
  EXPECT_EQ(MaxDiff(Run(sketch, flat), cv::Mat(8, 8, CV_8UC4, cv::Scalar::all(255))), 0.0);
}

// The scene renderer hands a post filter one target: the edge filter makes
// its intermediate pass itself, and its picture is that of the frame.
TEST_F(EffectFiltersTest, EdgeFilterAsAPostFilterOfAPlaneModel) {
  // Opaque, as decoded video is.
  cv::Mat input = Scene(96, 64);
  input.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) { p[3] = 255; });
  SequenceSource source;
  source.appContext = env->appContext;
  source.Prepare();
  auto frame = cvn::NewVideoAVFrame(input.cols, input.rows, AV_PIX_FMT_RGBA, 32);
  for (int y = 0; y < input.rows; ++y) std::memcpy(frame->data[0] + y * frame->linesize[0], input.ptr(y), input.cols * 4);
  source.AddSampleGroup(std::make_shared<cvn::VideoSampleGroup>(
      std::vector<cvn::MediaSamplePtr>{std::make_shared<cvn::MediaSample>(frame)}));
  ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  auto model = std::make_shared<PlaneRenderModel>(RenderModelType(20));
  model->SetPostFilters({FilterObjectFactory::CreateFilterByNick("SobelEdge")});
  OffscreenRender render(input.cols, input.rows, true);
  render.SetClearColor({0, 0, 0, 1});
  render.SetRootRenderModel(model);
  render.Init(env->appContext, nullptr);
  render.UpdateFrameGroup(source.GetTextureGroup());
  auto out = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(input.cols, input.rows, AV_PIX_FMT_RGBA, 1));
  ASSERT_TRUE(render.RenderToSample(out, {}));
  const cv::Mat drawn =
      cv::Mat(input.rows, input.cols, CV_8UC4, out->GetFrame()->data[0], out->GetFrame()->linesize[0]).clone();
  render.Deinit();
  source.Reset();
  const double diff = MaxDiff(drawn, SobelOracle(input, false));
  std::printf("edge post filter against cv::Sobel of the frame: max %g levels off\n", diff);
  EXPECT_LE(diff, 2.0);
}
