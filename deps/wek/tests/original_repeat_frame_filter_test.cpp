#include "Media/RenderExport/Filter/original_repeat_frame_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "input_collector_filter.h"

namespace wek {
namespace {

using testing_render::InputCollector;

// A unit of clip 0 at clip time ms (source, progress, media and clip times).
std::shared_ptr<InputUnit> UnitAt(double ms) {
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  sample->GetMeta()->srcTimeMs = ms;
  sample->GetMeta()->progressSrcTimeMs = ms;
  sample->GetMeta()->mediaTimeMs = ms;
  auto unit = std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, nullptr);
  unit->clipMediaMs = ms;
  return unit;
}

std::shared_ptr<InputUnit> FrameInsertUnit(double ms, int inserts) {
  auto unit = UnitAt(ms);
  auto info = std::make_shared<InsertInfo>();
  info->frameInsertNum = inserts;
  unit->SetInsertInfo(info);
  unit->renderOut = true;
  unit->preFrameInsert = true;
  return unit;
}

std::shared_ptr<InputUnit> BlurUnit(double ms, int index, int total, bool target) {
  auto unit = UnitAt(ms);
  auto blur = std::make_shared<MotionBlur>();
  blur->motionblurIndex = index;
  blur->discardTotal = total;
  blur->isTarget = target;
  unit->SetMotionBlur(blur);
  return unit;
}

struct Chain {
  Chain(double fps, int interval) : filter(fps, 1), next(std::make_shared<InputCollector>()) {
    filter.SetNextFilter(next);
    filter.SetFrameInterval(interval);
    EXPECT_EQ(filter.Start(), kWekNoError);
    EXPECT_EQ(filter.FilterClipStart(0), kWekNoError);
  }
  void Push(const std::vector<std::shared_ptr<InputUnit>>& units) {
    for (const auto& unit : units) ASSERT_EQ(filter.Filter(unit), kWekNoError);
    filter.WaitDispatchEmpty();
  }
  OriginalRepeatFrameFilter filter;
  std::shared_ptr<InputCollector> next;
};

// Raising sourceFps to 30 by repetition: the exporter gives the clip the
// interval sourceFps / (30 - sourceFps) (4 for 24, 5 for 25). One second of
// source becomes 30 slots k at k/30 s: every interval units fill
// interval + 1 slots, so slot k shows the source frame
// k - floor((k + 1) / (interval + 1)), and no frame is shown more than one
// output frame away from its own time.
struct RateCase {
  double sourceFps;
  int interval;
};

class RepeatToThirty : public ::testing::TestWithParam<RateCase> {};

TEST_P(RepeatToThirty, OneSecondFillsThirtySlotsInSourceOrder) {
  const RateCase c = GetParam();
  Chain chain(30.0, c.interval);
  const int sourceFrames = static_cast<int>(c.sourceFps);
  std::vector<std::shared_ptr<InputUnit>> units;
  for (int i = 0; i < sourceFrames; ++i) units.push_back(UnitAt(i * 1000.0 / c.sourceFps));
  chain.Push(units);
  EXPECT_EQ(chain.filter.GetRenderFrameCnt() % c.interval, 0);
  ASSERT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);

  const auto& out = chain.next->units;
  ASSERT_EQ(out.size(), 30u);
  for (int k = 0; k < 30; ++k) {
    SCOPED_TRACE(k);
    const int shown = k - (k + 1) / (c.interval + 1);
    const double slotMs = k * 1000.0 / 30.0;
    EXPECT_NEAR(out[k]->repeatClipMediaMs, slotMs, 1e-6);
    EXPECT_NEAR(out[k]->GetSrcTimeMs(), shown * 1000.0 / c.sourceFps, 1e-9);
    EXPECT_LT(std::abs(slotMs - out[k]->GetSrcTimeMs()), 1000.0 / 30.0);
    // A repeated slot is a new unit over the same frame and times.
    if (k > 0 && out[k]->GetSrcTimeMs() == out[k - 1]->GetSrcTimeMs()) EXPECT_NE(out[k], out[k - 1]);
  }
  EXPECT_EQ(chain.filter.GetFrameCnt(), 0);  // clip end resets
  EXPECT_FALSE(chain.filter.IsRepeating());
}

