/*
 * Checks that splitting an image into a * b planes, one per position in a repeating cell, takes
 * the right samples, and that merging the planes back writes only where they differ enough. Both
 * functions order the planes row by row through the cell. Unusable periods, types and plane sizes
 * have to be refused with the output unchanged.
 */
#include <gtest/gtest.h>

#include <vector>

#include "isp/common/phase_planes.h"
#include "isp_test_support.h"

namespace {

using ulv::isp::MergePhasePlanes;
using ulv::isp::SplitPhasePlanes;

TEST(PhasePlanes, SplitTakesEveryPhaseAndDropsTheRemainder) {
  for (const cv::Size size : {cv::Size(4, 4), cv::Size(5, 5), cv::Size(9, 7)})
    for (int channels : {1, 3})
      for (const auto& [a, b] : {std::pair<int, int>{2, 2}, {3, 2}, {1, 3}}) {
        const cv::Mat image = isp_test::RandomImage(size.height, size.width, CV_8UC(channels), 0, 255);
        std::vector<cv::Mat> planes;
        ASSERT_EQ(SplitPhasePlanes(image, a, b, planes).code, 0);
        ASSERT_EQ(planes.size(), static_cast<size_t>(a * b));
        for (int j = 0; j < b; ++j)
          for (int i = 0; i < a; ++i) {
            // The period across is a and the one down is b. A 9 x 7 image with a = 3 and b = 2
            // gives six 3 x 3 planes, and its seventh row belongs to none.
            const cv::Mat& p = planes[i + j * a];
            ASSERT_EQ(p.size(), cv::Size(size.width / a, size.height / b));
            for (int y = 0; y < p.rows; ++y)
              for (int x = 0; x < p.cols; ++x)
                for (int k = 0; k < channels; ++k)
                  ASSERT_EQ(p.ptr<uint8_t>(y)[x * channels + k],
                            image.ptr<uint8_t>(y * b + j)[(x * a + i) * channels + k]);
          }
        // Merging the planes back unchanged restores the covered samples.
        cv::Mat merged(image.size(), image.type(), cv::Scalar::all(0));
        ASSERT_EQ(MergePhasePlanes(merged, a, b, planes, 0).code, 0);
        const cv::Rect covered(0, 0, size.width / a * a, size.height / b * b);
        EXPECT_EQ(cv::norm(merged(covered), image(covered), cv::NORM_INF), 0.0);
      }
}

TEST(PhasePlanes, MergeWritesOnlyBeyondTheThreshold) {
  struct Case {
    int image, plane, threshold, expected;
  };
  // The difference has to exceed the threshold: 110 against 100 is exactly 10 and leaves 100,
  // while 111 is written. It works the same downwards, with 90 and 89.
  for (const Case& c : {Case{100, 110, 10, 100}, Case{100, 111, 10, 111}, Case{100, 90, 10, 100},
                        Case{100, 89, 10, 89}, Case{100, 101, 0, 101}}) {
    cv::Mat image(4, 4, CV_8UC1, cv::Scalar(c.image));
    std::vector<cv::Mat> planes(4, cv::Mat(2, 2, CV_8UC1, cv::Scalar(c.plane)));
    ASSERT_EQ(MergePhasePlanes(image, 2, 2, planes, c.threshold).code, 0);
    EXPECT_EQ(cv::countNonZero(image != c.expected), 0) << c.plane << " " << c.threshold;
  }
}

TEST(PhasePlanes, RefusesWhatItCannotAddress) {
  const cv::Mat image(4, 4, CV_8UC1, cv::Scalar(3));
  std::vector<cv::Mat> planes;
  // A period of 5 on a 4 x 4 image leaves a plane without a sample; one of
  // 2^20 by 2^20 would ask for a trillion planes.
  for (const auto& [a, b] : {std::pair<int, int>{0, 2}, {2, 0}, {-1, 2}, {5, 2}, {2, 5}, {1 << 20, 1 << 20}})
    EXPECT_EQ(SplitPhasePlanes(image, a, b, planes).code, -10) << a << " " << b;
  EXPECT_EQ(SplitPhasePlanes(cv::Mat(4, 4, CV_16UC1), 2, 2, planes).code, -10);
  EXPECT_EQ(SplitPhasePlanes(cv::Mat(), 2, 2, planes).code, -10);
  EXPECT_TRUE(planes.empty());

  cv::Mat out(4, 4, CV_8UC1, cv::Scalar(3));
  const std::vector<cv::Mat> three(3, cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
  std::vector<cv::Mat> uneven(4, cv::Mat(2, 2, CV_8UC1, cv::Scalar(9)));
  uneven[3] = cv::Mat(1, 2, CV_8UC1, cv::Scalar(9));
  // Three plane rows at a period of 2 would need 6 image rows where there are 4.
  const std::vector<cv::Mat> too_large(4, cv::Mat(3, 2, CV_8UC1, cv::Scalar(9)));
  for (const auto* p : {&three, static_cast<const std::vector<cv::Mat>*>(&uneven), &too_large})
    EXPECT_EQ(MergePhasePlanes(out, 2, 2, *p, 0).code, -10);
  // 4 / 5 leaves planes of width 0, so even planes of the matching size are refused.
  EXPECT_EQ(MergePhasePlanes(out, 5, 1, std::vector<cv::Mat>(5, cv::Mat(4, 0, CV_8UC1)), 0).code, -10);
  cv::Mat wide(4, 4, CV_16UC1, cv::Scalar(3));
  EXPECT_EQ(MergePhasePlanes(wide, 2, 2, std::vector<cv::Mat>(4, cv::Mat(2, 2, CV_16UC1)), 0).code, -10);
  // Covers the refused merges into out together: none of them wrote a 9.
  EXPECT_EQ(cv::countNonZero(out != 3), 0);
}

}  // namespace
