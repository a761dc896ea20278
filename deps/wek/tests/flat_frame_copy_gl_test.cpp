// The CPU conversion that replaces the draw of a model leaving its frame
// unchanged (the flat plane, the unturned equirectangular plane): it is
// taken only for such models, and its frames are the ones the draw and the
// read-back give (same orientation, same colours), in the plane post
// render's target and in the 360 render stage's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgproc.hpp>

#include "Engine/Base/OrthographicCamera.h"
#include "Render/DyrRender/RenderExport2/render_exporter2_render.h"
#include "Render/DyrRender/flat_frame_copy.h"
#include "Render/DyrRender/foffscreen_render.h"
#include "RenderModel/plane_render_model.h"
#include "RenderModel/plane_stitching_render_model.h"
#include "av_toolbox/frame_util.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::ColourPsnr;
using testing_render::PatternRgba;
using testing_render::RgbaOf;
using testing_render::SampleOf;

constexpr int kW = 320, kH = 160;

std::shared_ptr<olmrender::RenderModel> Flat(const std::function<void(olmrender::RenderModelType&)>& edit = {}) {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE);
  if (edit) edit(type);
  return std::make_shared<olmrender::PlaneRenderModel>(type);
}

// A box filter of one texel draws the same picture as the flat model but
// makes the draw no longer a plain copy.
std::shared_ptr<olmrender::RenderModel> DrawnFlat() {
  return Flat([](olmrender::RenderModelType& t) { t.SetFixedBoxFilteringSize(1.0f); });
}

std::shared_ptr<olmrender::PlaneStitchingRenderModel> Equi(
    const std::function<void(olmrender::RenderModelType&)>& edit = {}) {
  olmrender::RenderModelType type(olmrender::RenderModelType::PLANE_EQUIRECTANGULAR);
  if (edit) edit(type);
  return std::make_shared<olmrender::PlaneStitchingRenderModel>(type);
}

// The same picture through the equirectangular plane's draw: a box filter
// of one texel.
std::shared_ptr<olmrender::RenderModel> DrawnEqui() {
  return Equi([](olmrender::RenderModelType& t) { t.SetFixedBoxFilteringSize(1.0f); });
}

cvn::MediaSamplePtr Destination(int format, int w = kW, int h = kH) {
  auto frame = cvn::NewVideoAVFrame(w, h, static_cast<AVPixelFormat>(format), 32);
  frame->colorspace = AVCOL_SPC_SMPTE170M;
  frame->color_range = AVCOL_RANGE_MPEG;
  return std::make_shared<cvn::MediaSample>(frame);
}

struct ModelCase {
  const char* name;
  std::function<std::shared_ptr<olmrender::RenderModel>()> model;
  bool unchanged;
};

// Only the flat model with its default camera, and the equirectangular
// plane unturned, at the frame's size are copied; a turn, a zoom, a box
// filter or another target size are drawn.
TEST(FlatFrameCopyTest, OnlyAModelThatLeavesTheFrameUnchangedIsCopied) {
  const ModelCase cases[] = {
      {"flat", [] { return Flat(); }, true},
      {"turned half", [] { return Flat([](olmrender::RenderModelType& t) { t.SetPlaneRotationDegree(180); }); },
       false},
      {"box filtered", DrawnFlat, false},
      {"zoomed",
       [] {
         auto model = Flat();
         std::static_pointer_cast<Kestrel::OrthographicCamera>(model->GetCamera())->SetZoom(2.0f);
         return model;
       },
       false},
      {"equirectangular", [] { return Equi(); }, true},
      {"equirectangular turned",
       [] {
         auto model = Equi();
         model->SetSphereRotation(glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0)));
         return model;
       },
       false},
      {"equirectangular box filtered", DrawnEqui, false},
      {"half panorama", [] { return Equi([](olmrender::RenderModelType& t) { t.SetInputEquiType(1); }); }, false},
  };
  const cv::Mat picture = PatternRgba(kW, kH);
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    frender::FOffscreenRender render(kW, kH);
    // Released before the GL environment it was drawn in.
    auto model = c.model();
    render.SetRootRenderModel(model);
    render.Init(nullptr, nullptr);
    const cvn::MediaSamplePtr sample = SampleOf(picture);
    ASSERT_EQ(render.Update(sample), 0);
    EXPECT_EQ(frender::FlatFrameCopy::UnchangedSample(*model, kW, kH) == sample, c.unchanged);
    EXPECT_EQ(frender::FlatFrameCopy::UnchangedSample(*model, 2 * kW, kH), nullptr);
    model.reset();
    render.Deinit();
  }
}

