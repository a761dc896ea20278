#include "Utils/cv_reinterpret_mat.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "llog/testing/log_capture.h"

namespace ulv {
namespace {

TEST(ReinterpretCVMat, RecutsRowsWithoutCopying) {
  cv::Mat records(8, 5, CV_16SC4, cv::Scalar(-3, 7, 256, 1));
  cv::Mat words = ReinterpretCVMat<cv::Vec2i>(records);
  ASSERT_EQ(words.type(), CV_32SC2);
  EXPECT_EQ(words.size(), cv::Size(5, 8));
  EXPECT_EQ(words.data, records.data);
  const cv::Vec2i first = words.at<cv::Vec2i>(2, 3);
  EXPECT_EQ(static_cast<int16_t>(first[0] & 0xffff), -3);
  EXPECT_EQ(first[0] >> 16, 7);
  EXPECT_EQ(first[1] & 0xffff, 256);
  EXPECT_EQ(first[1] >> 16, 1);

  cv::Mat padded = cv::Mat(4, 12, CV_16SC1)(cv::Rect(0, 0, 8, 4));
  cv::Mat view = ReinterpretCVMat<cv::Vec2i>(padded);
  EXPECT_EQ(view.cols, 2);
  EXPECT_EQ(view.step[0], padded.step[0]);
  EXPECT_EQ(ReinterpretCVMat<uint8_t>(cv::Mat(3, 4, CV_8UC4)).size(), cv::Size(16, 3));
}

// Each refusal is one error line with the failed condition; an empty source
// is empty without one.
TEST(ReinterpretCVMat, RefusesSizesThatDoNotDivide) {
  struct Case {
    cv::Mat source;
    const char* line;  // null: nothing logged
  };
  const Case cases[] = {
      {cv::Mat(2, 2, CV_8UC3),
       "ulv: ulv::ReinterpretCVMat: 0 != (src_elem_size % dst_elem_size) && 0 != (dst_elem_size % src_elem_size)"},
      {cv::Mat(2, 6, CV_16SC1), "ulv: ulv::ReinterpretCVMat: dst_cols * dst_elem_size != src_row_size"},
      {cv::Mat(), nullptr},
  };
  for (const Case& c : cases) {
    llog::testing::LogCapture log;
    EXPECT_TRUE(ReinterpretCVMat<cv::Vec2i>(c.source).empty());
    if (c.line == nullptr) {
      EXPECT_EQ(log.Text(), "");
    } else {
      EXPECT_NE(log.Line(c.line).find(" E cv_reinterpret_mat.h:"), std::string::npos) << log.Text();
    }
  }
}

TEST(ReinterpretCVMat, AFloatMapAsTheTextureOfItsCoordinates) {
  cv::Mat map(3240, 180, CV_32FC2, cv::Scalar(0.25f, 0.75f));
  cv::Mat texture = ReinterpretCVMat<float>(map);
  ASSERT_EQ(texture.type(), CV_32FC1);
  EXPECT_EQ(texture.size(), cv::Size(360, 3240));
  texture.at<float>(10, 21) = 0.5f;
  EXPECT_EQ(map.at<cv::Vec2f>(10, 10), cv::Vec2f(0.25f, 0.5f)) << "the download writes the map in place";
  // The view holds a reference of the map's pixels, as a header of the map does.
  EXPECT_EQ(map.u->refcount, 2);
  const cv::Mat single(4, 5, CV_32FC1);
  const cv::Mat same = ReinterpretCVMat<float>(single);
  EXPECT_EQ(same.data, single.data) << "already of the type";
  EXPECT_EQ(single.u->refcount, 2) << "the source itself, shared";
  EXPECT_EQ(ReinterpretCVMat<float>(cv::Mat(2, 3, CV_32FC3)).cols, 9);
  EXPECT_TRUE(ReinterpretCVMat<float>(cv::Mat(2, 5, CV_8UC1)).empty()) << "5 bytes are no whole floats";
  EXPECT_EQ(ReinterpretCVMat<float>(cv::Mat(2, 8, CV_8UC1)).cols, 2);
}

// A view kept after its source is released still holds the source's pixels;
// a source over foreign data gives a view over it that owns nothing either.
TEST(ReinterpretCVMat, AViewKeepsItsPixelsAfterTheSourceIsReleased) {
  cv::Mat map(40, 30, CV_32FC2, cv::Scalar(0.25f, 0.75f));
  const cv::Mat texture = ReinterpretCVMat<float>(map);
  map.release();
  ASSERT_NE(texture.u, nullptr);
  EXPECT_EQ(texture.u->refcount, 1);
  // Memory a released source gave back would be taken by this one.
  const cv::Mat other(40, 30, CV_32FC2, cv::Scalar(9.0f, 9.0f));
  EXPECT_EQ(texture.at<float>(39, 59), 0.75f);
  EXPECT_EQ(cv::countNonZero(texture != 0.25f & texture != 0.75f), 0);

  float foreign[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const cv::Mat over(2, 2, CV_32FC2, foreign);
  const cv::Mat view = ReinterpretCVMat<float>(over);
  EXPECT_EQ(view.u, nullptr);
  EXPECT_EQ(view.at<float>(1, 3), 8.0f);
}

}  // namespace
}  // namespace ulv
