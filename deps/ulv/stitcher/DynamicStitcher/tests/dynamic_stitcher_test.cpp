// The dynamic stitcher on synthetic belt pairs whose second belt is the first
// shifted by a known displacement, in single-image and video mode.
#include <functional>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "DynamicStitcher/dynamic_stitcher.h"

namespace cvn {
namespace {

constexpr int kWidth = 60, kHeight = 1080;
constexpr float kDegPerPixel = 0.1f;  // maxDx 11 px, minMotion 5.2 px

// The blur ties neighbouring pixels together, so a correlation peak has some width instead of
// being a single-pixel spike. The stretch to 20..235 comes after it because blurring shrinks the
// contrast. A given seed always yields the same belt.
cv::Mat beltTexture(int width, int height, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat noise(height, width, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.2);
  cv::normalize(noise, noise, 20, 235, cv::NORM_MINMAX);
  cv::Mat out;
  noise.convertTo(out, CV_8U);
  return out;
}

// right(x + dx(y), y) = left(x, y): the content moves by dx across the seam.
cv::Mat shifted(const cv::Mat& left, const std::function<float(int)>& dx) {
  cv::Mat mapX(left.size(), CV_32F), mapY(left.size(), CV_32F);
  for (int y = 0; y < left.rows; ++y) {
    for (int x = 0; x < left.cols; ++x) {
      // remap looks up the source for each target pixel, so dx is subtracted: with dx = 3,
      // right(10, y) reads left(7, y). Columns 0 to 2 would read outside the belt and get mirrored
      // content instead, which does not follow the shift.
      mapX.at<float>(y, x) = static_cast<float>(x) - dx(y);
      mapY.at<float>(y, x) = static_cast<float>(y);
    }
  }
  cv::Mat right;
  cv::remap(left, right, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
  return right;
}

// The check is an EXPECT because gtest's ASSERT macros return without a value and so cannot stand
// in a function that returns the stitcher. A failed init is reported, but the calling test still
// runs on.
DynamicSticher initialised(int blockCols = 7) {
  DynamicSticher s;
  EXPECT_TRUE(s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, kWidth, kHeight,
                     -1, -1, 60, blockCols, kDegPerPixel));
  return s;
}

// Seven columns in 60 px give blocks 60 / 7 = 8 px wide that end at 56, so an eighth block is set
// flush with the right edge at 60 - 8 = 52. Block rows are 35 px high and start every 17 px, the
// last at 59 * 17 = 1003. A search window adds 8 px above and 9 below: 8 + 35 + 9 = 52, and 35 + 9
// = 44 for row 0, where nothing lies above.
TEST(DynamicStitcherSetup, DefaultBlocksAndSearchWindows) {
  DynamicSticher s = initialised();
  std::vector<std::vector<cv::Rect>> blocks, searches;
  int cols = 0, rows = 0;
  s.getBlockRects(blocks, cols, rows);
  s.getSearchRects(searches);
  EXPECT_EQ(rows, 60);
  EXPECT_EQ(cols, 8);  // the edge block
  ASSERT_EQ(blocks.size(), 60u);
  EXPECT_EQ(blocks[0].size(), 8u);
  EXPECT_EQ(blocks[1][0], cv::Rect(0, 17, 8, 35));
  EXPECT_EQ(blocks[0].back(), cv::Rect(52, 0, 8, 35));
  EXPECT_EQ(searches[0][0], cv::Rect(0, 0, 60, 44));  // first row: clipped at the top
  EXPECT_EQ(searches[59][0], cv::Rect(0, 995, 60, 52));
  EXPECT_EQ(searches[10][0].height, 52);
}

TEST(DynamicStitcherSetup, SizesThatCannotHoldTheBlocksAreRefused) {
  struct Case {
    const char* name;
    int width, height, rows, cols;
    float degPerPixel;
  };
  const Case cases[] = {{"no block columns", 60, 1080, 60, 0, 0.1f},
                        {"belt narrower than its columns", 5, 1080, 60, 7, 0.1f},
                        {"belt too low for the block rows", 60, 40, 60, 7, 0.1f},
                        {"no seam angle", 60, 1080, 60, 7, 0.0f}};
  // Each case spoils one input of the setup that initialised() uses. A belt 5 px wide, for
  // example, leaves 5 / 7 = 0 px for a block.
  for (const Case& c : cases) {
    DynamicSticher s;
    EXPECT_FALSE(s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, c.width,
                        c.height, -1, -1, c.rows, c.cols, c.degPerPixel))
        << c.name;
    cv::Mat l(c.height, c.width, CV_8U, cv::Scalar(0)), lf, rf;
    s.calcFlow(l, l.clone(), lf, rf, 0);  // computes nothing, reads nothing
  }
  DynamicSticher s = initialised();
  // Belts 2 px wider than the size given to init. The first call has both images wrong, the second
  // only the right one, so checking the left image alone would not be enough.
  cv::Mat wrong(kHeight, kWidth + 2, CV_8U, cv::Scalar(0)), lf, rf;
  EXPECT_FALSE(s.calcFlow(wrong, wrong.clone(), lf, rf, 0));
  cv::Mat other(kHeight, kWidth, CV_8U, cv::Scalar(0));
  EXPECT_FALSE(s.calcFlow(other, wrong, lf, rf, 0));
}

// Lens type 33 trims the valid regions of the block rows that meet the lens
// band: the left region ends at beltWidth - W, the right one starts at W.
// The trim follows the regions from the belt maps, also when only the left
// map is given (the regions are then whole rows before the trim).
TEST(DynamicStitcherSetup, LensBandTrimsTheValidRegionsOfItsRows) {
  // A lens that sees the whole belt: smooth coordinates well inside (0, 1).
  cv::Mat seen(kHeight, kWidth, CV_32FC2);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) seen.at<cv::Vec2f>(y, x) = cv::Vec2f(0.3f + 0.001f * x, 0.3f + 0.0001f * y);
  }
  struct Case {
    const char* name;
    cv::Mat right;
  };
  const Case cases[] = {{"both maps", seen.clone()}, {"left map only", cv::Mat()}};
  for (const Case& c : cases) {
    // Lens type and band are set before init, which lays out the blocks and windows read below.
    DynamicSticher s;
    s.setLensType(33);
    s.setLensBand(cv::Rect(40, 340, 20, 200));  // W = 20: block rows 18 to 31
    ASSERT_TRUE(s.init(seen, c.right, 0, 20, "", false, true, true, true, kWidth, kHeight, -1, -1, 60, 7,
                       kDegPerPixel))
        << c.name;
    std::vector<std::vector<cv::Rect>> blocks, searches;
    int cols = 0, rows = 0;
    s.getBlockRects(blocks, cols, rows);
    s.getSearchRects(searches);
    ASSERT_EQ(blocks.size(), 60u) << c.name;
    // Block row i covers pixel rows 17i to 17i + 34, and the band covers 340 to 539. Row 17 ends
    // at 323 and row 32 starts at 544, so these are the nearest rows that miss the band; row 18
    // touches it with its last pixel row, 340, and row 31 starts inside it at 527.
    for (int i : {17, 32}) {
      EXPECT_EQ(blocks[i].size(), 8u) << c.name << ", row " << i;
      EXPECT_EQ(searches[i][0].x, 0) << c.name << ", row " << i;
    }
    for (int i : {18, 25, 31}) {
      // Blocks at 0, 8, ..., 40 (j * 8 <= 40), no edge block (60 - 40 >= 3).
      ASSERT_EQ(blocks[i].size(), 6u) << c.name << ", row " << i;
      EXPECT_EQ(blocks[i].back().x, 40) << c.name;
      // The expected rectangle borrows the actual y, so only x, width and height are tested: the
      // right region runs from W = 20 to the belt edge at 60, which leaves 40 px.
      EXPECT_EQ(searches[i][0], cv::Rect(20, searches[i][0].y, 40, 52)) << c.name << ", row " << i;
    }
  }
}