INSTANTIATE_TEST_SUITE_P(Rates, RepeatToThirty, ::testing::Values(RateCase{24.0, 4}, RateCase{25.0, 5}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.sourceFps)); });

TEST(OriginalRepeatFrameFilter, SlotTimesFollowTheOutputRational) {
  struct Row {
    double fps;
    int64_t slot;
    double ms;
  };
  for (const Row& row : {Row{29.97, 1, 33.366667}, Row{29.97, 3, 100.1}, Row{25.0, 1, 40.0}, Row{30.0, 3, 100.0},
                         Row{23.976, 1, 41.708333}}) {
    OriginalRepeatFrameFilter filter(row.fps, 1);
    EXPECT_NEAR(filter.SlotMs(row.slot), row.ms, 1e-6) << row.fps << " slot " << row.slot;
  }
}

TEST(OriginalRepeatFrameFilter, WithoutIntervalUnitsPassUnchanged) {
  Chain chain(30.0, -1);
  chain.Push({UnitAt(0), UnitAt(40), UnitAt(80)});
  EXPECT_EQ(chain.next->Times(), (std::vector<double>{-1.0, -1.0, -1.0}));
  EXPECT_EQ(chain.filter.GetFrameCnt(), 0);
}

TEST(OriginalRepeatFrameFilter, NtscIntervalFiveCopiesTheFifthUnit) {
  Chain chain(29.97, 5);
  std::vector<std::shared_ptr<InputUnit>> units;
  for (int i = 0; i < 6; ++i) units.push_back(UnitAt(i * 40.0));
  chain.Push(units);
  EXPECT_EQ(chain.filter.GetRenderFrameCnt(), 6);
  const auto& out = chain.next->units;
  ASSERT_EQ(out.size(), 7u);
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(out[k]->repeatClipMediaMs, chain.filter.SlotMs(k), 1e-9) << k;
  EXPECT_EQ(out[5]->GetSrcTimeMs(), out[4]->GetSrcTimeMs());
  EXPECT_EQ(out[5]->GetFrame(0), out[4]->GetFrame(0));
  EXPECT_EQ(out[6]->GetSrcTimeMs(), 200.0);
}

TEST(OriginalRepeatFrameFilter, DiscardUnitIsDroppedAndTakesNoSlot) {
  Chain chain(30.0, 4);
  auto dropped = UnitAt(33.3);
  dropped->discard = true;
  chain.Push({UnitAt(0), dropped, UnitAt(66.6)});
  EXPECT_EQ(chain.next->units.size(), 2u);
  EXPECT_EQ(chain.next->Times(), (std::vector<double>{0.0, chain.filter.SlotMs(1)}));
}

TEST(OriginalRepeatFrameFilter, CopyOfAnInsertMarkedUnitLosesOverlayAndMark) {
  Chain chain(30.0, 1);
  auto unit = UnitAt(0);
  unit->renderOut = true;
  unit->preFrameInsert = true;
  chain.Push({unit});
  ASSERT_EQ(chain.next->units.size(), 2u);
  EXPECT_TRUE(chain.next->units[0]->renderOut);
  EXPECT_FALSE(chain.next->units[1]->renderOut);
  EXPECT_FALSE(chain.next->units[1]->preFrameInsert);
}

// A frame-insert unit takes one slot; the next unit takes the slots its
// interpolated frames filled up to its clip time and folds the stretch's
// slot count modulo (interval + 1) into the repetition count.
struct InsertCase {
  const char* name;
  double nextClipMs;       // clip time of the ordinary unit after the stretch
  double nextTimeSlot;     // slot whose time that unit gets
  int nextInsertCnt;       // its own frame-insert count afterwards
  int renderFrameCnt;      // repetition count after it
  int frameCnt;            // slots taken
};

class FrameInsertStretch : public ::testing::TestWithParam<InsertCase> {};