// The plane post render's target: the copy of an RGBA frame into RGBA and
// YUV420P is the drawn and read-back frame, not turned or flipped.
TEST(FlatFrameCopyTest, TheFramePostRenderCopyEqualsTheDrawnFrame) {
  const cv::Mat picture = PatternRgba(kW, kH);
  for (int format : {AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P}) {
    SCOPED_TRACE(format);
    std::vector<cv::Mat> results;
    for (auto make : {+[] { return Flat(); }, +[] { return DrawnFlat(); }}) {
      frender::FOffscreenRender render(kW, kH);
      render.SetRootRenderModel(make());
      render.Init(nullptr, nullptr);
      ASSERT_EQ(render.Update(SampleOf(picture)), 0);
      const cvn::MediaSamplePtr out = Destination(format);
      ASSERT_TRUE(render.RenderToSample(out));
      results.push_back(RgbaOf(*out->GetFrame()));
      render.Deinit();
    }
    EXPECT_GE(ColourPsnr(results[0], picture), format == AV_PIX_FMT_RGBA ? 60.0 : 30.0);
    EXPECT_GE(ColourPsnr(results[0], results[1]), 40.0);
  }
}

// The whole road of a flat and of an equirectangular export, copied and
// drawn: the 360 render stage turns decoded YUV420P frames into RGBA through
// the clip's model, unit after unit, and the plane post render's target
// turns those into YUV420P again through the flat model. The copies show
// the drawn pictures (same orientation and colours), and the copied road
// keeps the decoded frames at least as well as the drawn one.
TEST(FlatFrameCopyTest, TheCopiedRoadShowsTheDrawnPicturesAndKeepsTheFramesAsWell) {
  std::vector<std::shared_ptr<AVFrame>> inputs;
  for (int shift = 0; shift < 3; ++shift) {
    cv::Mat soft;
    cv::GaussianBlur(PatternRgba(kW, kH, 5 * shift), soft, cv::Size(9, 9), 3.0);
    inputs.push_back(testing_render::PlanarFrameOf(soft, AV_PIX_FMT_YUV420P));
  }
  using Make = std::shared_ptr<olmrender::RenderModel> (*)();
  struct Road {
    const char* name;
    Make copied, drawn;  // the 360 stage's model
  };
  const Road roads[] = {
      {"flat", +[] { return Flat(); }, DrawnFlat},
      {"equirectangular", +[]() -> std::shared_ptr<olmrender::RenderModel> { return Equi(); }, DrawnEqui},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    std::vector<std::vector<cvn::MediaSamplePtr>> rendered(2);
    std::vector<std::vector<cv::Mat>> written(2);
    for (int drawn = 0; drawn < 2; ++drawn) {
      SCOPED_TRACE(drawn ? "drawn" : "copied");
      const Make make = drawn ? road.drawn : road.copied;
      auto stage = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA,
                                                                    1, 1);
      auto notifier = std::make_shared<RenderNotifier>();
      notifier->createRenderModel = [make](int, RenderModelPtr& model) { model = make(); };
      stage->SetRenderNotifier(notifier);
      stage->outputCallback_ = [&](const cvn::MediaSamplePtr& s, bool) { rendered[drawn].push_back(s); };
      ASSERT_EQ(stage->Start(), kWekNoError);
      ASSERT_EQ(stage->ClipStart(0), kWekNoError);
      for (const auto& frame : inputs) {
        auto sample = std::make_shared<cvn::MediaSample>(frame);
        sample->GetMeta()->clipIndex = 0;
        auto unit = std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, false, 0, nullptr,
                                                  nullptr);
        ASSERT_EQ(stage->PrepareUnit(unit), kWekNoError);
        ASSERT_EQ(stage->Render(unit), kWekNoError);
      }
      ASSERT_EQ(stage->ClipEnd(0), kWekNoError);
      ASSERT_EQ(stage->End(), kWekNoError);
      ASSERT_EQ(rendered[drawn].size(), inputs.size());

      frender::FOffscreenRender post(kW, kH);
      post.SetRootRenderModel(drawn ? DrawnFlat() : Flat());
      post.Init(nullptr, nullptr);
      for (const cvn::MediaSamplePtr& sample : rendered[drawn]) {
        ASSERT_EQ(post.Update(sample), 0);
        const cvn::MediaSamplePtr out = Destination(AV_PIX_FMT_YUV420P);
        ASSERT_TRUE(post.RenderToSample(out));
        written[drawn].push_back(RgbaOf(*out->GetFrame()));
      }
      post.Deinit();
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
      SCOPED_TRACE(i);
      const cv::Mat decoded = RgbaOf(*inputs[i]);
      const double shown = ColourPsnr(RgbaOf(*rendered[0][i]->GetFrame()), RgbaOf(*rendered[1][i]->GetFrame()));
      EXPECT_GE(shown, 30.0);
      // Beyond 60 dB both roads keep the frames up to 8-bit rounding, the
      // drawn one in float, the copy in integers.
      const double copied = ColourPsnr(written[0][i], decoded);
      EXPECT_GE(copied, 40.0);
      EXPECT_GE(copied, std::min(ColourPsnr(written[1][i], decoded) - 0.5, 60.0));
      std::printf("%s frame %zu: copy against draw %.2f dB, copied road %.2f dB\n", road.name, i, shown, copied);
    }
  }
}

