// The recalculation: it refines the field it is given on its own grid, makes
// one with the analysis when it is given none, and searches only blocks whose
// start matches worse than its threshold.
#include "block_search/recalculate.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_search/motions.h"
#include "log_capture.h"
#include "search_fixtures.h"

namespace ulv::block_flow {
namespace {

using testing::BlockFlowAnalysis;
using testing::InteriorShare;
using testing::LogOf;
using testing::LumaSuper;
using testing::TranslatedPair;

const cv::Size kFrame(480, 272);

// The block flow's recalculation stage: an analysis without overlap, then a
// hexagon re-search on a grid of 16-pixel blocks overlapping by 8.
struct Stage {
  std::shared_ptr<Super> super = LumaSuper(kFrame, 0, 2);
  std::shared_ptr<Analyse> analysis = BlockFlowAnalysis(super, 16, 0);
  std::unique_ptr<Recalculate> recalculation;
  std::vector<cv::Mat> superA, superB;

  explicit Stage(int threshold, int dxHalf, int dyHalf) {
    recalculation = std::make_unique<Recalculate>(analysis, threshold, 16, 16, 8, 8, 1, 4, 2,
                                                  1000, 50, 0, 1200);
    cv::Mat a, b;
    TranslatedPair(kFrame, dxHalf, dyHalf, a, b);
    super->GetFrame(a, superA);
    super->GetFrame(b, superB);
  }
  cv::Mat analysisGrid(int x, int y) const {
    return cv::Mat(analysis->blockRows(), analysis->blockColumns(), CV_32SC3,
                   cv::Scalar(x, y, 100));
  }
};

TEST(Recalculate, RefinesAGivenFieldWithoutAnalysingAgain) {
  // A threshold no start reaches: every block keeps the field it was given.
  Stage keep(1 << 20, 9, -5);
  cv::Mat vectors = keep.analysisGrid(4, 2);
  keep.recalculation->recalculateSupers(keep.superA, keep.superB, vectors);
  ASSERT_EQ(vectors.cols, keep.recalculation->blockColumns());
  ASSERT_EQ(vectors.rows, keep.recalculation->blockRows());
  EXPECT_NE(vectors.cols, keep.analysis->blockColumns()) << "the grids should differ";
  EXPECT_EQ(InteriorShare(vectors, 16, 8, kFrame, 4, 2, 2), 1.0);

  // A low threshold: the given field, one pixel off, is searched to the truth.
  Stage refine(150, 9, -5);
  vectors = refine.analysisGrid(7, -3);
  refine.recalculation->recalculateSupers(refine.superA, refine.superB, vectors);
  EXPECT_GE(InteriorShare(vectors, 16, 8, kFrame, 9, -5, 2), 0.99);
}

TEST(Recalculate, AnalysesFirstWhenTheFieldIsNotTheAnalysisGrid) {
  for (const cv::Mat& start : {cv::Mat(), cv::Mat(3, 4, CV_32SC3, cv::Scalar(1, 1, 1)),
                               cv::Mat(16, 30, CV_32FC3, cv::Scalar(1, 1, 1))}) {
    Stage stage(150, -13, 6);
    cv::Mat vectors = start.clone();
    stage.recalculation->recalculateSupers(stage.superA, stage.superB, vectors);
    ASSERT_EQ(vectors.type(), CV_32SC3);
    EXPECT_GE(InteriorShare(vectors, 16, 8, kFrame, -13, 6, 2), 0.99);
  }
}

TEST(Recalculate, LeavesTheFieldWhenASuperFrameIsRefused) {
  Stage stage(150, 4, 4);
  cv::Mat vectors = stage.analysisGrid(1, 1);
  const cv::Mat before = vectors.clone();
  const std::string log = LogOf(
      [&] { stage.recalculation->recalculateSupers({}, stage.superB, vectors); });
  EXPECT_NE(log.find("super error!"), std::string::npos) << log;
  EXPECT_EQ(cv::countNonZero(vectors.reshape(1) != before.reshape(1)), 0);
}

TEST(Recalculate, ScalesItsThresholdToTheBlockAndItsChroma) {
  Stage luma(150, 0, 0);
  EXPECT_EQ(luma.recalculation->sadThreshold(), 600);
  EXPECT_EQ(luma.recalculation->lambda(), 4000);
  auto chromaSuper = std::make_shared<Super>(64, 64, true, 0, 0, 0, 2, 2, 2);
  auto chromaAnalysis = std::make_shared<Analyse>(chromaSuper, 16, 16, 0, 0, true, 0, false, 0, 4,
                                                  2, 0, 1000, 1200, 1, true, 50, 50, 0, 10000, 24);
  // 600 for the luma, plus a quarter of twice that for the two chroma planes.
  EXPECT_EQ(Recalculate(chromaAnalysis, 150, 16, 16, 8, 8, 1, 4, 2, 1000, 50, 0, 1200)
                .sadThreshold(),
            900);
  EXPECT_EQ(Recalculate(chromaAnalysis, 150, 16, 16, 8, 8, 1, 4, 2, 1000, 50, 1, 1200)
                .sadThreshold(),
            750);
}

TEST(Recalculate, RefusesBlocksItCannotSearch) {
  Stage stage(150, 0, 0);
  EXPECT_THROW(Recalculate(stage.analysis, 150, 10, 10, 0, 0, 1, 4, 2, 1000, 50, 0, 1200),
               std::invalid_argument);
  EXPECT_THROW(Recalculate(stage.analysis, 150, 16, 16, 16, 16, 1, 4, 2, 1000, 50, 0, 1200),
               std::invalid_argument);
}

TEST(Motions, HoldNothingForAMatrixOfAnotherKind) {
  for (const cv::Mat& m : {cv::Mat(), cv::Mat(2, 2, CV_32FC3)}) {
    std::string log;
    log = LogOf([&] {
      const Motions motions(m, 2, 16, 16, 0, 0);
      EXPECT_TRUE(motions.vectors().empty());
    });
    EXPECT_NE(log.find("motions input flow is empty or type error"), std::string::npos) << log;
  }
  const cv::Mat field = (cv::Mat_<cv::Vec3i>(1, 2) << cv::Vec3i(1, 2, 3), cv::Vec3i(4, 5, 6));
  const Motions motions(field, 2, 16, 16, 0, 0);
  ASSERT_EQ(motions.vectors().size(), 2u);
  EXPECT_EQ(motions.vectors()[1], (BlockVector{4, 5, 6}));
}

}  // namespace
}  // namespace ulv::block_flow
