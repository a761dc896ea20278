// The original frame insert filter over the frame insert: repeat stretches
// become copies with advancing times, freeze stretches are filled with
// interpolated frames, runs open at a clip's end give their repetitions.
#include "Media/RenderExport/Filter/original_frame_insert_filter.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "input_collector_filter.h"
#include "llog/testing/log_capture.h"
#include "render_fixtures.h"

namespace wek {
namespace {

using testing_render::InputCollector;

// A unit at source time srcMs (progress the same) and media time mediaMs,
// over a frame of its own.
std::shared_ptr<InputUnit> UnitAt(double srcMs, double mediaMs, int repeat = -1, int freeze = -1, int lenses = 1) {
  std::vector<cvn::MediaSamplePtr> samples;
  for (int i = 0; i < lenses; ++i) {
    std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
    samples.push_back(std::make_shared<cvn::MediaSample>(frame));
  }
  cvn::MediaSampleMeta& meta = *samples.front()->GetMeta();
  meta.clipIndex = 0;
  meta.srcTimeMs = srcMs;
  meta.progressSrcTimeMs = srcMs;
  meta.mediaTimeMs = mediaMs;
  auto unit = std::make_shared<InputUnit>(std::move(samples), nullptr);
  unit->clipMediaMs = mediaMs;
  if (repeat > 0 || freeze > 0) {
    auto info = std::make_shared<InsertInfo>();
    info->repeatNum = repeat;
    info->freezeNum = freeze;
    unit->SetInsertInfo(info);
  }
  return unit;
}

struct Chain {
  Chain() : filter(1), next(std::make_shared<InputCollector>()) {
    filter.SetNextFilter(next);
    EXPECT_EQ(filter.Start(), kWekNoError);
    EXPECT_EQ(filter.FilterClipStart(0), kWekNoError);
  }
  void Push(const std::vector<std::shared_ptr<InputUnit>>& units) {
    for (const auto& unit : units) ASSERT_EQ(filter.Filter(unit), kWekNoError);
    filter.WaitDispatchEmpty();
  }
  struct Out {
    double src, progress, media, repeat;
    AVFrame* frame;
  };
  std::vector<Out> Outs() {
    std::vector<Out> outs;
    for (const auto& u : next->units) {
      const cvn::MediaSampleMeta& m = *u->GetSampleMeta();
      outs.push_back({m.srcTimeMs, m.progressSrcTimeMs, m.mediaTimeMs, m.auxTime0, u->GetFrame(0).get()});
    }
    return outs;
  }
  OriginalFrameInsertFilter filter;
  std::shared_ptr<InputCollector> next;
};

void ExpectOuts(const std::vector<Chain::Out>& got, const std::vector<Chain::Out>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(got[i].src, expected[i].src, 1e-9);
    EXPECT_NEAR(got[i].progress, expected[i].progress, 1e-9);
    EXPECT_NEAR(got[i].media, expected[i].media, 1e-9);
    EXPECT_NEAR(got[i].repeat, expected[i].repeat, 1e-9);
    EXPECT_EQ(got[i].frame, expected[i].frame);
  }
}

TEST(OriginalFrameInsertFilter, UnmarkedUnitsPassAndDiscardsAreDropped) {
  Chain chain;
  auto dropped = UnitAt(40, 40);
  dropped->discard = true;
  auto a = UnitAt(0, 0), b = UnitAt(80, 80);
  chain.Push({a, dropped, b});
  ASSERT_EQ(chain.next->units.size(), 2u);
  EXPECT_EQ(chain.next->units[0], a);
  EXPECT_EQ(chain.next->units[1], b);
}

TEST(OriginalFrameInsertFilter, RepeatPairGivesCopiesOfTheFirstUnitThenTheNext) {
  Chain chain;
  auto a = UnitAt(100, 0, 3), b = UnitAt(130, 120);
  a->renderOut = true;
  a->preFrameInsert = true;
  chain.Push({a});
  EXPECT_TRUE(chain.next->units.empty());  // a pair is needed first
  chain.Push({b});
  AVFrame* fa = a->GetFrame(0).get();
  // source time kept, progress by thirds of 30 ms, media by thirds of 120 ms
  ExpectOuts(chain.Outs(), {{100, 100, 0, 0, fa}, {100, 110, 40, 40, fa}, {100, 120, 80, 80, fa},
                            {130, 130, 120, -1, b->GetFrame(0).get()}});
  EXPECT_EQ(chain.next->units.back(), b);
  EXPECT_NE(chain.next->units[0], a);  // a copy over the same frame
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(chain.next->units[i]->renderOut);
    EXPECT_TRUE(chain.next->units[i]->preFrameInsert);
  }
}