struct PairCase {
  const char* name;
  AVPixelFormat src;
  AVPixelFormat dst;
  int w;
  int h;
  bool taken;
  int alpha = 255;  // of one RGBA source pixel, the others opaque
};

// Frames the copy does not take (other formats and sizes, translucent
// pictures, which the draw blends over the clear colour) are left for the
// draw.
TEST(FlatFrameCopyTest, ConvertTakesOnlyEvenSizedPairsItKnows) {
  const PairCase cases[] = {
      {"yuv420p to rgba", AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, kW, kH, true},
      {"yuvj420p to rgba", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_RGBA, kW, kH, true},
      {"rgba to yuv420p", AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, kW, kH, true},
      {"rgba to rgba", AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, kW, kH, true},
      {"nv12 to rgba", AV_PIX_FMT_NV12, AV_PIX_FMT_RGBA, kW, kH, false},
      {"yuv420p to yuv420p", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kW, kH, true},
      {"yuvj420p to yuv420p", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P, kW, kH, true},
      {"nv12 to yuv420p", AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P, kW, kH, false},
      {"odd height", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kW, kH + 1, false},
      {"odd width", AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, kW + 1, kH, false},
      {"translucent rgba to yuv420p", AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV420P, kW, kH, false, 128},
      {"translucent rgba to rgba", AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, kW, kH, false, 254},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto src = cvn::NewVideoAVFrame(c.w, c.h, c.src, 32);
    if (c.src == AV_PIX_FMT_RGBA) {
      for (int r = 0; r < c.h; ++r) std::memset(src->data[0] + r * src->linesize[0], 0xFF, c.w * 4);
      src->data[0][src->linesize[0] * (c.h / 2) + 4 * (c.w / 3) + 3] = static_cast<uint8_t>(c.alpha);
    }
    auto dst = cvn::NewVideoAVFrame(c.w, c.h, c.dst, 32);
    EXPECT_EQ(frender::FlatFrameCopy::Convert(*src, *dst), c.taken);
  }
  auto src = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
  auto smaller = cvn::NewVideoAVFrame(kW / 2, kH, AV_PIX_FMT_YUV420P, 32);
  EXPECT_FALSE(frender::FlatFrameCopy::Convert(*src, *smaller));
}