TEST_P(FrameInsertStretch, NextUnitTakesTheFilledSlots) {
  const InsertCase c = GetParam();
  Chain chain(30.0, 4);
  chain.Push({UnitAt(0), FrameInsertUnit(33.4, 3), UnitAt(c.nextClipMs)});
  const auto& out = chain.next->units;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NEAR(out[1]->repeatClipMediaMs, chain.filter.SlotMs(1), 1e-9);
  EXPECT_NEAR(out[2]->repeatClipMediaMs, chain.filter.SlotMs(static_cast<int64_t>(c.nextTimeSlot)), 1e-9);
  EXPECT_EQ(out[2]->newFrameInsertCnt, c.nextInsertCnt);
  EXPECT_EQ(chain.filter.GetRenderFrameCnt(), c.renderFrameCnt);
  EXPECT_EQ(chain.filter.GetFrameCnt(), c.frameCnt);
}

INSTANTIATE_TEST_SUITE_P(
    Stretches, FrameInsertStretch,
    ::testing::Values(
        // slots 2, 3, 4 up to 150 ms: three consumed, as many as inserted;
        // one slot plus three makes 4, 4 mod 5 added: 1 + 4 + 1.
        InsertCase{"AllInsertsFit", 150.0, 4, -1, 6, 5},
        // slots 2, 3 up to 120 ms: two consumed, the unit keeps that count.
        InsertCase{"FewerSlotsThanInserts", 120.0, 3, 2, 5, 4},
        // no slot free before 50 ms: the unit takes the next slot itself.
        InsertCase{"NoSlotFree", 50.0, 2, -1, 3, 3},
        // slot 3 (100 ms) lies within the shared tolerance above the clip
        // time: it counts as at the limit, and the unit takes it as at 120 ms.
        InsertCase{"SlotWithinToleranceOfTheLimit", 100.0 - 5e-7, 3, 2, 5, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OriginalRepeatFrameFilter, MotionBlurNonTargetsSitBetweenSlots) {
  Chain chain(30.0, 4);
  const double d = chain.filter.GetFrameDurationMs();
  chain.Push({BlurUnit(0, 0, 4, false), BlurUnit(8, 1, 4, false), UnitAt(16), BlurUnit(24, 1, 4, false),
              BlurUnit(32, 3, 4, true)});
  const std::vector<double> times = chain.next->Times();
  ASSERT_EQ(times.size(), 5u);
  EXPECT_DOUBLE_EQ(times[0], 0.0);
  EXPECT_DOUBLE_EQ(times[1], d / 4);
  EXPECT_NEAR(times[2], chain.filter.SlotMs(1), 1e-9);  // the first non-target set the next slot to 1
  EXPECT_NEAR(times[3], chain.filter.SlotMs(1) + d / 2, 1e-9);
  EXPECT_NEAR(times[4], chain.filter.SlotMs(2), 1e-9);  // the target takes a slot
  EXPECT_EQ(chain.filter.GetRenderFrameCnt(), 2);      // non-targets are not counted
}

TEST(OriginalRepeatFrameFilter, EmptyBlurGroupDoesNotDivideByZero) {
  Chain chain(30.0, 4);
  chain.Push({UnitAt(0), BlurUnit(8, 0, 0, false)});
  const std::vector<double> times = chain.next->Times();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_TRUE(std::isfinite(times[1]));
  EXPECT_DOUBLE_EQ(times[1], 0.0);
}

TEST(OriginalRepeatFrameFilter, RepeatTailGetsHeadMediaTimesFromTheNextSlots) {
  struct Row {
    int interval;
    size_t headSize;
    bool presetMedia;
    std::vector<double> expectedSlots;  // slots added to the first tail frame time
  };
  for (const Row& row : {Row{4, 3, false, {2, 3, 4}}, Row{4, 0, false, {}}, Row{4, 3, true, {}},
                         Row{-1, 3, false, {}}}) {
    Chain chain(30.0, row.interval);
    auto tail = UnitAt(66.7);
    tail->repeatTail = true;
    tail->repeatBaseMediaMs = 1000.0;
    for (size_t i = 0; i < row.headSize; ++i) tail->AddRepeatHeadSrcProgressMs(10.0 * i);
    if (row.presetMedia) tail->AddRepeatHeadMediaMs(5.0);
    chain.Push({UnitAt(0), UnitAt(33.3), tail});
    std::vector<double> expected;
    for (double slot : row.expectedSlots) expected.push_back(1000.0 + chain.filter.SlotMs(static_cast<int64_t>(slot)));
    if (row.presetMedia) expected = {5.0};
    const std::list<double>& got = chain.next->units.back()->repeatHeadMediaMsList;
    ASSERT_EQ(got.size(), expected.size()) << row.interval << " " << row.headSize;
    size_t i = 0;
    for (double ms : got) EXPECT_NEAR(ms, expected[i++], 1e-9);
    EXPECT_EQ(chain.next->units.back(), tail);
    EXPECT_DOUBLE_EQ(tail->repeatClipMediaMs, -1.0);  // a tail keeps its own time
  }
}

TEST(OriginalRepeatFrameFilter, RepeatHeadSlotsCountTowardsTheRhythm) {
  Chain chain(30.0, 4);
  // The clip start runs on the filter's queue; the reset after it.
  chain.filter.WaitDispatchEmpty();
  chain.filter.ResetRepeatCnt(0);
  EXPECT_DOUBLE_EQ(chain.filter.NextRepeatHeadMediaMs(), 0.0);
  EXPECT_NEAR(chain.filter.NextRepeatHeadMediaMs(), chain.filter.SlotMs(1), 1e-9);
  chain.Push({UnitAt(0), UnitAt(33.3)});
  // two head frames and two units: the second unit completes an interval
  ASSERT_EQ(chain.next->units.size(), 3u);
  EXPECT_EQ(chain.next->units[2]->GetSrcTimeMs(), 33.3);
}

TEST(OriginalRepeatFrameFilter, NextFilterErrorStopsUnitsAndTheCopy) {
  Chain chain(30.0, 1);
  chain.next->failAt = 0;
  chain.Push({UnitAt(0)});
  EXPECT_EQ(chain.next->units.size(), 1u);  // the copy is not forwarded
  const FErrorPtr error = chain.filter.Filter(UnitAt(33.3));
  ASSERT_NE(error, kWekNoError);
  EXPECT_EQ(error->domain, "com.test.next");
  chain.filter.WaitDispatchEmpty();
  EXPECT_EQ(chain.next->units.size(), 1u);
  // the stored error is the answer of the clip end and of the end as well
  EXPECT_EQ(chain.filter.FilterClipEnd(0), error);
  EXPECT_EQ(chain.filter.End(), error);
}

// A stage behind that fails at a clip's end or at the end: its error is the
// answer of that call, so an export never finishes over it.
TEST(OriginalRepeatFrameFilter, FailuresBehindAtClipEndAndEndAreTheAnswer) {
  for (bool atClipEnd : {true, false}) {
    SCOPED_TRACE(atClipEnd ? "clip end" : "end");
    Chain chain(30.0, 4);
    chain.next->failClipEnd = atClipEnd;
    chain.next->failEnd = !atClipEnd;
    chain.Push({UnitAt(0)});
    const FErrorPtr clipEnd = chain.filter.FilterClipEnd(0);
    const FErrorPtr end = chain.filter.End();
    ASSERT_NE(end, kWekNoError);
    EXPECT_EQ(end->desc, atClipEnd ? "clip end" : "end");
    EXPECT_EQ(clipEnd != kWekNoError, atClipEnd);
  }
}

TEST(OriginalRepeatFrameFilter, ClipCallsEndAndCancelReachTheNextFilter) {
  Chain chain(30.0, 4);
  chain.Push({UnitAt(0)});
  EXPECT_EQ(chain.filter.FilterClipEnd(0), kWekNoError);
  chain.filter.SetFrameInterval(4);
  EXPECT_EQ(chain.filter.FilterClipStart(1), kWekNoError);
  chain.Push({UnitAt(0)});
  EXPECT_DOUBLE_EQ(chain.next->units.back()->repeatClipMediaMs, 0.0);  // slots restart per clip
  EXPECT_EQ(chain.filter.FilterClipEnd(1), kWekNoError);
  EXPECT_EQ(chain.filter.End(), kWekNoError);
  chain.filter.FilterCancel();
  EXPECT_EQ(chain.next->clipStarts, (std::vector<int>{0, 1}));
  EXPECT_EQ(chain.next->clipEnds, (std::vector<int>{0, 1}));
  EXPECT_EQ(chain.next->ends, 1);
  EXPECT_EQ(chain.next->cancels, 1);
  EXPECT_FALSE(chain.filter.IsNotCancelled());
}

}  // namespace
}  // namespace wek
