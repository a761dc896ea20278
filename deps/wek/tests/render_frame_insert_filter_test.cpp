// The render frame insert filter: runs of slowed-down units are filled with
// interpolated frames; frames of the output size pass as they are; larger ones are cropped by the insets (RGBA and I420 alike); a
// frame smaller than the output never reaches the next filter; the
// per-clip callbacks take units over, drop them or stop the export.
#include <gtest/gtest.h>

#include <cstring>

#include <opencv2/imgproc.hpp>

#include "Media/RenderExport/Filter/render_frame_insert_filter.h"
#include "collector_filter.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::CollectorFilter;
using testing_render::PatternRgba;
using testing_render::PlainFrameMapper;
using testing_render::RgbaOf;
using testing_render::SampleOf;

constexpr int kW = 64, kH = 48, kInset = 8;

class RenderFrameInsertFilterTest : public ::testing::Test {
 protected:
  void Make(int colorType = 0, bool insets = true) {
    filter = std::make_shared<RenderFrameInsertFilter>(false, kW, kH, 1);
    filter->SetNextFiler(collector);
    filter->SetFrameMapper(std::make_shared<PlainFrameMapper>(colorType));
    if (insets) {
      filter->SetEdgeInsets(std::make_shared<EdgeInsets_s2<int>>(EdgeInsets_s2<int>{kInset, kInset, kInset, kInset}));
    }
    ASSERT_EQ(filter->Start(), kWekNoError);
    ASSERT_EQ(filter->FilterClipStart(0), kWekNoError);
  }
  static std::shared_ptr<OutputUnit> Unit(const cv::Mat& rgba, double mediaMs = 0.0) {
    return std::make_shared<OutputUnit>(SampleOf(rgba, 0, mediaMs), false);
  }
  // A YUV420P unit of the picture, through the I420 mapper.
  static std::shared_ptr<OutputUnit> I420Unit(const cv::Mat& rgba) {
    cv::Mat i420;
    cv::cvtColor(rgba, i420, cv::COLOR_RGBA2YUV_I420);
    PlainFrameMapper mapper(1);
    auto sample = std::make_shared<cvn::MediaSample>(mapper.MapCVMat2AVFrame(i420));
    sample->GetMeta()->clipIndex = 0;
    return std::make_shared<OutputUnit>(sample, false);
  }

  std::shared_ptr<CollectorFilter> collector = std::make_shared<CollectorFilter>();
  std::shared_ptr<RenderFrameInsertFilter> filter;
};

TEST_F(RenderFrameInsertFilterTest, AFrameOfTheOutputSizePassesUntouched) {
  Make();
  const auto unit = Unit(PatternRgba(kW, kH));
  const std::shared_ptr<AVFrame> frame = unit->GetSample()->GetFrame();
  ASSERT_EQ(filter->Filter(unit), kWekNoError);
  ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
  ASSERT_EQ(collector->Units().size(), 1u);
  EXPECT_EQ(collector->Units()[0]->GetSample()->GetFrame(), frame);
  EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
}

TEST_F(RenderFrameInsertFilterTest, ALargerFrameIsCroppedByTheInsetsInBothLayouts) {
  const cv::Mat big = PatternRgba(kW + 2 * kInset, kH + 2 * kInset);
  const cv::Mat expected = big(cv::Rect(kInset, kInset, kW, kH)).clone();
  for (int colorType : {0, 1}) {
    SCOPED_TRACE(colorType);
    collector = std::make_shared<CollectorFilter>();
    Make(colorType);
    ASSERT_EQ(filter->Filter(colorType == 0 ? Unit(big) : I420Unit(big)), kWekNoError);
    ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
    ASSERT_EQ(collector->Units().size(), 1u);
    const AVFrame& frame = *collector->Units()[0]->GetSample()->GetFrame();
    ASSERT_EQ(frame.width, kW);
    ASSERT_EQ(frame.height, kH);
    if (colorType == 0) {
      EXPECT_EQ(cv::norm(RgbaOf(frame), expected, cv::NORM_INF), 0.0);
    } else {
      cv::Mat i420;
      cv::cvtColor(expected, i420, cv::COLOR_RGBA2YUV_I420);
      cv::Mat planes = PlainFrameMapper(1).MapAVFrame2CVMat(collector->Units()[0]->GetSample()->GetFrame());
      // The luma crop is exact; chroma is subsampled before the crop.
      EXPECT_EQ(cv::norm(planes.rowRange(0, kH), i420.rowRange(0, kH), cv::NORM_INF), 0.0);
      EXPECT_LE(cv::norm(planes, i420, cv::NORM_INF), 2.0);
    }
  }
}

