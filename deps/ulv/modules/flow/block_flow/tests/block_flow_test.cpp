#include "block_flow/block_flow.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "log_capture.h"
#include "search_fixtures.h"

namespace ulv {
namespace {

using block_flow::testing::LogOf;
using block_flow::testing::TranslatedPair;

TEST(BlockFlow, GridAndLevelsOfAFullHdFrame) {
  BlockFlow flow(1920, 1080, false, 16, 8, false, 8, 150, 2);
  EXPECT_EQ(flow.blockColumns(), 239);
  EXPECT_EQ(flow.blockRows(), 134);
  EXPECT_EQ(flow.levels(), 7);
}

TEST(BlockFlow, RejectedFramesLeaveTheOutputAsItWas) {
  struct Case {
    const char* name;
    bool yuv420;
    cv::Mat frame;
    bool rejected;
  };
  const Case cases[] = {
      {"three channels", false, cv::Mat(64, 96, CV_8UC3, cv::Scalar::all(9)), true},
      {"one column too many", false, cv::Mat(64, 97, CV_8UC1, cv::Scalar(9)), true},
      {"empty", false, cv::Mat(), true},
      {"luma rows only with chroma", true, cv::Mat(64, 96, CV_8UC1, cv::Scalar(9)), true},
      {"I420 rows", true, cv::Mat(96, 96, CV_8UC1, cv::Scalar(9)), false},
      {"gray", false, cv::Mat(64, 96, CV_8UC1, cv::Scalar(9)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockFlow flow(96, 64, c.yuv420, 16, 0, false, 8, 150, 2);
    ASSERT_TRUE(flow.usable());
    std::string log;
    const bool rejected = [&] {
      bool r = false;
      log = LogOf([&] { r = flow.InputValid(c.frame); });
      return r;
    }();
    EXPECT_EQ(rejected, c.rejected);
    EXPECT_EQ(log.find("blockflow: input image error") != std::string::npos, c.rejected);
    if (!c.rejected || c.yuv420) continue;
    cv::Mat out(2, 2, CV_32FC2, cv::Scalar::all(7));
    LogOf([&] { flow.calc(c.frame, c.frame, out, true, true); });
    EXPECT_EQ(out.size(), cv::Size(2, 2));
    EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(7, 7));
  }
}

// A pattern moved by (5, -3) half pixels: the vectors in half pixels, the
// flow in pixels, dense over the frame once resized.
TEST(BlockFlow, VectorsAndFlowOfATranslatedPattern) {
  const cv::Size size(320, 192);
  cv::Mat a, b;
  TranslatedPair(size, 5, -3, a, b);
  BlockFlow flow(size.width, size.height, false, 16, 0, false, 8, 150, 2);

  cv::Mat vectors;
  flow.calc(a, b, vectors, false, false);
  ASSERT_EQ(vectors.type(), CV_32SC3);
  ASSERT_EQ(vectors.size(), cv::Size(20, 12));
  EXPECT_EQ(vectors.at<cv::Vec3i>(6, 10)[0], 5);
  EXPECT_EQ(vectors.at<cv::Vec3i>(6, 10)[1], -3);

  std::vector<cv::Mat> superA, superB;
  flow.prepareFrame(a, superA);
  flow.prepareFrame(b, superB);
  cv::Mat dense, backward;
  flow.calcFromSuperFrames(superA, superB, dense, true, true);
  flow.calcFromSuperFrames(superB, superA, backward, true, true);
  ASSERT_EQ(dense.type(), CV_32FC2);
  ASSERT_EQ(dense.size(), size);
  int exact = 0, inside = 0;
  for (int y = 32; y < size.height - 32; ++y)
    for (int x = 32; x < size.width - 32; ++x) {
      ++inside;
      const cv::Vec2f f = dense.at<cv::Vec2f>(y, x), g = backward.at<cv::Vec2f>(y, x);
      if (f == cv::Vec2f(2.5f, -1.5f) && g == cv::Vec2f(-2.5f, 1.5f)) ++exact;
    }
  EXPECT_GT(exact, inside * 9 / 10);
}

TEST(BlockFlow, SettingsTheSearchCannotRunWithComputeNothing) {
  std::string log;
  log = LogOf([] {
    BlockFlow flow(96, 64, false, 10, 0, false, 8, 150, 2);
    EXPECT_FALSE(flow.usable());
    cv::Mat frame(64, 96, CV_8UC1, cv::Scalar(3)), out;
    flow.calc(frame, frame, out, true, true);
    EXPECT_TRUE(out.empty());
  });
  EXPECT_NE(log.find("BAnalyse: Invalid block size: 10 x 10"), std::string::npos);
  log = LogOf([] { BlockFlow flow(96, 64, false, 16, 9, false, 8, 150, 2); });
  EXPECT_NE(log.find("BAnalyse: overlap must be less or equal than half block size"), std::string::npos);
}

}  // namespace
}  // namespace ulv
