/*
 * Single-sample units go through a PtsHandle in time order, and the tests read back what it wrote
 * on them: insert info, render flags, discard and motion blur. The speed segments of the clip
 * decide which marks appear. The handle carries state from one unit to the next, so the order of
 * calls within a test matters and each scenario builds its own Fixture.
 */
#include "Media/RenderExport/pts_handle.h"

#include <gtest/gtest.h>

#include "Media/RenderExport/exporter_file_clip2.h"
#include "Media/RenderExport/sample_meta_util.h"

namespace wek {
namespace {

// With video false the kIsVideoSample entry is left out altogether, which is how a test makes a
// unit that the handle passes over.
std::shared_ptr<InputUnit> VideoUnit(double srcMs, bool video = true) {
  auto sample = std::make_shared<cvn::MediaSample>(std::shared_ptr<AVFrame>());
  sample->GetMeta()->srcTimeMs = srcMs;
  if (video) sample->GetMeta()->values[kIsVideoSample] = true;
  return std::make_shared<InputUnit>(std::vector<cvn::MediaSamplePtr>{sample}, nullptr);
}

struct Fixture {
  explicit Fixture(std::vector<ExporterTimeScale2> segments, bool spare = false,
                   double startMs = 0)
      : handle(30, true) {
    handle.SetFrameScaleManager(std::make_shared<FrameScaleManager>());
    handle.SetSpareFirstDiscard(spare);
    auto clip = std::make_shared<ExporterFileClip2>("a.mp4", startMs, 4000, 4000, 30, segments);
    handle.SetClip(clip);
  }
  std::shared_ptr<InputUnit> Next(double srcMs) {
    auto unit = VideoUnit(srcMs);
    handle.Handle(unit);
    return unit;
  }
  PtsHandle handle;
};

// The segment end is exclusive: the unit at 100 ms already belongs to the 1.0 segment and gets no
// insert info, yet it still carries both flags from the unit before. They are used up there, so
// 133.3 ms is plain again.
TEST(PtsHandle, InsertionMarksEveryUnitAndTheNextPlainOne) {
  Fixture f({ExporterTimeScale2(2.0, 0, 100), ExporterTimeScale2(1.0, 100, 4000)});
  for (double t : {0.0, 33.3, 66.6}) {
    auto unit = f.Next(t);
    ASSERT_NE(unit->GetInsertInfo(), nullptr);
    EXPECT_EQ(unit->GetFrameInsertNum(), 2);
    EXPECT_TRUE(unit->renderOut);
    EXPECT_TRUE(unit->preFrameInsert);
  }
  auto first = f.Next(100);
  EXPECT_TRUE(first->renderOut);
  EXPECT_TRUE(first->preFrameInsert);
  EXPECT_EQ(first->GetInsertInfo(), nullptr);
  auto second = f.Next(133.3);
  EXPECT_FALSE(second->renderOut);
  EXPECT_FALSE(second->preFrameInsert);
}

// The fourth segment argument, 5 here, moves the count of 2 from frameInsertNum, which stays at
// -1, to freezeNum.
TEST(PtsHandle, FreezeCountsWithoutFlags) {
  Fixture f({ExporterTimeScale2(2.0, 0, 4000, 5)});
  auto unit = f.Next(0);
  ASSERT_NE(unit->GetInsertInfo(), nullptr);
  EXPECT_EQ(unit->GetInsertInfo()->freezeNum, 2);
  EXPECT_EQ(unit->GetInsertInfo()->frameInsertNum, -1);
  EXPECT_FALSE(unit->renderOut);
}

TEST(PtsHandle, DiscardGroupsKeepTheirLastUnit) {
  struct Case {
    bool spare;
    std::vector<bool> dropped;
  };
  // Speed 0.5 makes groups of two, of which the first is dropped. Sparing the first unit shifts
  // the groups by one: unit 0 is kept alone, then 1 is dropped and 2 kept, and so on.
  for (const Case& c : {Case{false, {true, false, true, false, true, false}},
                        Case{true, {false, true, false, true, false, true}}}) {
    Fixture f({ExporterTimeScale2(0.5, 0, 4000)}, c.spare);
    for (size_t i = 0; i < c.dropped.size(); ++i) {
      EXPECT_EQ(f.Next(i * 33.3)->discard, c.dropped[i]) << "spare " << c.spare << " unit " << i;
    }
  }
}

// Speed 0.25 gives groups of four, hence discardTotal 4. The ratio is 1 / (index + 1), so index 2
// has 1/3. A blur count of 2 makes index 1 the target and drops the other two units; a count of 6
// is limited by the group, so index 3 is the target.
TEST(PtsHandle, MotionBlurRuns) {
  struct Expect {
    bool hasBlur;
    double ratio;
    int index;
    bool target;
    bool dropped;
  };
  struct Case {
    int motionBlurCount;
    std::vector<Expect> units;
  };
  const Case cases[] = {
      {2,
       {{true, 1.0, 0, false, false},
        {true, 0.5, 1, true, false},
        {false, 0, 0, false, true},
        {false, 0, 0, false, true},
        {true, 1.0, 0, false, false}}},
      {6,
       {{true, 1.0, 0, false, false},
        {true, 0.5, 1, false, false},
        {true, 1.0 / 3, 2, false, false},
        {true, 0.25, 3, true, false}}},
  };
  for (const Case& c : cases) {
    Fixture f({ExporterTimeScale2(0.25, 0, 4000, 0, c.motionBlurCount)});
    for (size_t i = 0; i < c.units.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "blur " << c.motionBlurCount << " unit " << i);
      auto unit = f.Next(i * 33.3);
      const Expect& e = c.units[i];
      EXPECT_EQ(unit->discard, e.dropped);
      ASSERT_EQ(unit->GetMotionblur() != nullptr, e.hasBlur);
      // A dropped unit has no blur object, so the checks below would dereference null.
      if (!e.hasBlur) continue;
      EXPECT_DOUBLE_EQ(unit->GetMotionblur()->ratio, e.ratio);
      EXPECT_EQ(unit->GetMotionblur()->motionblurIndex, e.index);
      EXPECT_EQ(unit->GetMotionblur()->discardTotal, 4);
      EXPECT_EQ(unit->GetMotionblur()->isTarget, e.target);
      EXPECT_EQ(unit->renderOut, !e.target);
    }
  }
}

// The unit at 66.6 ms lies past the segment end at 60, with two of four units collected. It joins
// the run as index 2 and becomes its target early, while discardTotal still reports the full
// group.
TEST(PtsHandle, SpeedChangeClosesAnOpenRun) {
  Fixture f({ExporterTimeScale2(0.25, 0, 60, 0, 4), ExporterTimeScale2(1.0, 60, 4000)});
  f.Next(0);
  f.Next(33.3);
  auto closing = f.Next(66.6);
  ASSERT_NE(closing->GetMotionblur(), nullptr);
  EXPECT_TRUE(closing->GetMotionblur()->isTarget);
  EXPECT_DOUBLE_EQ(closing->GetMotionblur()->ratio, 1.0 / 3);
  EXPECT_EQ(closing->GetMotionblur()->motionblurIndex, 2);
  EXPECT_EQ(closing->GetMotionblur()->discardTotal, 4);
  EXPECT_FALSE(closing->discard);
}

TEST(PtsHandle, RepeatOfASingleFrame) {
  const std::vector<ExporterTimeScale2> segments = {
      ExporterTimeScale2(1.0, 0, 1000), ExporterTimeScale2(3.0, 1000, 2000, 0, -1, 0, false, 4)};
  {
    Fixture f(segments);
    auto unit = f.Next(1500);
    ASSERT_NE(unit->GetInsertInfo(), nullptr);
    EXPECT_EQ(unit->GetInsertInfo()->repeatNum, 3);
  }
  {
    // Half a millisecond before the segment end the same segment yields ordinary insertion: the
    // count of 3 is in frameInsertNum and repeatNum stays unset at -1.
    Fixture f(segments);
    auto unit = f.Next(1999.5);
    ASSERT_NE(unit->GetInsertInfo(), nullptr);
    EXPECT_EQ(unit->GetInsertInfo()->repeatNum, -1);
    EXPECT_EQ(unit->GetFrameInsertNum(), 3);
  }
  {
    // The clip's first segment takes a unit up to 1 ms before its start.
    Fixture f({ExporterTimeScale2(3.0, 1000, 2000, 0, -1, 0, false, 4)}, false, 1000);
    auto unit = f.Next(999.5);
    ASSERT_NE(unit->GetInsertInfo(), nullptr);
    EXPECT_EQ(unit->GetInsertInfo()->repeatNum, 3);
  }
}

TEST(PtsHandle, UnitsOutsideTheSegmentsAndAudioAreLeftAlone) {
  Fixture f({ExporterTimeScale2(2.0, 0, 100)});
  auto inside = f.Next(0);
  EXPECT_TRUE(inside->preFrameInsert);
  // Audio inside the 2.0 segment gets no marks and does not use up the pending flag either, which
  // is why the later video unit still receives it.
  auto audio = VideoUnit(50, false);
  f.handle.Handle(audio);
  EXPECT_EQ(audio->GetInsertInfo(), nullptr);
  EXPECT_FALSE(audio->renderOut);
  // The clip's range ends at 4000 with a filler; beyond it nothing matches.
  auto beyond = f.Next(5000);
  EXPECT_EQ(beyond->GetInsertInfo(), nullptr);
  EXPECT_TRUE(beyond->renderOut);  // the pending flag of the inserted unit
}

}  // namespace
}  // namespace wek