struct SizeCase {
  const char* name;
  int width, height;
  bool insets;
};

// Before: logged and passed on, so the encoder got a frame of the wrong
// size.
TEST_F(RenderFrameInsertFilterTest, AFrameSmallerThanTheOutputNeverReachesTheNextFilter) {
  const SizeCase cases[] = {{"narrower", kW - 2, kH, true},
                            {"lower", kW, kH - 2, true},
                            {"wider only: the crop leaves it too low", kW + 2 * kInset, kH, true}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    collector = std::make_shared<CollectorFilter>();
    Make(0, c.insets);
    ASSERT_EQ(filter->Filter(Unit(PatternRgba(c.width, c.height))), kWekNoError);
    const FErrorPtr error = filter->FilterClipEnd(0);
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(error->domain, RenderFrameInsertFilter::kDomain);
    EXPECT_TRUE(collector->Units().empty());
    EXPECT_EQ(filter->Filter(Unit(PatternRgba(kW, kH))), error);
    EXPECT_EQ(filter->End(), error);
    EXPECT_EQ(collector->ends, 1);
  }
}

TEST_F(RenderFrameInsertFilterTest, TheFrameLimitStopsTheExportAndTheClipEndStillPassesOn) {
  Make();
  int calls = 0;
  filter->frameLimit_ = [&calls] { return ++calls > 4; };
  for (int i = 0; i < 7; ++i) ASSERT_EQ(filter->Filter(Unit(PatternRgba(kW, kH), 40.0 * (i + 1))), kWekNoError);
  ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
  EXPECT_EQ(collector->Units().size(), 4u);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
}

struct HookCase {
  const char* name;
  bool rendered, interrupt, drop;
  size_t passed;     // of three units
  int callbackCalls;
};

TEST_F(RenderFrameInsertFilterTest, TransitionCallbacksTakeOverDropOrInterrupt) {
  const HookCase cases[] = {{"nothing to do: asked once", false, false, false, 3, 1},
                            {"rendered by the transition", true, false, false, 0, 3},
                            {"dropped", false, false, true, 0, 3},
                            {"interrupted", false, true, false, 0, 1}};
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.name);
    collector = std::make_shared<CollectorFilter>();
    Make();
    int calls = 0;
    filter->prevCutsceneRender_ = [&](const cvn::MediaSamplePtr&, bool& rendered, bool& interrupt, bool& drop) {
      ++calls;
      rendered = c.rendered;
      interrupt = c.interrupt;
      drop = c.drop;
      return kWekNoError;
    };
    for (int i = 0; i < 3; ++i) ASSERT_EQ(filter->Filter(Unit(PatternRgba(kW, kH), 40.0 * (i + 1))), kWekNoError);
    ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
    EXPECT_EQ(collector->Units().size(), c.passed);
    EXPECT_EQ(calls, c.callbackCalls);
  }
}

TEST_F(RenderFrameInsertFilterTest, ACallbackErrorIsTheClipsError) {
  Make();
  const FErrorPtr own = NewFError(-1, "cut-scene cache full", "com.test.cutscene");
  filter->cutsceneRender_ = [&](const cvn::MediaSamplePtr&, bool&, bool&, bool&) { return own; };
  ASSERT_EQ(filter->Filter(Unit(PatternRgba(kW, kH))), kWekNoError);
  EXPECT_EQ(filter->FilterClipEnd(0), own);
}

// A textured scene seen through the output, moved `dx` pixels right.
cv::Mat Scene(int dx) {
  static const cv::Mat texture = [] {
    cv::Mat noise(kH + 16, kW + 64, CV_8UC3);
    cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(), 2.0);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat rgba;
    cv::cvtColor(noise, rgba, cv::COLOR_RGB2RGBA);
    return rgba;
  }();
  return texture(cv::Rect(32 - dx, 8, kW, kH)).clone();
}

// Rendered units of a slowed-down run: `count` > 0 asks for frames after it.
std::shared_ptr<OutputUnit> RunUnit(int dx, double mediaMs, int count) {
  auto unit = std::make_shared<OutputUnit>(SampleOf(Scene(dx), 0, mediaMs), false);
  if (count > 0) {
    auto insert = std::make_shared<InsertInfo>();
    insert->frameInsertNum = count;
    unit->SetInsertInfo(insert);
  }
  return unit;
}

