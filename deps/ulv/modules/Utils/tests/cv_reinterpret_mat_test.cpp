// Views of a matrix's pixels as single-channel floats, over the same memory.
#include <gtest/gtest.h>

#include "Utils/cv_reinterpret_mat.h"

namespace ulv {
namespace {

TEST(ReinterpretCVMat, ViewsShareTheSourceMemory) {
  cv::Mat map(3240, 180, CV_32FC2, cv::Scalar(0, 0));
  cv::Mat view = ReinterpretCVMat<float>(map);
  ASSERT_EQ(view.type(), CV_32FC1);
  EXPECT_EQ(view.size(), cv::Size(360, 3240));
  EXPECT_EQ(view.data, map.data);
  view.at<float>(7, 5) = 2.5f;
  EXPECT_EQ(map.at<cv::Vec2f>(7, 2)[1], 2.5f) << "a write into the view lands in the map";
  // The view keeps the buffer alive after the source is gone.
  map.release();
  EXPECT_EQ(view.at<float>(7, 5), 2.5f);
}

TEST(ReinterpretCVMat, ElementSizesThatFitAndThoseThatDoNot) {
  struct Case {
    int type, cols;
    int expectedCols;  // -1: refused, empty result
  };
  const Case cases[] = {
      {CV_32FC1, 7, 7},    // already the type: the same header
      {CV_32FC3, 4, 12},   // three floats a pixel
      {CV_8UC1, 8, 2},     // four bytes a float
      {CV_8UC1, 5, -1},    // a row is not whole floats
      {CV_8UC3, 4, -1},    // 3 and 4 do not divide each other
      {CV_64FC1, 3, 6},    // two floats a double
  };
  for (const Case& c : cases) {
    const cv::Mat src(2, c.cols, c.type, cv::Scalar::all(0));
    const cv::Mat view = ReinterpretCVMat<float>(src);
    if (c.expectedCols < 0) {
      EXPECT_TRUE(view.empty()) << "type " << c.type << " cols " << c.cols;
      continue;
    }
    EXPECT_EQ(view.cols, c.expectedCols) << "type " << c.type;
    EXPECT_EQ(view.rows, 2);
    EXPECT_EQ(view.data, src.data);
  }
  EXPECT_TRUE(ReinterpretCVMat<float>(cv::Mat()).empty());
}

TEST(ReinterpretCVMat, AViewOfALargerMatrixKeepsItsRowStride) {
  cv::Mat big(10, 20, CV_32FC2, cv::Scalar(0, 0));
  const cv::Mat part = big(cv::Rect(3, 2, 5, 4));
  const cv::Mat view = ReinterpretCVMat<float>(part);
  EXPECT_EQ(view.size(), cv::Size(10, 4));
  EXPECT_EQ(view.step[0], big.step[0]);
  EXPECT_EQ(view.ptr<float>(1), reinterpret_cast<const float*>(big.ptr<cv::Vec2f>(3) + 3));
}

}  // namespace
}  // namespace ulv
