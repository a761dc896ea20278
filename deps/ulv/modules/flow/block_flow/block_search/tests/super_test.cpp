// Super frames: the buffer sizes of the pyramid layout, where each level lies
// in the buffer, and the frames the builder refuses.
#include "block_search/super.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "log_capture.h"

namespace ulv::block_flow {
namespace {

TEST(Super, BufferSizesFollowTheLayout) {
  struct Case {
    int width, height, padding, levels, pel;
    int superWidth, superHeight, levelCount;
  };
  const Case cases[] = {
      // 4 x 1096 rows for level 0, then 556, 286, 151, 84, 50 and 33.
      {1920, 1080, 8, 7, 2, 1936, 5544, 7},
      // 4 x 1080, then 540, 270, 135, 67, 33 and 16.
      {1920, 1080, 0, 7, 2, 1920, 5381, 7},
      {1920, 1080, 0, 7, 1, 1920, 2141, 7},
      // Asking for more levels than a 16 x 8 frame allows (8, 4, 2) gives those.
      {16, 8, 0, 9, 1, 16, 14, 3},
      {16, 8, 0, 0, 1, 16, 14, 3},
  };
  for (const Case& c : cases) {
    const Super super(c.width, c.height, false, c.padding, c.padding, c.levels, c.pel, 2, 2);
    EXPECT_EQ(super.superWidth(), c.superWidth) << c.width << " border " << c.padding;
    EXPECT_EQ(super.superHeight(), c.superHeight) << c.width << " border " << c.padding;
    EXPECT_EQ(super.levelCount(), c.levelCount) << c.width << " border " << c.padding;
  }
}

// A constant frame makes every level's padded area constant and leaves the
// rest of the buffer zero: each level's rectangle shows where it lies. (A
// reduced level's visible rows also keep the reduction's scratch up to twice
// its width, which is constant here too.)
TEST(Super, LevelsLieAtTheirRowsLeftAligned) {
  const int width = 64, height = 40, pad = 4, pel = 2, r = 2;
  Super super(width, height, true, pad, pad, 0, pel, 2, 2);
  cv::Mat frame(height * 3 / 2, width, CV_8U, cv::Scalar(77));
  std::vector<cv::Mat> out;
  super.GetFrame(frame, out);
  ASSERT_EQ(out.size(), 3u);
  for (int plane = 0; plane < 3; ++plane) {
    const int ratio = plane == 0 ? 1 : r, p = pad / ratio;
    cv::Mat expected = cv::Mat::zeros(out[plane].size(), CV_8U);
    int row = 0, w = width, h = height;  // luma sizes of the level
    for (int level = 0; level < super.levelCount(); ++level) {
      const int pw = w / ratio, ph = h / ratio;
      const int rows = (level == 0 ? pel * pel : 1) * (ph + 2 * p);
      expected(cv::Rect(0, row, pw + 2 * p, rows)).setTo(77);
      if (level > 0) expected(cv::Rect(0, row + p, std::max(pw + 2 * p, p + 2 * pw), ph)).setTo(77);
      row += rows;
      w = r * ((w / r + 1) / 2);
      h = r * ((h / r + 1) / 2);
    }
    EXPECT_GE(out[plane].rows, row);
    EXPECT_EQ(cv::countNonZero(out[plane] != expected), 0) << "plane " << plane;
  }
}

TEST(Super, RefusesFramesOfAnotherShape) {
  Super luma(32, 24, false, 4, 4, 0, 2, 2, 2);
  Super i420(32, 24, true, 4, 4, 0, 2, 2, 2);
  std::vector<cv::Mat> keep = {cv::Mat(3, 3, CV_8U, cv::Scalar(1))};
  struct Case {
    Super& super;
    cv::Mat frame;
    const char* message;
  };
  Case cases[] = {
      {luma, cv::Mat(24, 32, CV_8UC3), "input image is empty or input channel is not equal to 1!"},
      {luma, cv::Mat(), "input image is empty or input channel is not equal to 1!"},
      {luma, cv::Mat(24, 33, CV_8U), "input image size error!"},
      {luma, cv::Mat(25, 32, CV_8U), "input image size error!"},
      {i420, cv::Mat(24, 32, CV_8U), "input image size error!"},
  };
  for (Case& c : cases) {
    std::vector<cv::Mat> out = keep;
    const std::string log = testing::LogOf([&] { c.super.GetFrame(c.frame, out); });
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, keep[0].data) << "the output was touched";
  }
  std::vector<cv::Mat> out;
  i420.GetFrame(cv::Mat(36, 32, CV_8U, cv::Scalar(3)), out);
  EXPECT_EQ(out.size(), 3u);
}

TEST(Super, RefusesWhatItCannotBuild) {
  EXPECT_THROW(Super(32, 24, false, 4, 4, 0, 3, 2, 2), std::invalid_argument);
  EXPECT_THROW(Super(32, 24, false, 4, 4, 0, 0, 2, 2), std::invalid_argument);
  EXPECT_THROW(Super(1, 24, false, 4, 4, 0, 1, 2, 2), std::invalid_argument);
  EXPECT_THROW(Super(3, 24, true, 4, 4, 0, 1, 2, 2), std::invalid_argument);
  EXPECT_NO_THROW(Super(2, 2, false, 0, 0, 0, 1, 2, 2));
}

}  // namespace
}  // namespace ulv::block_flow
