// The video render and plane post-render filters driving the real render
// stages: a clip comes out in order with its times; a failing render, a
// render that yields no sample and a failing next filter reach the caller
// as errors within seconds, and End passes the first error on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "Media/RenderExport/Filter/plane_post_render_filter.h"
#include "Media/RenderExport/Filter/video_render_filter.h"
#include "RenderModel/plane_render_model.h"
#include "av_toolbox/frame_util.h"
#include "collector_filter.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::CollectorFilter;
using testing_render::ColourPsnr;
using testing_render::PatternRgba;
using testing_render::RgbaOf;
using testing_render::SampleOf;

// Both sides are even, so the half-size chroma planes of the YUV420P output fit exactly.
constexpr int kW = 256, kH = 128;

// The call's result, or the test binary ends: a hang must not stall ctest.
FErrorPtr Within(const std::function<FErrorPtr()>& call, const char* what) {
  // The call runs on its own thread so that this one can stop waiting for it.
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "%s did not return within 20 s\n", what);
    // The future from std::async blocks in its destructor until the call is done, so returning or
    // throwing here would hang as well. _Exit skips destructors and ends the process at once.
    std::_Exit(1);
  }
  return result.get();
}

std::shared_ptr<olmrender::RenderModel> Flat() {
  return std::make_shared<olmrender::PlaneRenderModel>(olmrender::RenderModelType(olmrender::RenderModelType::PLANE));
}

InputUnitPtr InputOf(const cvn::MediaSamplePtr& sample) {
  return std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, nullptr);
}

// Clip index and media time are valid; only the 16-bit grey pixel format sets this sample apart
// from the others, and the tests count on the render stage to refuse it.
cvn::MediaSamplePtr Unloadable(double mediaMs) {
  auto sample = std::make_shared<cvn::MediaSample>(cvn::NewVideoAVFrame(kW, kH, AV_PIX_FMT_GRAY16BE, 32));
  sample->GetMeta()->clipIndex = 0;
  sample->GetMeta()->mediaTimeMs = mediaMs;
  return sample;
}

// Video render filter -> plane post-render filter -> collector.
class RenderRoadTest : public ::testing::Test {
 protected:
  // Makes every stage and filter anew, so a test may call it in a loop. The video stage hands RGBA
  // to the plane stage, which writes YUV420P in BT.601 video range, the form RgbaOf reads back.
  // Without a model only the first stage fails, since the plane stage still gets one.
  void Build(bool withModel = true) {
    stage = std::make_shared<frender::RenderExporter2Render>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, 1, 1);
    auto notifier = std::make_shared<RenderNotifier>();
    notifier->createRenderModel = [withModel](int, RenderModelPtr& out) { out = withModel ? Flat() : nullptr; };
    stage->SetRenderNotifier(notifier);
    plane = std::make_shared<frender::PlanePostRender>(kW, kH, kW, kH, AV_PIX_FMT_YUV420P, 1);
    plane->SetColorInfo(AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG);
    auto planeNotifier = std::make_shared<PlaneRenderNotifier>();
    planeNotifier->clipRenderModelCallback = [](int, RenderModelPtr& out) { out = Flat(); };
    plane->SetPlaneRenderNotifier(planeNotifier);
    collector = std::make_shared<CollectorFilter>();
    planeFilter = std::make_shared<PlanePostRenderFilter>(plane, 1);
    planeFilter->SetNextFilter(collector);
    videoFilter = std::make_shared<VideoRenderFilter>(stage, 1);
    videoFilter->SetNextFilter(planeFilter);
    // Both callbacks simply let the work go on, so an error in these tests comes from the render
    // stages or the collector.
    videoFilter->onUpdateInputUnit_ = [](const InputUnitPtr&) { return true; };
    videoFilter->onFilterCutsceneOutputUnit_ = [](const std::shared_ptr<OutputUnit>&) { return kWekNoError; };
  }
  // One clip of the units; the clip end's result.
  FErrorPtr RunClip(const std::vector<InputUnitPtr>& units) {
    EXPECT_EQ(videoFilter->Start(), kWekNoError);
    EXPECT_EQ(videoFilter->FilterClipStart(0), kWekNoError);
    // The results are dropped on purpose: rendering may fail while units are still being sent, and
    // the clip end has to report that failure too.
    for (const InputUnitPtr& unit : units) videoFilter->Filter(unit);
    return Within([this] { return videoFilter->FilterClipEnd(0); }, "FilterClipEnd");
  }
  // Kept apart from RunClip so that a test can look at the collector between the clip end and the
  // end of the chain.
  FErrorPtr End() {
    return Within([this] { return videoFilter->End(); }, "End");
  }

  std::shared_ptr<frender::RenderExporter2Render> stage;
  std::shared_ptr<frender::PlanePostRender> plane;
  std::shared_ptr<CollectorFilter> collector;
  std::shared_ptr<PlanePostRenderFilter> planeFilter;
  std::shared_ptr<VideoRenderFilter> videoFilter;
};

