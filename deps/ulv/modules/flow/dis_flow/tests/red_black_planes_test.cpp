#include "dis_flow/red_black_planes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ulv::flow {
namespace {

cv::Mat Numbered(cv::Size size) {
  cv::Mat m(size, CV_32F);
  for (int r = 0; r < size.height; ++r)
    for (int c = 0; c < size.width; ++c) m.at<float>(r, c) = static_cast<float>(100 * r + c);
  return m;
}

// Column of cell k of `colour` in row r: the colour holds every other column.
int ColumnOf(int colour, int r, int k) { return 2 * (k - 1) + ((r + colour) & 1); }

float At(const cv::Mat& m, int r, int c) {
  return m.at<float>(std::clamp(r, 0, m.rows - 1), std::clamp(c, 0, m.cols - 1));
}

// Through the layout's neighbour rule every cell reads the image's own left,
// right, upper and lower pixels, border cells repeating the nearest pixel;
// the merge gives the image back.
TEST(RedBlackPlanes, NeighboursAreTheImagesAndTheMergeInvertsTheSplit) {
  for (cv::Size size : {cv::Size(8, 6), cv::Size(7, 5), cv::Size(1, 4), cv::Size(5, 1), cv::Size(1, 1),
                        cv::Size(2, 3)}) {
    SCOPED_TRACE(testing::Message() << size);
    const cv::Mat image = Numbered(size);
    for (bool refreshed : {false, true}) {
      RedBlackPlanes p;
      splitRedBlack(image, p);
      ASSERT_EQ(p.redEvenLen + p.blackEvenLen, size.width);
      ASSERT_EQ(p.redOddLen + p.blackOddLen, size.width);
      if (refreshed) {
        // Spoil every border cell the passes read, then rebuild them.
        for (int c = 0; c < 2; ++c) {
          p.plane(c).row(0).setTo(-1);
          p.plane(c).row(size.height + 1).setTo(-1);
          for (int r = 0; r < size.height; ++r)
            p.plane(c).at<float>(r + 1, p.length(c, r) + 1) = -1;
        }
        refreshBorders(p);
      }
      for (int colour = 0; colour < 2; ++colour) {
        const cv::Mat& own = p.plane(colour);
        const cv::Mat& other = p.plane(1 - colour);
        for (int r = 0; r < size.height; ++r) {
          const int s = neighbourShift(colour, r);
          for (int k = 1; k <= p.length(colour, r); ++k) {
            const int c = ColumnOf(colour, r, k);
            ASSERT_EQ(own.at<float>(r + 1, k), At(image, r, c)) << colour << " " << r << " " << k;
            EXPECT_EQ(other.at<float>(r + 1, k + s), At(image, r, c + 1)) << "right of " << r << "," << c;
            EXPECT_EQ(other.at<float>(r + 2, k), At(image, r + 1, c)) << "below " << r << "," << c;
            EXPECT_EQ(other.at<float>(r, k), At(image, r - 1, c)) << "above " << r << "," << c;
            if (!refreshed) EXPECT_EQ(other.at<float>(r + 1, k - 1 + s), At(image, r, c - 1));
          }
        }
      }
      cv::Mat back;
      mergeRedBlack(p, back);
      EXPECT_EQ(cv::norm(back, image, cv::NORM_INF), 0.0);
    }
  }
}

}  // namespace
}  // namespace ulv::flow