struct ShiftCase {
  const char* name;
  float dx;
};

class KnownShift : public ::testing::TestWithParam<ShiftCase> {};

// Recovered flow has the sign of dx, the move of the content from the left to the right belt. Up
// to 5 of the 60 rows may miss the half-pixel tolerance, but the middle of the map must hit it.
TEST_P(KnownShift, SingleImageFlowRecoversTheShift) {
  const float dx = GetParam().dx;
  const cv::Mat left = beltTexture(kWidth, kHeight, 21);
  const cv::Mat right = shifted(left, [dx](int) { return dx; });
  DynamicSticher s = initialised();
  cv::Mat l = left.clone(), r = right.clone(), lf, rf;
  ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 0));
  std::vector<DynamicSticher::Flow> flows;
  s.getRowFlows(flows);
  int found = 0;
  for (const auto& f : flows) {
    if (std::fabs(f.first - dx) <= 0.5f && std::fabs(f.second) <= 0.5f) ++found;
  }
  EXPECT_GE(found, 55);
  // The map carries the flow in the middle of the belt, none at its edges,
  // and the right map is its negation.
  ASSERT_EQ(lf.size(), left.size());
  EXPECT_NEAR(lf.at<cv::Vec2f>(540, 30)[0], dx, 0.5);
  // The flow must have faded to under half by column 0: for dx = -4 its size there may be at most
  // about 2.
  EXPECT_LT(std::fabs(lf.at<cv::Vec2f>(540, 0)[0]), std::fabs(dx) * 0.5 + 1e-3);
  // No tolerance here: the two maps must cancel exactly at every pixel and in both components.
  EXPECT_EQ(cv::norm(lf + rf, cv::NORM_INF), 0.0);
}

