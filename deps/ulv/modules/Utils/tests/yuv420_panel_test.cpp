/*
 * Checks that a plane taken from an I420 image is a view into the same pixels, and that unsuitable
 * images or panel numbers give an empty matrix.
 */
#include "Utils/yuv420_panel.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

TEST(Yuv420Panel, PlanesShareTheImage) {
  // 1620 rows are 1080 of luma plus half as many for the two chroma planes.
  cv::Mat i420(1620, 1920, CV_8UC1);
  const struct {
    int panel;
    int rows, cols;
    size_t offset;
  } cases[] = {{0, 1080, 1920, 0}, {1, 540, 960, 1920 * 1080}, {2, 540, 960, 1920 * 1080 + 960 * 540}};
  for (const auto& c : cases) {
    cv::Mat plane = GetPanelinYUV420p(i420, c.panel);
    EXPECT_EQ(plane.rows, c.rows);
    EXPECT_EQ(plane.cols, c.cols);
    EXPECT_EQ(plane.step[0], static_cast<size_t>(c.cols));
    EXPECT_EQ(plane.data, i420.data + c.offset);
  }
}

TEST(Yuv420Panel, RefusesWhatIsNoI420Image) {
  const cv::Mat i420(12, 8, CV_8UC1);
  // The last case is a view whose rows lie 16 bytes apart but hold 8, so its planes are not
  // contiguous.
  const cv::Mat cases[] = {cv::Mat(), cv::Mat(12, 8, CV_8UC3), cv::Mat(13, 8, CV_8UC1), cv::Mat(12, 7, CV_8UC1),
                           cv::Mat(24, 16, CV_8UC1)(cv::Rect(0, 0, 8, 12))};
  for (const cv::Mat& image : cases) EXPECT_TRUE(GetPanelinYUV420p(image, 0).empty());
  EXPECT_TRUE(GetPanelinYUV420p(i420, 3).empty());
  EXPECT_TRUE(GetPanelinYUV420p(i420, -1).empty());
}

}  // namespace
}  // namespace ulv