TEST(OriginalFrameInsertFilter, RunOpenAtClipEndGivesTheLastUnitAndItsRepetitions) {
  Chain chain;
  auto a1 = UnitAt(0, 0, 2), a2 = UnitAt(40, 80, 2);
  chain.Push({a1, a2});
  ASSERT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);
  AVFrame* f1 = a1->GetFrame(0).get();
  AVFrame* f2 = a2->GetFrame(0).get();
  ExpectOuts(chain.Outs(), {{0, 0, 0, 0, f1}, {0, 20, 40, 40, f1}, {40, 40, 80, 0, f2}, {40, 60, 120, 20, f2}});
  EXPECT_EQ(chain.next->clipEnds, std::vector<int>{0});
}

TEST(OriginalFrameInsertFilter, SingleMarkedUnitAtClipEndComesOnce) {
  Chain chain;
  auto a = UnitAt(0, 0, 4);
  chain.Push({a});
  ASSERT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);
  ASSERT_EQ(chain.next->units.size(), 1u);
  EXPECT_EQ(chain.next->units[0], a);
}

// With the output frame duration known, a run of one unit at the clip's
// end fills its count: copies one frame apart at the unit's source time,
// whose media times the render side takes as they are.
TEST(OriginalFrameInsertFilter, SingleMarkedUnitAtClipEndFillsItsCountOneFrameApart) {
  Chain chain;
  chain.filter.SetOutputFrameDurationMs(25.0);
  auto a = UnitAt(40, 100, 4);
  chain.Push({a});
  ASSERT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);
  ASSERT_EQ(chain.next->units.size(), 4u);
  EXPECT_EQ(chain.next->units[0], a);
  AVFrame* f = a->GetFrame(0).get();
  // the unit itself comes first, untouched
  ExpectOuts(chain.Outs(), {{40, 40, 100, -1, f}, {40, 40, 125, 25, f}, {40, 40, 150, 50, f}, {40, 40, 175, 75, f}});
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(chain.next->units[i]->presetMediaTimeMs, 100.0 + 25.0 * i);
    EXPECT_DOUBLE_EQ(chain.next->units[i]->clipMediaMs, 100.0 + 25.0 * i);
  }
}

TEST(OriginalFrameInsertFilter, ProgressLimitStopsTheRepetitions) {
  Chain chain;
  chain.filter.progressLimit_ = [](double progressMs) { return progressMs > 50.0; };
  chain.Push({UnitAt(0, 0, 4), UnitAt(40, 160, 4)});
  ASSERT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);
  // the pair gives 4; the repetitions of the second unit at 40, 50 pass, 60 stops
  const auto outs = chain.Outs();
  ASSERT_EQ(outs.size(), 6u);
  EXPECT_NEAR(outs.back().progress, 50.0, 1e-9);
  EXPECT_EQ(chain.next->clipEnds, std::vector<int>{0});
}

// A textured picture moved `dx` pixels right, as a decoded RGBA frame.
cv::Mat Picture(int dx) {
  static const cv::Mat texture = [] {
    cv::Mat noise(64, 160, CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(), 2.0);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat rgba;
    cv::cvtColor(noise, rgba, cv::COLOR_RGB2RGBA);
    return rgba;
  }();
  return texture(cv::Rect(48 - dx, 8, 64, 48)).clone();
}

std::shared_ptr<InputUnit> PictureUnit(int dx, double srcMs, double mediaMs, int freeze = -1, int lenses = 1) {
  std::vector<cvn::MediaSamplePtr> samples;
  for (int i = 0; i < lenses; ++i) samples.push_back(testing_render::SampleOf(Picture(dx + 20 * i), 0, mediaMs));
  samples.front()->GetMeta()->srcTimeMs = srcMs;
  samples.front()->GetMeta()->progressSrcTimeMs = srcMs;
  auto unit = std::make_shared<InputUnit>(std::move(samples), nullptr);
  unit->clipMediaMs = mediaMs;
  if (freeze > 0) {
    auto info = std::make_shared<InsertInfo>();
    info->freezeNum = freeze;
    unit->SetInsertInfo(info);
  }
  return unit;
}

double InnerPsnr(const std::shared_ptr<AVFrame>& frame, const cv::Mat& truth) {
  const cv::Rect inner(12, 8, 40, 32);
  return testing_render::ColourPsnr(testing_render::RgbaOf(*frame)(inner), truth(inner));
}