// Shifts of 3 and -4 stay below the 5.2 px minimum motion noted at the top and 7 exceeds it; all
// are within the 11 px search limit, and both directions occur.
INSTANTIATE_TEST_SUITE_P(Shifts, KnownShift,
                         ::testing::Values(ShiftCase{"three", 3.0f}, ShiftCase{"minus_four", -4.0f},
                                           ShiftCase{"seven", 7.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DynamicStitcherVideo, TracksTheShiftOverFramesAndFollowsAChange) {
  const cv::Mat left = beltTexture(kWidth, kHeight, 33);
  DynamicSticher s = initialised();
  cv::Mat lf, rf;
  // Each call feeds one video frame (last argument 1) to the same stitcher, so tracks carry over
  // between calls. A failed ASSERT leaves only this lambda; the test goes on with the next frame.
  auto frame = [&](float dx) {
    cv::Mat l = left.clone(), r = shifted(left, [dx](int) { return dx; });
    ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 1));
  };
  for (int i = 0; i < 5; ++i) frame(4.0f);
  std::vector<DynamicSticher::Flow> flows;
  s.getRowFlows(flows);
  EXPECT_NEAR(flows[30].first, 4.0f, 0.5);
  EXPECT_NEAR(lf.at<cv::Vec2f>(540, 30)[0], 4.0f, 0.5);
  // The content jumps: tracks fail, rows are re-searched, the flow follows.
  for (int i = 0; i < 4; ++i) frame(-3.0f);
  s.getRowFlows(flows);
  EXPECT_NEAR(flows[30].first, -3.0f, 0.5);
  EXPECT_NEAR(lf.at<cv::Vec2f>(540, 30)[0], -3.0f, 0.5);
  // After the reset a single frame must be enough to reach the new shift, with nothing left over
  // from the -3 px frames.
  s.reset();
  frame(2.0f);
  s.getRowFlows(flows);
  EXPECT_NEAR(flows[30].first, 2.0f, 0.5);
}

TEST(DynamicStitcherFlow, ANearObjectBandGetsItsOwnFlow) {
  // Rows 400-700 of the belt see a near object with a larger parallax.
  const cv::Mat left = beltTexture(kWidth, kHeight, 44);
  // The shift jumps by 5 px at rows 400 and 700. The checks sit 150 px inside the band and 200 px
  // outside it, so they do not depend on how the map blends across the jumps.
  const cv::Mat right = shifted(left, [](int y) { return y >= 400 && y < 700 ? 6.0f : 1.0f; });
  DynamicSticher s = initialised();
  cv::Mat l = left.clone(), r = right.clone(), lf, rf;
  ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 0));
  EXPECT_NEAR(lf.at<cv::Vec2f>(550, 30)[0], 6.0f, 0.5);
  EXPECT_NEAR(lf.at<cv::Vec2f>(200, 30)[0], 1.0f, 0.5);
  EXPECT_NEAR(lf.at<cv::Vec2f>(900, 30)[0], 1.0f, 0.5);
}