bool SamePlanes(const AVFrame& a, const AVFrame& b) {
  for (int p = 0; p < 3; ++p) {
    const int w = p ? a.width / 2 : a.width, h = p ? a.height / 2 : a.height;
    for (int r = 0; r < h; ++r) {
      if (std::memcmp(a.data[p] + r * a.linesize[p], b.data[p] + r * b.linesize[p], w) != 0) return false;
    }
  }
  return true;
}

// A 4:2:0 frame into 4:2:0: its planes where both frames take the same
// matrix and range; where they differ, what the road through RGBA gives.
TEST(FlatFrameCopyTest, A420FrameInto420IsItsPlanesOrTheRgbaRoad) {
  const std::shared_ptr<AVFrame> src = testing_render::PlanarFrameOf(PatternRgba(kW, kH), AV_PIX_FMT_YUV420P);
  struct Case {
    const char* name;
    AVColorSpace src, dst;
    bool planes;
  };
  const Case cases[] = {
      {"both BT.601", AVCOL_SPC_SMPTE170M, AVCOL_SPC_SMPTE170M, true},
      {"untagged into BT.601", AVCOL_SPC_UNSPECIFIED, AVCOL_SPC_SMPTE170M, true},
      {"BT.709 into BT.601", AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    src->colorspace = c.src;
    auto dst = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
    dst->colorspace = c.dst;
    ASSERT_TRUE(frender::FlatFrameCopy::Convert(*src, *dst));
    EXPECT_EQ(SamePlanes(*src, *dst), c.planes);
    auto rgba = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_RGBA, 32);
    auto road = cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_YUV420P, 32);
    road->colorspace = c.dst;
    ASSERT_TRUE(frender::FlatFrameCopy::Convert(*src, *rgba));
    ASSERT_TRUE(frender::FlatFrameCopy::Convert(*rgba, *road));
    if (!c.planes) EXPECT_TRUE(SamePlanes(*road, *dst));
  }
}

// A render stage that keeps the unchanged format hands the decoded frame
// on for the flat and the unturned equirectangular models, and the plane
// stage's copy of it is the frame itself; a model that draws still gives
// the render format.
TEST(FlatFrameCopyTest, AStageKeepingTheUnchangedFormatHandsTheDecodedFrameOn) {
  const std::shared_ptr<AVFrame> input = testing_render::PlanarFrameOf(PatternRgba(kW, kH), AV_PIX_FMT_YUV420P);
  input->colorspace = AVCOL_SPC_SMPTE170M;
  input->color_range = AVCOL_RANGE_MPEG;
  using Make = std::shared_ptr<olmrender::RenderModel> (*)();
  struct Case {
    const char* name;
    Make model;
    bool handedOn;
  };
  const Case cases[] = {
      {"flat", +[] { return Flat(); }, true},
      {"equirectangular", +[]() -> std::shared_ptr<olmrender::RenderModel> { return Equi(); }, true},
      {"drawn", DrawnFlat, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cvn::MediaSamplePtr> rendered;
    auto stage = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA,
                                                                  1, 1);
    stage->SetKeepUnchangedFormat(true);
    auto notifier = std::make_shared<RenderNotifier>();
    const Make make = c.model;
    notifier->createRenderModel = [make](int, RenderModelPtr& model) { model = make(); };
    stage->SetRenderNotifier(notifier);
    stage->outputCallback_ = [&](const cvn::MediaSamplePtr& s, bool) { rendered.push_back(s); };
    ASSERT_EQ(stage->Start(), kWekNoError);
    ASSERT_EQ(stage->ClipStart(0), kWekNoError);
    auto sample = std::make_shared<cvn::MediaSample>(input);
    sample->GetMeta()->clipIndex = 0;
    auto unit =
        std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, false, 0, nullptr, nullptr);
    ASSERT_EQ(stage->PrepareUnit(unit), kWekNoError);
    ASSERT_EQ(stage->Render(unit), kWekNoError);
    ASSERT_EQ(stage->ClipEnd(0), kWekNoError);
    ASSERT_EQ(stage->End(), kWekNoError);
    ASSERT_EQ(rendered.size(), 1u);
    // The decoded picture itself, in a frame of the unit's own.
    EXPECT_EQ(rendered.front()->GetFrame()->data[0] == input->data[0], c.handedOn);
    if (!c.handedOn) {
      EXPECT_EQ(rendered.front()->GetFrame()->format, AV_PIX_FMT_RGBA);
      continue;
    }
    frender::FOffscreenRender post(kW, kH);
    post.SetRootRenderModel(Flat());
    post.Init(nullptr, nullptr);
    ASSERT_EQ(post.Update(rendered.front()), 0);
    const cvn::MediaSamplePtr out = Destination(AV_PIX_FMT_YUV420P);
    ASSERT_TRUE(post.RenderToSample(out));
    EXPECT_TRUE(SamePlanes(*out->GetFrame(), *input));
    post.Deinit();
  }
}