// A freeze stretch is filled with frames interpolated between its units,
// both lenses of a dual-lens recording alike, at source, progress and media
// times that advance by thirds. Only the copy of the first unit carries its
// overlay flag and transition mark; the interpolated frames are new units.
TEST(OriginalFrameInsertFilter, FreezeStretchIsFilledWithInterpolatedFrames) {
  for (int lenses : {1, 2}) {
    SCOPED_TRACE(lenses);
    Chain chain;
    chain.filter.SetFrameMapper(std::make_shared<testing_render::PlainFrameMapper>(0));
    auto a = PictureUnit(0, 0, 0, 3, lenses), b = PictureUnit(6, 30, 120, -1, lenses);
    a->renderOut = true;
    a->preFrameInsert = true;
    chain.Push({a, b});
    const auto outs = chain.Outs();
    ASSERT_EQ(outs.size(), 4u);
    const double src[] = {0, 10, 20, 30}, media[] = {0, 40, 80, 120};
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(outs[i].src, src[i], 1e-9);
      EXPECT_NEAR(outs[i].progress, src[i], 1e-9);
      EXPECT_NEAR(outs[i].media, media[i], 1e-9);
      const auto& unit = chain.next->units[i];
      ASSERT_EQ(unit->GetSamples().size(), static_cast<size_t>(lenses));
      for (int lens = 0; lens < lenses; ++lens)
        EXPECT_GE(InnerPsnr(unit->GetFrame(lens), Picture(static_cast<int>(2 * i) + 20 * lens)), 30.0) << lens;
      if (i < 3) {
        EXPECT_EQ(unit->renderOut, i == 0);
        EXPECT_EQ(unit->preFrameInsert, i == 0);
        EXPECT_NEAR(unit->clipMediaMs, media[i], 1e-9);
      }
    }
    EXPECT_EQ(chain.next->units.back(), b);
  }
}

// Pairs the interpolator cannot take end the export with a message, and a
// freeze count of 1 asks for no new frame.
TEST(OriginalFrameInsertFilter, FreezePairsThatCannotBeInterpolatedAreErrors) {
  Chain chain;
  chain.filter.SetFrameMapper(std::make_shared<testing_render::PlainFrameMapper>(0));
  auto wide = std::make_shared<InputUnit>(
      std::vector<cvn::MediaSamplePtr>{testing_render::SampleOf(testing_render::PatternRgba(80, 48), 0, 120)}, nullptr);
  chain.Push({PictureUnit(0, 0, 0, 3), wide});
  EXPECT_TRUE(chain.next->units.empty());
  const FErrorPtr size = chain.filter.Filter(UnitAt(80, 160));
  ASSERT_NE(size, kWekNoError);
  EXPECT_EQ(size->domain, AlgoFrameInsert::kDomain);
  EXPECT_NE(size->desc.find("64x48 and 80x48"), std::string::npos);

  Chain colour;
  colour.filter.SetFrameMapper(std::make_shared<testing_render::PlainFrameMapper>(5));
  // The run's first unit fails already; the second may meet its error.
  ASSERT_EQ(colour.filter.Filter(PictureUnit(0, 0, 0, 3)), kWekNoError);
  colour.filter.Filter(PictureUnit(6, 30, 120));
  const FErrorPtr type = colour.filter.FilterClipEnd(0);
  ASSERT_NE(type, kWekNoError);
  EXPECT_NE(type->desc.find("colour type 5"), std::string::npos);

  Chain one;
  one.filter.SetFrameMapper(std::make_shared<testing_render::PlainFrameMapper>(0));
  auto a = PictureUnit(0, 0, 0, 1), b = PictureUnit(6, 40, 40);
  one.Push({a, b});
  ASSERT_EQ(one.next->units.size(), 2u);
  EXPECT_EQ(one.next->units[1], b);
}

// Reads frames but cannot write an interpolated one back.
class OneWayFrameMapper : public testing_render::PlainFrameMapper {
 public:
  OneWayFrameMapper() : PlainFrameMapper(0) {}
  std::shared_ptr<AVFrame> MapCVMat2AVFrame(const cv::Mat&) override { return nullptr; }
};

TEST(OriginalFrameInsertFilter, ARunThatCannotGiveItsFramesStillEndsTheClip) {
  Chain chain;
  chain.filter.SetFrameMapper(std::make_shared<OneWayFrameMapper>());
  ASSERT_EQ(chain.filter.Filter(PictureUnit(0, 0, 0, 3)), kWekNoError);
  chain.filter.Filter(PictureUnit(6, 30, 120));
  const FErrorPtr error = chain.filter.FilterClipEnd(0);
  ASSERT_NE(error, kWekNoError);
  EXPECT_NE(error->desc.find("cannot be mapped back"), std::string::npos);
  EXPECT_EQ(chain.next->units.size(), 1u);
  EXPECT_EQ(chain.next->clipEnds, std::vector<int>{0});
}