// Neighbouring pictures differ by 8 pixels, half a checker square, so a swap of two of them shows
// in the comparison. The checker repeats after 32 pixels, so the first and the fifth picture look
// alike and are told apart by their times.
TEST_F(RenderRoadTest, AClipComesOutInOrderWithItsTimesAndPictures) {
  Build();
  std::vector<cv::Mat> pictures;
  std::vector<InputUnitPtr> units;
  for (int i = 0; i < 5; ++i) {
    pictures.push_back(PatternRgba(kW, kH, 8 * i));
    units.push_back(InputOf(SampleOf(pictures.back(), 0, 40.0 * i)));
  }
  ASSERT_EQ(RunClip(units), kWekNoError);
  // The clip end must have reached the collector by the time FilterClipEnd returns, before End is
  // called.
  EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
  ASSERT_EQ(End(), kWekNoError);
  EXPECT_EQ(collector->ends, 1);
  const auto out = collector->Units();
  ASSERT_EQ(out.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const AVFrame& frame = *out[i]->GetSample()->GetFrame();
    EXPECT_EQ(frame.format, AV_PIX_FMT_YUV420P);
    EXPECT_DOUBLE_EQ(out[i]->GetMediaTimeMs(), 40.0 * i);
    // Halved chroma and 8-bit rounding change the colours a little, so the pictures are compared
    // by PSNR and not byte by byte.
    EXPECT_GE(ColourPsnr(RgbaOf(frame), pictures[i]), 30.0);
  }
}

// One input with three repeat heads gives three outputs. The sample's own progress time is 0, so
// 10, 20 and 30 can only come from the list of heads.
TEST_F(RenderRoadTest, RepeatedHeadsRenderOnceFromTheFrameAndAgainWithoutIt) {
  Build();
  InputUnitPtr unit = InputOf(SampleOf(PatternRgba(kW, kH), 0, 0.0));
  for (double ms : {10.0, 20.0, 30.0}) unit->AddRepeatHeadSrcProgressMs(ms);
  ASSERT_EQ(RunClip({unit}), kWekNoError);
  ASSERT_EQ(End(), kWekNoError);
  const auto out = collector->Units();
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i]->GetProgressSrcTimeMs(), 10.0 * (i + 1));
}

struct RoadFailure {
  const char* name;
  bool withModel;
  int failFilterAt;  // the collector's Filter fails past this many units
  // Holds the failure back so that the caller is already inside FilterClipEnd when it happens.
  int failDelayMs;
  int units;
  bool direct;  // the collector follows the video render filter itself
};