// Units that show one decoded picture again (a filled copy of the last
// frame, a unit without a frame of its own) each come out as a sample and
// a frame of their own: the writer stamps each output frame's time while
// the ones before it still wait in the queues.
TEST(FlatFrameCopyTest, EachUnitHandedOnIsASampleOfItsOwn) {
  const std::shared_ptr<AVFrame> input = testing_render::PlanarFrameOf(PatternRgba(kW, kH), AV_PIX_FMT_YUV420P);
  std::vector<cvn::MediaSamplePtr> rendered;
  auto stage = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
  stage->SetKeepUnchangedFormat(true);
  auto notifier = std::make_shared<RenderNotifier>();
  notifier->createRenderModel = [](int, RenderModelPtr& model) { model = Flat(); };
  stage->SetRenderNotifier(notifier);
  stage->outputCallback_ = [&](const cvn::MediaSamplePtr& s, bool) { rendered.push_back(s); };
  ASSERT_EQ(stage->Start(), kWekNoError);
  ASSERT_EQ(stage->ClipStart(0), kWekNoError);
  auto unitOf = [](std::shared_ptr<AVFrame> frame) {
    auto sample = std::make_shared<cvn::MediaSample>(std::move(frame));
    sample->GetMeta()->clipIndex = 0;
    return std::make_shared<RenderInput>(std::vector<cvn::MediaSamplePtr>{sample}, true, false, 0, nullptr, nullptr);
  };
  for (const RenderInputPtr& unit : {unitOf(input), unitOf(input), unitOf(nullptr)}) {
    if (!unit->noFrame_) ASSERT_EQ(stage->PrepareUnit(unit), kWekNoError);
    ASSERT_EQ(stage->Render(unit), kWekNoError);
  }
  ASSERT_EQ(stage->ClipEnd(0), kWekNoError);
  ASSERT_EQ(stage->End(), kWekNoError);
  ASSERT_EQ(rendered.size(), 3u);
  for (size_t i = 0; i < rendered.size(); ++i) {
    rendered[i]->GetMeta()->mediaTimeMs = 100.0 * i;
    rendered[i]->GetFrame()->pts = static_cast<int64_t>(i);
  }
  for (size_t i = 0; i < rendered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rendered[i]->GetMeta()->mediaTimeMs, 100.0 * i);
    EXPECT_EQ(rendered[i]->GetFrame()->pts, static_cast<int64_t>(i));
    EXPECT_TRUE(SamePlanes(*rendered[i]->GetFrame(), *input));
  }
}

}  // namespace
}  // namespace wek