TEST(OriginalFrameInsertFilter, DirectRenderUnitAbandonsTheRun) {
  Chain chain;
  auto tail = UnitAt(40, 40);
  tail->repeatTail = true;
  chain.Push({UnitAt(0, 0, 3), tail, UnitAt(80, 80)});
  ASSERT_EQ(chain.next->units.size(), 2u);
  EXPECT_EQ(chain.next->units[0], tail);
}

TEST(OriginalFrameInsertFilter, DualLensCopiesKeepBothLenses) {
  Chain chain;
  auto a = UnitAt(0, 0, 2, -1, 2), b = UnitAt(40, 80, -1, -1, 2);
  chain.Push({a, b});
  ASSERT_EQ(chain.next->units.size(), 3u);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(chain.next->units[i]->GetSamples().size(), 2u);
    EXPECT_EQ(chain.next->units[i]->GetFrame(1), a->GetFrame(1));
  }
}

TEST(OriginalFrameInsertFilter, NextFilterErrorAndCancelStopForwarding) {
  Chain failing;
  failing.next->failAt = 1;
  failing.Push({UnitAt(0, 0, 3), UnitAt(40, 120)});
  EXPECT_EQ(failing.next->units.size(), 2u);  // the failing copy ends the pair
  EXPECT_NE(failing.filter.Filter(UnitAt(80, 160)), kWekNoError);

  Chain cancelled;
  cancelled.filter.FilterCancel();
  EXPECT_EQ(cancelled.next->cancels, 1);
  cancelled.Push({UnitAt(0, 0), UnitAt(40, 40)});
  EXPECT_TRUE(cancelled.next->units.empty());
  EXPECT_EQ(cancelled.filter.End(), kWekNoError);
  EXPECT_EQ(cancelled.next->ends, 1);
}

// A stage behind that fails at a clip's end or at the end: its error is the
// answer of that call, so an export never finishes over it.
TEST(OriginalFrameInsertFilter, FailuresBehindAtClipEndAndEndAreTheAnswer) {
  for (bool atClipEnd : {true, false}) {
    SCOPED_TRACE(atClipEnd ? "clip end" : "end");
    Chain chain;
    chain.next->failClipEnd = atClipEnd;
    chain.next->failEnd = !atClipEnd;
    chain.Push({UnitAt(0, 0, 2)});
    const FErrorPtr clipEnd = chain.filter.FilterClipEnd(0);
    const FErrorPtr end = chain.filter.End();
    ASSERT_NE(end, kWekNoError);
    EXPECT_EQ(end->desc, atClipEnd ? "clip end" : "end");
    EXPECT_EQ(clipEnd != kWekNoError, atClipEnd);
  }
}

// Frames the interpolator cannot take are errors at the pair, before any
// frame is asked for.
TEST(AlgoFrameInsert, RefusesFramesItCannotInterpolate) {
  const cv::Mat rgba(48, 64, CV_8UC4, cv::Scalar::all(90)), i420(72, 64, CV_8UC1, cv::Scalar::all(90));
  struct Case {
    const char* name;
    int colorType;
    cv::Mat first, second;
    const char* line;  // the logged condition and counts, when the sizes differ
  } cases[] = {
      {"empty", 0, cv::Mat(), cv::Mat(), nullptr},
      {"one empty", 0, rgba, cv::Mat(), nullptr},
      {"columns", 0, rgba, rgba.colRange(0, 32), "image1.cols == image2.cols cols mismatch 64 != 32"},
      {"rows", 0, rgba, rgba.rowRange(0, 40), "image1.rows == image2.rows rows mismatch 48 != 40"},
      {"I420 rows", 1, i420.rowRange(0, 71), i420.rowRange(0, 71), nullptr},
      {"I420 width", 1, i420.colRange(0, 63), i420.colRange(0, 63), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlgoFrameInsert algo;
    ASSERT_EQ(algo.SetImageType(c.colorType), kWekNoError);
    llog::testing::LogCapture log;
    const FErrorPtr error = algo.SetFrame(c.first, c.second);
    ASSERT_NE(error, kWekNoError);
    EXPECT_EQ(error->domain, AlgoFrameInsert::kDomain);
    if (c.line != nullptr) EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    cv::Mat out;
    algo.GetInterpFrame(0, 1, out);
    EXPECT_TRUE(out.empty());
  }
}

}  // namespace
}  // namespace wek