// Before: a next filter that failed left FilterClipEnd waiting for the
// clip's flags for ever.
TEST_F(RenderRoadTest, FailuresReachTheCallerAndEndStillEndsTheChain) {
  // With eight units, the failure can come while units are still being sent. With two, the second
  // and last one fails, 300 ms late, so the clip end has to be woken by the error.
  const RoadFailure cases[] = {{"no render model", false, -1, 0, 8, false},
                               {"next filter fails", true, 1, 0, 8, false},
                               {"next filter fails while the clip end waits", true, 1, 300, 2, false},
                               {"next of the render filter fails while its clip end waits", true, 1, 300, 2, true}};
  for (const RoadFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Build(c.withModel);
    collector->failFilterAt = c.failFilterAt;
    collector->failDelayMs = c.failDelayMs;
    // Replaces the link made in Build before anything starts. The plane filter then gets no units,
    // and the wait under test is the one in the video render filter.
    if (c.direct) videoFilter->SetNextFilter(collector);
    std::vector<InputUnitPtr> units;
    for (int i = 0; i < c.units; ++i) units.push_back(InputOf(SampleOf(PatternRgba(kW, kH, i), 0, 40.0 * i)));
    const FErrorPtr clipEnd = RunClip(units);
    ASSERT_NE(clipEnd, kWekNoError);
    // End returns the same error as the clip end, not a new one, and still ends the collector
    // once.
    EXPECT_EQ(End(), clipEnd);
    EXPECT_EQ(collector->ends, 1);
    // The error stays in force after End: a further unit is answered with it as well.
    EXPECT_EQ(videoFilter->Filter(units.front()), clipEnd);
  }
}

class PlanePostRenderFilterTest : public ::testing::Test {
 protected:
  // Drives the plane filter alone, with finished output units in place of a video render stage.
  // The callbacks are set before Start.
  void SetUp() override {
    auto plane = std::make_shared<frender::PlanePostRender>(kW, kH, kW, kH, AV_PIX_FMT_RGBA, 1);
    auto notifier = std::make_shared<PlaneRenderNotifier>();
    notifier->clipRenderModelCallback = [](int, RenderModelPtr& out) { out = Flat(); };
    // The unit at 40 ms renders late, so that its failure comes while the
    // clip end already waits.
    notifier->frameUpdateCallback = [](int, double, double, double, double media) {
      // The time is passed through unchanged from the sample, so comparing the doubles for
      // equality is enough to pick out the one unit.
      if (media == 40.0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    plane->SetPlaneRenderNotifier(notifier);
    collector = std::make_shared<CollectorFilter>();
    // Every test here has a next filter whose End fails. Whether that error or an earlier one
    // comes out shows which of them the filter keeps.
    collector->endError = NewFError(-5, "trailer not written", "com.test.writer");
    filter = std::make_shared<PlanePostRenderFilter>(plane, 1);
    filter->SetNextFilter(collector);
    ASSERT_EQ(filter->Start(), kWekNoError);
    ASSERT_EQ(filter->FilterClipStart(0), kWekNoError);
  }
  // Filter's result is ignored, as the tests read the outcome from the clip end.
  void Send(const cvn::MediaSamplePtr& sample) { filter->Filter(std::make_shared<OutputUnit>(sample, false)); }

  std::shared_ptr<CollectorFilter> collector;
  std::shared_ptr<PlanePostRenderFilter> filter;
};

// Before: the filter waited for a sample that never came.
TEST_F(PlanePostRenderFilterTest, AUnitWithoutRenderedSampleEndsTheClipWithTheError) {
  // The good unit goes first and must still arrive, which is why one unit is expected in the
  // collector despite the error.
  Send(SampleOf(PatternRgba(kW, kH), 0, 0.0));
  Send(Unloadable(40.0));
  const FErrorPtr clipEnd = Within([this] { return filter->FilterClipEnd(0); }, "FilterClipEnd");
  ASSERT_NE(clipEnd, kWekNoError);
  // The domain proves that the error was raised by the plane render stage and not by the
  // collector.
  EXPECT_EQ(clipEnd->domain, frender::PlanePostRender::kDomain);
  EXPECT_EQ(collector->Units().size(), 1u);
  // End keeps the first error and still ends the next filter.
  EXPECT_EQ(Within([this] { return filter->End(); }, "End"), clipEnd);
  EXPECT_EQ(collector->ends, 1);
}

TEST_F(PlanePostRenderFilterTest, EndPassesOnTheNextFiltersError) {
  Send(SampleOf(PatternRgba(kW, kH), 0, 0.0));
  // The clip itself ends without error, so the collector's trailer error is the first one that End
  // meets.
  ASSERT_EQ(Within([this] { return filter->FilterClipEnd(0); }, "FilterClipEnd"), kWekNoError);
  EXPECT_EQ(Within([this] { return filter->End(); }, "End"), collector->endError);
  EXPECT_EQ(collector->Units().size(), 1u);
}

}  // namespace
}  // namespace wek