double InnerPsnr(const cv::Mat& a, const cv::Mat& b) {
  const cv::Rect inner(12, 8, kW - 24, kH - 16);
  return testing_render::ColourPsnr(a(inner), b(inner));
}

// Each unit with a count opens or continues a run; the run gives back its
// first unit, the frames between it and the next, and the unit without a
// count closes it. Frames and times lie at k / n of the way.
TEST_F(RenderFrameInsertFilterTest, RunsAreFilledWithInterpolatedFrames) {
  struct Step {
    int dx;
    double mediaMs;
    int count;
  };
  struct Case {
    const char* name;
    std::vector<Step> units;
    std::vector<double> media;  // of the units passed on, in order
    std::vector<double> shift;  // their content, in pixels of motion
  };
  const Case cases[] = {
      {"three then none", {{0, 0, 3}, {6, 100, -1}}, {0, 100.0 / 3, 200.0 / 3, 100}, {0, 2, 4, 6}},
      // The last pair of a run keeps the interval of the pair before.
      {"three, two, none", {{0, 0, 3}, {6, 90, 2}, {10, 150, -1}},
       {0, 30, 60, 90, 135, 150}, {0, 2, 4, 6, 8, 10}},
      {"clip end after three and two", {{0, 0, 3}, {6, 90, 2}}, {0, 30, 60, 90, 135}, {0, 2, 4, 6, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    collector = std::make_shared<CollectorFilter>();
    Make(0, false);
    for (const Step& step : c.units) ASSERT_EQ(filter->Filter(RunUnit(step.dx, step.mediaMs, step.count)), kWekNoError);
    ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
    EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
    const auto units = collector->Units();
    ASSERT_EQ(units.size(), c.media.size());
    for (size_t i = 0; i < units.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(units[i]->GetMediaTimeMs(), c.media[i], 1e-6);
      const cv::Mat shown = RgbaOf(*units[i]->GetSample()->GetFrame());
      EXPECT_GE(InnerPsnr(shown, Scene(static_cast<int>(c.shift[i]))), 30.0);
    }
  }
}

// A panorama turned `dx` pixels of longitude: columns wrap around.
cv::Mat Panorama(int dx) {
  static const cv::Mat texture = [] {
    cv::Mat noise(128, 256, CV_8UC3), wide;
    cv::RNG(9).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::copyMakeBorder(noise, wide, 0, 0, 16, 16, cv::BORDER_WRAP);
    cv::GaussianBlur(wide, wide, cv::Size(), 2.0);
    cv::normalize(wide, wide, 0, 255, cv::NORM_MINMAX);
    cv::Mat rgba;
    cv::cvtColor(wide.colRange(16, 272), rgba, cv::COLOR_RGB2RGBA);
    return rgba;
  }();
  if (dx == 0) return texture.clone();
  cv::Mat turned;
  cv::hconcat(texture.colRange(256 - dx, 256), texture.colRange(0, 256 - dx), turned);
  return turned;
}

// A panoramic run: the in-between panoramas of a pair are made at once and
// handed out in order, turned across the seam as the scene is.
TEST(RenderFrameInsertFilterPano, APairsPanoramasComeInOrder) {
  auto collector = std::make_shared<CollectorFilter>();
  auto filter = std::make_shared<RenderFrameInsertFilter>(true, 256, 128, 1);
  filter->SetNextFiler(collector);
  filter->SetFrameMapper(std::make_shared<PlainFrameMapper>(0));
  ASSERT_EQ(filter->Start(), kWekNoError);
  ASSERT_EQ(filter->FilterClipStart(0), kWekNoError);
  auto first = std::make_shared<OutputUnit>(SampleOf(Panorama(0), 0, 0), false);
  auto insert = std::make_shared<InsertInfo>();
  insert->frameInsertNum = 4;
  first->SetInsertInfo(insert);
  ASSERT_EQ(filter->Filter(first), kWekNoError);
  ASSERT_EQ(filter->Filter(std::make_shared<OutputUnit>(SampleOf(Panorama(8), 0, 100), false)), kWekNoError);
  ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
  const auto units = collector->Units();
  ASSERT_EQ(units.size(), 5u);
  const cv::Range middle(32, 96);  // the rows the pole views leave alone
  for (size_t k = 0; k < units.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(units[k]->GetMediaTimeMs(), 25.0 * k, 1e-6);
    const cv::Mat shown = RgbaOf(*units[k]->GetSample()->GetFrame());
    EXPECT_GE(testing_render::ColourPsnr(shown.rowRange(middle), Panorama(static_cast<int>(2 * k)).rowRange(middle)),
              30.0);
  }
}

// Frames the interpolator cannot take end the export with a message: a
// mapper colour type it has no image type for, a pair of two sizes.
TEST_F(RenderFrameInsertFilterTest, PairsThatCannotBeInterpolatedAreErrors) {
  Make(0, false);
  filter->SetFrameMapper(std::make_shared<PlainFrameMapper>(2));
  ASSERT_EQ(filter->Filter(RunUnit(0, 0, 3)), kWekNoError);
  // The run's first unit fails already; this one may meet its error.
  filter->Filter(RunUnit(12, 100, -1));
  const FErrorPtr colour = filter->FilterClipEnd(0);
  ASSERT_NE(colour, kWekNoError);
  EXPECT_NE(colour->desc.find("colour type 2"), std::string::npos);
  EXPECT_TRUE(collector->Units().empty());

  // Every pair is handed to the interpolator, also one whose count gives
  // back only its first unit.
  for (const int count : {3, 1}) {
    SCOPED_TRACE(count);
    collector = std::make_shared<CollectorFilter>();
    Make(0, false);
    auto wider = std::make_shared<OutputUnit>(SampleOf(PatternRgba(kW + 16, kH), 0, 100), false);
    ASSERT_EQ(filter->Filter(RunUnit(0, 0, count)), kWekNoError);
    ASSERT_EQ(filter->Filter(wider), kWekNoError);
    const FErrorPtr size = filter->FilterClipEnd(0);
    ASSERT_NE(size, kWekNoError);
    EXPECT_NE(size->desc.find(" render frame insert cols mismatch 64 != 80 meta1  meta time clip "),
              std::string::npos);
    EXPECT_NE(filter->Filter(RunUnit(0, 200, -1)), kWekNoError);
  }
}

// Reads frames but cannot write an interpolated one back.
class OneWayFrameMapper : public PlainFrameMapper {
 public:
  OneWayFrameMapper() : PlainFrameMapper(0) {}
  std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat&) override { return nullptr; }
};

TEST_F(RenderFrameInsertFilterTest, ARunThatCannotGiveItsFramesStillEndsTheClip) {
  Make(0, false);
  filter->SetFrameMapper(std::make_shared<OneWayFrameMapper>());
  ASSERT_EQ(filter->Filter(RunUnit(0, 0, 3)), kWekNoError);
  filter->Filter(RunUnit(12, 100, -1));
  const FErrorPtr error = filter->FilterClipEnd(0);
  ASSERT_NE(error, kWekNoError);
  EXPECT_NE(error->desc.find("cannot be mapped back"), std::string::npos);
  EXPECT_EQ(collector->Units().size(), 1u);
  EXPECT_EQ(collector->clipEnds, std::vector<int>{0});
}

TEST_F(RenderFrameInsertFilterTest, CutsceneUnitsAreDroppedAndEndPassesOnTheNextFiltersError) {
  collector->endError = NewFError(-5, "trailer not written", "com.test.writer");
  Make();
  ASSERT_EQ(filter->Filter(std::make_shared<OutputUnit>(SampleOf(PatternRgba(kW, kH)), true)), kWekNoError);
  ASSERT_EQ(filter->FilterClipEnd(0), kWekNoError);
  EXPECT_TRUE(collector->Units().empty());
  EXPECT_EQ(filter->End(), collector->endError);
}

TEST(I420PlanesTest, SplitAndMergeAreInverse) {
  cv::Mat i420(48 * 3 / 2, 64, CV_8UC1);
  cv::randu(i420, 0, 256);
  cv::Mat y, u, v;
  RenderFrameInsertFilter::SplitI420(i420, y, u, v);
  EXPECT_EQ(y.size(), cv::Size(64, 48));
  EXPECT_EQ(u.size(), cv::Size(32, 24));
  EXPECT_EQ(cv::norm(RenderFrameInsertFilter::MergeI420(y, u, v), i420, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace wek
