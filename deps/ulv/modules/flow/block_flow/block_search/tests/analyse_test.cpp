// The motion analysis on the frames and settings the block flow uses: exact
// translations are found, every search pattern finds what it can reach, and
// the settings under which the search could not run are refused.
#include "block_search/analyse.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "search_fixtures.h"

namespace ulv::block_flow {
namespace {

using testing::BlockFlowAnalysis;
using testing::InteriorShare;
using testing::LogOf;
using testing::LumaSuper;
using testing::TranslatedPair;

const cv::Size kFrame(640, 360);

cv::Mat analyse(Analyse& analysis, Super& super, const cv::Mat& a, const cv::Mat& b) {
  std::vector<cv::Mat> superA, superB;
  super.GetFrame(a, superA);
  super.GetFrame(b, superB);
  cv::Mat vectors;
  analysis.analyseSupers(superA, superB, vectors);
  return vectors;
}

TEST(Analyse, FindsTranslationsInNearlyEveryInteriorBlock) {
  struct Case {
    int pel, dxHalf, dyHalf, overlap;
  };
  const Case cases[] = {
      {2, 6, -4, 0},   {2, -7, 3, 0},   {2, 13, 9, 8},  {2, 0, -11, 0}, {2, -41, -29, 8},
      {2, 81, 47, 0},  {1, 10, 4, 0},   {1, -24, 14, 8}, {1, 0, -60, 0}, {1, -100, 50, 0},
      {1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    cv::Mat a, b;
    TranslatedPair(kFrame, c.dxHalf, c.dyHalf, a, b);
    auto super = LumaSuper(kFrame, c.overlap, c.pel);
    auto analysis = BlockFlowAnalysis(super, 16, c.overlap);
    const cv::Mat vectors = analyse(*analysis, *super, a, b);
    ASSERT_EQ(vectors.type(), CV_32SC3);
    const int vx = c.dxHalf * c.pel / 2, vy = c.dyHalf * c.pel / 2;
    EXPECT_GE(InteriorShare(vectors, 16, c.overlap, kFrame, vx, vy, c.pel), 0.99)
        << "shift (" << c.dxHalf / 2.0 << ", " << c.dyHalf / 2.0 << ") px, pel " << c.pel
        << ", overlap " << c.overlap;
  }
}

// An I420 frame of the three planes, as one matrix of height x 3 / 2 rows.
cv::Mat i420(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
  cv::Mat frame(y.rows * 3 / 2, y.cols, CV_8U);
  y.copyTo(frame.rowRange(0, y.rows));
  std::memcpy(frame.ptr(y.rows), u.clone().data, u.total());
  std::memcpy(frame.ptr(y.rows) + u.total(), v.clone().data, v.total());
  return frame;
}

// With chroma the cost adds the SAD of both chroma planes at the vector
// halved; a translation of all three planes is still found.
TEST(Analyse, FindsTranslationsOfI420FramesWithTheirChroma) {
  const cv::Size half(kFrame.width / 2, kFrame.height / 2);
  for (const int pel : {1, 2}) {
    cv::Mat ya, yb, ua, ub, va, vb;
    TranslatedPair(kFrame, 16, -8, ya, yb, 2.5, 3);
    TranslatedPair(half, 8, -4, ua, ub, 2.0, 4);
    TranslatedPair(half, 8, -4, va, vb, 2.0, 5);
    auto super = std::make_shared<Super>(kFrame.width, kFrame.height, true, 8, 8, 0, pel, 2, 2);
    Analyse analysis(super, 16, 16, 8, 8, true, 0, false, 0, 4, 2, 0, 1000, 1200, 1, true, 50, 50,
                     0, 10000, 24);
    const cv::Mat vectors = analyse(analysis, *super, i420(ya, ua, va), i420(yb, ub, vb));
    EXPECT_GE(InteriorShare(vectors, 16, 8, kFrame, 8 * pel, -4 * pel, pel), 0.99) << "pel " << pel;

    // A flat luma leaves the chroma alone to decide: the vectors halved, as
    // the chroma planes take them, are the chroma's shift. (One level and an
    // exhaustive search: two luma vectors share each chroma vector, so the
    // pyramid's coarse levels cannot pin a shift down by chroma alone.)
    const cv::Mat flat(kFrame, CV_8U, cv::Scalar(128));
    Analyse chroma(super, 16, 16, 8, 8, true, 1, false, 0, 3, 10, 10 * pel, 1000, 1200, 1, true, 50,
                   50, 0, 10000, 24);
    const cv::Mat chromaOnly = analyse(chroma, *super, i420(flat, ua, va), i420(flat, ub, vb));
    cv::Mat halved(chromaOnly.size(), CV_32SC3);
    for (int r = 0; r < halved.rows; ++r)
      for (int c = 0; c < halved.cols; ++c) {
        const cv::Vec3i v = chromaOnly.at<cv::Vec3i>(r, c);
        halved.at<cv::Vec3i>(r, c) = cv::Vec3i(2 * (v[0] >> 1), 2 * (v[1] >> 1), v[2]);
      }
    EXPECT_GE(InteriorShare(halved, 16, 8, kFrame, 8 * pel, -4 * pel, pel), 0.99)
        << "chroma only, pel " << pel;
  }
}

// One level, so that the pattern alone refines the predictors.
TEST(Analyse, EverySearchPatternFindsAShiftWithinItsReach) {
  struct Case {
    int type, parameter, dx, dy;
  };
  const Case cases[] = {
      {0, 4, 3, -2}, {1, 4, 3, -2}, {2, 4, 3, -2}, {3, 4, 3, -2},
      {4, 4, 3, -2}, {5, 4, 3, -2}, {6, 4, 3, 0},  {7, 4, 0, -3},
  };
  for (const Case& c : cases) {
    cv::Mat a, b;
    TranslatedPair(kFrame, 2 * c.dx, 2 * c.dy, a, b, 4.0);
    auto super = LumaSuper(kFrame, 0, 1);
    auto analysis = BlockFlowAnalysis(super, 16, 0, 1, c.type, c.parameter, c.parameter);
    const cv::Mat vectors = analyse(*analysis, *super, a, b);
    EXPECT_GE(InteriorShare(vectors, 16, 0, kFrame, c.dx, c.dy, 1), 0.99)
        << "search type " << c.type;
  }
}

// The planes keep their vectors between pairs; what a pair gives must still
// not depend on the pairs before it. (Two levels, so that the coarsest has
// rows enough for several bands.)
TEST(Analyse, VectorsDependOnlyOnThePair) {
  cv::Mat a, b, c, d;
  TranslatedPair(kFrame, 14, -9, a, b, 2.5, 1);
  TranslatedPair(kFrame, -31, 22, c, d, 2.5, 2);
  auto super = LumaSuper(kFrame, 8, 2);
  auto fresh = BlockFlowAnalysis(super, 16, 8, 2);
  auto used = BlockFlowAnalysis(super, 16, 8, 2);
  analyse(*used, *super, c, d);
  const cv::Mat first = analyse(*fresh, *super, a, b);
  const cv::Mat after = analyse(*used, *super, a, b);
  EXPECT_EQ(cv::countNonZero(first.reshape(1) != after.reshape(1)), 0);
}

TEST(Analyse, DerivesTheGridAndLevelsFromTheFrame) {
  struct Case {
    int width, height, block, overlap;
    int columns, rows, levels, overlapKept;
  };
  const Case cases[] = {
      {1920, 1080, 16, 8, 239, 134, 7, 8},
      {1920, 1080, 16, 0, 120, 67, 7, 0},
      // Narrower than two blocks with overlap: the overlap goes.
      {20, 200, 16, 8, 1, 12, 1, 0},
  };
  for (const Case& c : cases) {
    auto super = LumaSuper(cv::Size(c.width, c.height), c.overlap, 2);
    const auto analysisPtr = BlockFlowAnalysis(super, c.block, c.overlap);
    const Analyse& analysis = *analysisPtr;
    EXPECT_EQ(analysis.blockColumns(), c.columns) << c.width << "x" << c.height;
    EXPECT_EQ(analysis.blockRows(), c.rows) << c.width << "x" << c.height;
    EXPECT_EQ(analysis.levelCount(), c.levels) << c.width << "x" << c.height;
    EXPECT_EQ(analysis.overlapX(), c.overlapKept) << c.width << "x" << c.height;
    // 8x8 values scaled to the block: lambda 1000 and the bad-vector SAD 10000.
    EXPECT_EQ(analysis.lambda(), 1000 * c.block * c.block / 64);
    EXPECT_EQ(analysis.badSadThreshold(), 10000 * c.block * c.block / 64);
    EXPECT_EQ(analysis.pelSearchParameter(), 2) << "pel replaces a parameter below 1";
  }
}

// Settings after which the search would read levels, kernels or planes that do
// not exist are refused with their message; others are logged and built.
TEST(Analyse, RefusesSettingsTheSearchCannotRunWith) {
  const cv::Size frame(256, 128);
  auto luma = LumaSuper(frame, 0, 2);
  auto twoLevels = LumaSuper(frame, 0, 2, 2);
  struct Case {
    std::shared_ptr<Super> super;
    int block, overlap, levels;
    bool chroma;
    const char* message;
  };
  const Case cases[] = {
      {twoLevels, 16, 0, 0, false, "BAnalyse: it is not enough levels  in super clip (2), while BAnalyse asks 4"},
      {twoLevels, 16, 0, 3, false, "BAnalyse: it is not enough levels  in super clip (2), while BAnalyse asks 3"},
      {luma, 16, 0, 5, false, "BAnalyse: non-valid number of levels (5)"},
      {luma, 16, 0, -4, false, "BAnalyse: non-valid number of levels (0)"},
      {luma, 10, 0, 0, false, "BAnalyse: Invalid block size: 10 x 10"},
      {luma, 16, 16, 0, false, "BAnalyse: overlap must be less than block size"},
      {luma, 16, 0, 0, true, "BAnalyse: super clip does not contain needed color data"},
  };
  for (const Case& c : cases) {
    std::string thrown;
    const std::string log = LogOf([&] {
      try {
        Analyse(c.super, c.block, c.block, c.overlap, c.overlap, c.chroma, c.levels, false, 0, 4,
                2, 0, 1000, 1200, 1, true, 50, 50, 0, 10000, 24);
      } catch (const std::invalid_argument& e) {
        thrown = e.what();
      }
    });
    EXPECT_EQ(thrown, c.message);
    // Refused or not, a construction check logs at verbose severity.
    const size_t at = log.find(c.message);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t lineStart = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at);
    EXPECT_NE(log.substr(lineStart, at - lineStart).find(" V "), std::string::npos) << log;
  }
  const std::string log = LogOf([&] { BlockFlowAnalysis(luma, 16, 9); });
  EXPECT_NE(log.find("BAnalyse: overlap must be less or equal than half block size"),
            std::string::npos)
      << log;
}

TEST(Analyse, LeavesTheVectorsWhenASuperFrameIsRefused) {
  auto super = LumaSuper(kFrame, 0, 2);
  auto analysis = BlockFlowAnalysis(super, 16, 0);
  cv::Mat a, b;
  TranslatedPair(kFrame, 2, 2, a, b);
  std::vector<cv::Mat> superA, superB;
  super->GetFrame(a, superA);
  super->GetFrame(b, superB);
  auto other = LumaSuper(cv::Size(320, 180), 0, 2);
  std::vector<cv::Mat> small;
  other->GetFrame(cv::Mat(180, 320, CV_8U, cv::Scalar(9)), small);
  const std::vector<std::vector<cv::Mat>> refused = {
      {}, {superA[0], superA[0]}, small, {superA[0](cv::Rect(0, 0, 320, 100))}};
  for (const auto& bad : refused) {
    cv::Mat vectors(2, 2, CV_32SC3, cv::Scalar(7, 7, 7));
    const cv::Mat before = vectors.clone();
    const std::string log = LogOf([&] { analysis->analyseSupers(bad, superB, vectors); });
    EXPECT_NE(log.find("super error!"), std::string::npos) << log;
    EXPECT_EQ(cv::countNonZero(vectors.reshape(1) != before.reshape(1)), 0);
  }
}

TEST(Analyse, RawFramesGiveWhatTheirSuperFramesGive) {
  auto super = LumaSuper(kFrame, 8, 2);
  auto analysis = BlockFlowAnalysis(super, 16, 8);
  cv::Mat a, b;
  TranslatedPair(kFrame, 5, -3, a, b);
  const cv::Mat fromSupers = analyse(*analysis, *super, a, b);
  cv::Mat fromFrames;
  analysis->GetFrame(a, b, fromFrames);
  ASSERT_EQ(fromFrames.size(), fromSupers.size());
  EXPECT_EQ(cv::countNonZero(fromFrames.reshape(1) != fromSupers.reshape(1)), 0);
  cv::Mat untouched;
  const std::string log =
      LogOf([&] { analysis->GetFrame(a, b(cv::Rect(0, 0, 320, 360)), untouched); });
  EXPECT_NE(log.find("input image size error!"), std::string::npos) << log;
  EXPECT_TRUE(untouched.empty());
}

}  // namespace
}  // namespace ulv::block_flow