// The stitcher's state, for the operations the per-frame flow does not call.
struct InspectedSticher : DynamicSticher {
  using DynamicSticher::history_;
  using DynamicSticher::invalidRows_;
  using DynamicSticher::researchRanges_;
  using DynamicSticher::tracks_;
};

// Same setup as initialised() with its default of 7 columns, but returning the type that opens up
// the internal state.
InspectedSticher initialisedInspected() {
  InspectedSticher s;
  EXPECT_TRUE(s.init(cv::Mat(), cv::Mat(), 0, 20, "", false, true, true, true, kWidth, kHeight, -1,
                     -1, 60, 7, kDegPerPixel));
  return s;
}

// Both ends count, so rows 30 to 59 are 30 rows and a result of 30 means that all of them are
// invalid.
int invalidCount(const DynamicSticher& s, int first, int last) {
  int n = 0;
  for (int r = first; r <= last; ++r) n += s.invalidRows()[r] ? 1 : 0;
  return n;
}

TEST(DynamicStitcherAgeing, LongInactiveRowsLoseTheirTracksAndAreSearchedWhenBack) {
  const cv::Mat left = beltTexture(kWidth, kHeight, 51);
  const cv::Mat right = shifted(left, [](int) { return 4.0f; });
  // Both passes age the rows on a fresh stitcher; they differ only in whether ageInactiveRows runs
  // once more after the rows are active again.
  for (const bool ageOnReturn : {false, true}) {
    DynamicSticher s = initialised();
    cv::Mat l = left.clone(), r = right.clone(), lf, rf;
    ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 1));
    ASSERT_LE(invalidCount(s, 0, 59), 5);
    std::vector<bool> active(60, false);
    std::fill(active.begin(), active.begin() + 30, true);
    s.setActiveRows(active);
    s.ageInactiveRows();  // the counts start
    // Nineteen calls, which with the one above make 20, the last count at which tracks must
    // survive.
    for (int call = 1; call < 20; ++call) s.ageInactiveRows();
    EXPECT_LE(invalidCount(s, 30, 59), 5) << "20 inactive calls keep the tracks";
    s.ageInactiveRows();
    EXPECT_EQ(invalidCount(s, 30, 59), 30) << "the 21st drops them";
    EXPECT_LE(invalidCount(s, 0, 29), 5) << "active rows keep theirs";

    // With an empty list no row is left out any more, so rows 30 to 59 return to the active set.
    s.setActiveRows({});
    // This call is what notices the return. Skipping it leaves the rows invalid even after the
    // next calcFlow, so a caller has to age the rows before computing the frame.
    if (ageOnReturn) s.ageInactiveRows();
    l = left.clone();
    r = right.clone();
    ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 1));
    if (ageOnReturn) {
      EXPECT_LE(invalidCount(s, 30, 59), 5) << "rows back in the active set are re-searched";
      std::vector<DynamicSticher::Flow> flows;
      s.getRowFlows(flows);
      EXPECT_NEAR(flows[45].first, 4.0f, 0.5);
    } else {
      EXPECT_EQ(invalidCount(s, 30, 59), 30) << "without the counts nothing re-searches them yet";
    }
  }
}

