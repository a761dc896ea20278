#include <gtest/gtest.h>

#include <limits>

#include <opencv2/imgproc.hpp>

#include "isp/white_balance/bgr_black_level_fix.h"
#include "isp_test_support.h"

namespace {

// A dark band (green 20) with the given blue and red excess above green, over a bright rest.
cv::Mat DarkCast(int blue_excess, int red_excess) {
  cv::Mat image(200, 240, CV_16UC3, cv::Scalar(3000, 3000, 3000));
  image(cv::Rect(0, 0, 240, 80)).setTo(cv::Scalar(20 + blue_excess, 20, 20 + red_excess));
  return image;
}

using Fix = std::function<ulv::aError(cv::Mat&, const float*, float)>;

const std::pair<const char*, Fix> kVariants[] = {
    {"plain", [](cv::Mat& m, const float* g, float f) { return ulv::isp::BgrBlackLevelFix(m, g, f, cv::noArray()); }},
    {"strips", [](cv::Mat& m, const float* g, float f) { return ulv::isp::BgrBlackLevelFixHpc(m, g, f, cv::Mat()); }},
};

TEST(BgrBlackLevelFix, BalancedOffsetsAreSubtractedFromRedAndBlue) {
  const float gains[3] = {2.f, 1.f, 1.5f};
  for (const auto& [name, fix] : kVariants) {
    cv::Mat image = DarkCast(30, 40);
    // R = 80, B = 45 differ by more than 10: both move to their geometric mean
    // with m = 60, giving offsets of 35 each.
    ASSERT_EQ(fix(image, gains, 0.2f).code, 0) << name;
    EXPECT_EQ(image.at<cv::Vec3w>(10, 10), cv::Vec3w(50 - 35, 20, 60 - 35)) << name;
    EXPECT_EQ(image.at<cv::Vec3w>(150, 10), cv::Vec3w(3000 - 35, 3000, 3000 - 35)) << name;
  }
  // A red value below its offset stops at 0.
  cv::Mat image = DarkCast(30, 40);
  image.at<cv::Vec3w>(199, 239) = cv::Vec3w(5, 5, 5);
  ASSERT_EQ(ulv::isp::BgrBlackLevelFix(image, gains, 0.2f, cv::noArray()).code, 0);
  EXPECT_EQ(image.at<cv::Vec3w>(199, 239), cv::Vec3w(0, 5, 0));
}

TEST(BgrBlackLevelFix, ImplausibleMeasurementsLeaveTheImage) {
  const float unit[3] = {1.f, 1.f, 1.f};
  struct Case {
    const char* name;
    int blue, red;
    float fraction;
    bool fixed;
  };
  const Case cases[] = {
      {"red excess below 1", 8, 0, 0.2f, false},
      {"red 8 times blue", 2, 16, 0.2f, false},
      {"red 7 times blue", 2, 14, 0.2f, true},
      {"too few dark pixels", 8, 8, 0.00001f, false},
  };
  for (const Case& c : cases) {
    cv::Mat image = DarkCast(c.blue, c.red);
    if (std::string(c.name) == "too few dark pixels") {
      image.setTo(cv::Scalar(3000, 3000, 3000));
      image(cv::Rect(100, 100, 2, 2)).setTo(cv::Scalar(28, 20, 28));
    }
    const cv::Mat before = image.clone();
    ASSERT_EQ(ulv::isp::BgrBlackLevelFix(image, unit, c.fraction, cv::noArray()).code, 0) << c.name;
    cv::Mat diff;
    cv::absdiff(image, before, diff);
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)) > 0, c.fixed) << c.name;
  }
  isp_test::LogCapture log;
  cv::UMat umat(4, 4, CV_16UC3);
  EXPECT_EQ(ulv::isp::BgrBlackLevelFix(umat, unit, 0.1f, cv::noArray()).code, -3);
  EXPECT_NE(log.Text().find("ulv: not supported. "), std::string::npos);
}

// A fraction outside 0..1 is measured like its bound: above 1 the walk ends
// at the last dark bin as for 1, below 0 the need is that of 0 (1 sample in
// the plain variant, none in the strips).
TEST(BgrBlackLevelFix, FractionsOutsideTheShareActLikeTheirBound) {
  const float gains[3] = {2.f, 1.f, 1.5f};
  const std::pair<float, float> cases[] = {{1.5f, 1.f}, {-0.1f, 0.f}};
  for (const auto& [name, fix] : kVariants)
    for (const auto& [outside, bound] : cases) {
      cv::Mat image = DarkCast(30, 40), expected = DarkCast(30, 40);
      ASSERT_EQ(fix(image, gains, outside).code, 0) << name << " " << outside;
      ASSERT_EQ(fix(expected, gains, bound).code, 0) << name << " " << bound;
      EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0) << name << " " << outside;
    }
}

// Images without a pixel and gains that cannot divide: both variants refuse
// them and leave the image as it was.
TEST(BgrBlackLevelFix, RefusesWhatItCannotMeasure) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float unit[3] = {1.f, 1.f, 1.f}, zero_red[3] = {0.f, 1.f, 1.f}, nan_blue[3] = {1.f, 1.f, nan};
  struct Case {
    const char* name;
    cv::Mat image;
    const float* gains;
    float fraction;
    const char* text;
  };
  const Case cases[] = {
      {"no rows", cv::Mat(0, 5, CV_16UC3), unit, 0.2f, "ulv: input should be CV_16UC3."},
      {"one channel", cv::Mat(8, 8, CV_16UC1, cv::Scalar(20)), unit, 0.2f, "ulv: input should be CV_16UC3."},
      {"no gains", DarkCast(30, 40), nullptr, 0.2f, "ulv: invalid gains."},
      {"red gain 0", DarkCast(30, 40), zero_red, 0.2f, "ulv: invalid gains."},
      {"blue gain no number", DarkCast(30, 40), nan_blue, 0.2f, "ulv: invalid gains."},
  };
  for (const auto& [name, fix] : kVariants)
    for (const Case& c : cases) {
      // A copy (an empty one keeps its type only as a header).
      cv::Mat image = c.image.empty() ? c.image : c.image.clone();
      isp_test::LogCapture log;
      EXPECT_EQ(fix(image, c.gains, c.fraction).code, -10) << name << " " << c.name;
      EXPECT_NE(log.Text().find(c.text), std::string::npos) << name << " " << c.name << ": " << log.Text();
      if (!image.empty()) EXPECT_EQ(cv::norm(image, c.image, cv::NORM_INF), 0.0) << name << " " << c.name;
    }
  cv::Mat out;
  EXPECT_EQ(ulv::isp::internal::StripBoxBlur(cv::Mat(), out, cv::Size(11, 11), 6).code, -10);
  EXPECT_EQ(ulv::isp::internal::StripBoxBlur(DarkCast(1, 1), out, cv::Size(0, 11), 6).code, -10);
  EXPECT_TRUE(out.empty());
}

TEST(StripBoxBlur, EqualsOneBoxBlurOfTheWholeImage) {
  for (const cv::Size size : {cv::Size(1000, 300), cv::Size(333, 1001), cv::Size(64, 120)}) {
    const cv::Mat image = isp_test::RandomImage(size.height, size.width, CV_16UC3, 0, 65535);
    cv::Mat strips, whole;
    ASSERT_EQ(ulv::isp::internal::StripBoxBlur(image, strips, cv::Size(11, 11), 6).code, 0);
    cv::blur(image, whole, cv::Size(11, 11), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    EXPECT_EQ(cv::countNonZero(cv::Mat(strips != whole).reshape(1)), 0) << size;
  }
}

}  // namespace