TEST(DynamicStitcherRematch, SymmetricWindowsAtTheBeltMiddle) {
  const cv::Mat left = beltTexture(kWidth, kHeight, 52);
  InspectedSticher s = initialisedInspected();
  cv::Mat l = left.clone(), r = shifted(left, [](int) { return 4.0f; }), lf, rf;
  ASSERT_TRUE(s.calcFlow(l, r, lf, rf, 1));
  // Row 11 lies in the range used below. It needs a track to re-match, and a history of exactly
  // one entry, since the test expects a failure with a single entry to invalidate the row.
  ASSERT_FALSE(s.tracks_[11].empty());
  ASSERT_EQ(s.history_[11][0].size(), 1u);
  // A deep copy, because the next step overwrites the pixels of r in place.
  const cv::Mat kept = r.clone();

  // The right belt (shared with the stitcher) no longer shows the scene:
  // the rows of the re-search ranges fail, those with one entry turn invalid.
  cv::randu(r, 0, 255);
  // Both ends of a range belong to it, so rows 10, 11 and 12 are re-matched and row 13 is the
  // first one left alone.
  s.researchRanges_ = {{10, 12}};
  s.rematchSymmetric(true);
  for (int row = 10; row <= 12; ++row) {
    // Still one entry: the failure is recorded in the existing entry and adds none. The later
    // success does add one, which is why the size is 2 at the end.
    ASSERT_EQ(s.history_[row][0].size(), 1u);
    EXPECT_EQ(s.history_[row][0].back().state, 3) << row;
    EXPECT_TRUE(s.invalidRows_[row]) << row;
  }
  EXPECT_EQ(s.history_[13][0].back().state, 2) << "outside the ranges nothing changes";
  EXPECT_FALSE(s.invalidRows_[13]);

  // The scene back: every track of every row re-matches along its flow.
  kept.copyTo(r);
  s.rematchSymmetric(false);
  int matched = 0;
  for (int row = 0; row < 60; ++row) {
    if (s.tracks_[row].empty()) continue;
    const auto& q = s.history_[row][0];
    // The scores are compared for exact equality because the history entry has to hold the very
    // score its track got in this re-match, not a similar one from before.
    if (q.back().state == 1 && s.tracks_[row][0].score > 0.8f && q.back().score == s.tracks_[row][0].score)
      ++matched;
  }
  EXPECT_GE(matched, 55);
  for (int row = 10; row <= 12; ++row) {
    EXPECT_EQ(s.history_[row][0].size(), 2u);
    EXPECT_FALSE(s.invalidRows_[row]) << "a success makes the row valid again";
  }
}

TEST(DynamicStitcherSegments, RowsThatBrokeAwayFromAFasterSegmentAreMarked) {
  using dynamic_stitcher::RowSegment;
  auto seg = [](int first, int last, float dx) { return RowSegment{first, last, dx, 0.0f}; };
  const std::vector<RowSegment> previous = {seg(0, 9, 1), seg(10, 29, 6), seg(30, 59, -1)};
  struct Case {
    const char* name;
    std::vector<RowSegment> current;
    std::vector<std::pair<int, int>> marked;
  };
  // Rows count as broken away when they drop by more than the limit of 2 while a faster part of
  // their old segment remains beside them. Rows 10 to 14 fall from 6 to 1 next to 15 to 24, still
  // at 6. The mark covers the whole current segment, so {0, 13} includes rows 0 to 9, whose flow
  // never changed. If no part stays fast, nothing is marked.
  const Case cases[] = {
      {"both ends of the fast segment fell back",
       {seg(0, 9, 1), seg(10, 14, 1), seg(15, 24, 6), seg(25, 29, 1), seg(30, 59, -1)},
       {{10, 14}, {25, 29}}},
      {"only its start fell back", {seg(0, 13, 1), seg(14, 29, 6), seg(30, 59, -1)}, {{0, 13}}},
      {"the whole segment slowed down", {seg(0, 29, 1), seg(30, 59, -1)}, {}},
      {"unchanged", previous, {}},
  };
  for (const Case& c : cases) {
    std::vector<bool> marked(60, false);
    DynamicSticher::markSegmentChanges(previous, c.current, 2.0f, marked);
    std::vector<bool> expected(60, false);
    for (const auto& [first, last] : c.marked) std::fill(expected.begin() + first, expected.begin() + last + 1, true);
    EXPECT_EQ(marked, expected) << c.name;
  }
  // Intervals include both ends: 0-9 and 5-20 share rows 5 to 9, so the first value is 5 and the
  // second stays -1. The adjacent 0-9 and 10-19 share no row, so the first is -1 and the second is
  // 10, equal to the offset between their starts.
  EXPECT_EQ(DynamicSticher::compareRowIntervals(0, 9, 5, 20), std::make_pair(5, -1.0f));
  EXPECT_EQ(DynamicSticher::compareRowIntervals(0, 9, 10, 19), std::make_pair(-1, 10.0f));
}

}  // namespace
}  // namespace cvn
