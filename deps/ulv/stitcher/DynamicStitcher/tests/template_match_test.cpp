// The stitcher's template matcher and integral against the image library's
// own matchTemplate and integral on random and textured images.
#include <functional>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "DynamicStitcher/myIntegral.h"
#include "DynamicStitcher/mytemplmatch.h"

namespace cvn {
namespace {

// Conversion comes last, so an 8-bit and a float texture of equal size and seed show the same
// pattern, apart from the rounding to whole values.
cv::Mat texture(cv::Size size, int type, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_32F);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
  cv::GaussianBlur(noise, noise, cv::Size(0, 0), 1.5);
  cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
  cv::Mat out;
  noise.convertTo(out, type);
  return out;
}

// |a - b| within rel of the largest magnitude of the oracle.
void expectClose(const cv::Mat& got, const cv::Mat& want, double rel) {
  // A size mismatch ends this helper early, since the subtraction below needs equal sizes; the
  // calling test continues.
  ASSERT_EQ(got.size(), want.size());
  double lo, hi;
  cv::minMaxLoc(cv::abs(want), &lo, &hi);
  // The floor of 1 keeps the tolerance from vanishing when the expected scores are tiny. With rel
  // = 1e-4, a largest score of 0.5 allows 1e-4, while one of 2000000 allows 200.
  const double scale = std::max(hi, 1.0);
  cv::Mat diff = cv::abs(got - want);
  double maxDiff;
  cv::Point where;
  cv::minMaxLoc(diff, nullptr, &maxDiff, nullptr, &where);
  // On failure the worst pixel is read as float, so both matrices must be single-channel 32-bit
  // float, as match results are.
  EXPECT_LE(maxDiff, rel * scale) << "at " << where << " got " << got.at<float>(where)
                                  << " want " << want.at<float>(where);
}

struct MatchCase {
  int method;
  cv::Size image, templ;
  int type;
};

class SingleTemplate : public ::testing::TestWithParam<MatchCase> {};

TEST_P(SingleTemplate, MatchesTheLibraryWithin1e4Relative) {
  const MatchCase c = GetParam();
  const cv::Mat img = texture(c.image, c.type, 7);
  // The template is cut from the image itself, so one position is an exact match: for a 60 x 52
  // image it is (20, 13), and 13 + 35 = 48 still fits the height. The clone gives it memory of its
  // own instead of a view with the image's row stride.
  const cv::Mat templ = img(cv::Rect(c.image.width / 3, c.image.height / 4, c.templ.width,
                                     c.templ.height)).clone();
  cv::Mat want, got;
  cv::matchTemplate(img, templ, want, c.method);
  myMatchTemplate m;
  m.run(img, templ, got, c.method);
  expectClose(got, want, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SingleTemplate,
    ::testing::Values(MatchCase{cv::TM_SQDIFF, {60, 52}, {8, 35}, CV_8U},
                      MatchCase{cv::TM_CCOEFF_NORMED, {60, 52}, {8, 35}, CV_8U},
                      MatchCase{cv::TM_SQDIFF_NORMED, {60, 52}, {8, 35}, CV_8U},
                      MatchCase{cv::TM_CCORR, {60, 52}, {8, 35}, CV_8U},
                      MatchCase{cv::TM_CCORR_NORMED, {60, 52}, {8, 35}, CV_8U},
                      MatchCase{cv::TM_CCOEFF, {60, 52}, {8, 35}, CV_8U},
                      // Several tiles across and down.
                      MatchCase{cv::TM_SQDIFF, {700, 420}, {24, 20}, CV_8U},
                      MatchCase{cv::TM_CCOEFF_NORMED, {700, 420}, {24, 20}, CV_8U},
                      // Float images: window sums from double integrals.
                      MatchCase{cv::TM_CCORR, {90, 70}, {9, 11}, CV_32F},
                      MatchCase{cv::TM_SQDIFF, {90, 70}, {9, 11}, CV_32F},
                      MatchCase{cv::TM_SQDIFF_NORMED, {90, 70}, {9, 11}, CV_32F},
                      MatchCase{cv::TM_CCORR_NORMED, {90, 70}, {9, 11}, CV_32F},
                      MatchCase{cv::TM_CCOEFF, {90, 70}, {9, 11}, CV_32F},
                      MatchCase{cv::TM_CCOEFF_NORMED, {300, 60}, {8, 35}, CV_32F}));

// An image matched with itself leaves one position, whose normalised score is 1. In the second
// part the smaller picture is passed as the image; run has to exchange the two, and as the same
// computation then follows, the results must be equal to the last bit.
TEST(SingleTemplate, EqualSizesGiveTheDirectScoreAndSwappedRolesTheSame) {
  const cv::Mat a = texture({12, 30}, CV_8U, 3);
  myMatchTemplate m;
  cv::Mat self;
  m.run(a, a, self, cv::TM_CCOEFF_NORMED);
  ASSERT_EQ(self.size(), cv::Size(1, 1));
  EXPECT_NEAR(self.at<float>(0, 0), 1.0f, 1e-6);

  const cv::Mat big = texture({40, 50}, CV_8U, 4);
  const cv::Mat small = big(cv::Rect(5, 6, 12, 30)).clone();
  cv::Mat straight, swapped;
  m.run(big, small, straight, cv::TM_CCOEFF_NORMED);
  m.run(small, big, swapped, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(cv::norm(straight, swapped, cv::NORM_INF), 0.0);
}

// A constant template has no variance, so the normalised coefficient would divide zero by zero.
// The agreed result is exactly 1 at every position, hence the comparison without a tolerance.
TEST(SingleTemplate, FlatTemplateScoresOneEverywhere) {
  const cv::Mat img = texture({40, 40}, CV_8U, 5);
  const cv::Mat flat(10, 10, CV_8U, cv::Scalar(90));
  myMatchTemplate m;
  cv::Mat r;
  m.run(img, flat, r, cv::TM_CCOEFF_NORMED);
  EXPECT_EQ(cv::countNonZero(r != 1.0f), 0);
}

TEST(RectangleList, EveryRectangleMatchesItsSingleRun) {
  // A belt-like strip wide enough for several tiles and seven block rectangles.
  const cv::Mat strip = texture({300, 52}, CV_8U, 11);
  const cv::Mat left = texture({300, 52}, CV_8U, 12);
  std::vector<cv::Rect> rects;
  // All rectangles share one size, as the list run requires, and lie at x = 0, 40, ..., 240, in
  // rows 9 to 43 of 52.
  for (int j = 0; j < 7; ++j) rects.emplace_back(j * 40, 9, 8, 35);
  // One result slot for each rectangle is set up before the run.
  std::vector<cv::Mat> results(rects.size());
  myMatchTemplate m;
  // Must come before the first list run, because the plans are made only on this request; without
  // it the run raises the error of the "never prepared" case below.
  m.setNeedPrepareDFT(1);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses plans and buffers
    m.run(strip, left, results, rects, cv::TM_CCOEFF_NORMED);
    for (size_t i = 0; i < rects.size(); ++i) {
      cv::Mat want;
      cv::matchTemplate(strip, left(rects[i]), want, cv::TM_CCOEFF_NORMED);
      expectClose(results[i], want, 1e-4);
    }
  }
  m.release();
  // The flag is set again after release, so that the next run makes its plans anew, here for
  // another method on the same object.
  m.setNeedPrepareDFT(1);
  m.run(strip, left, results, rects, cv::TM_SQDIFF);
  cv::Mat want;
  cv::matchTemplate(strip, left(rects[3]), want, cv::TM_SQDIFF);
  expectClose(results[3], want, 1e-4);
}

// Same layout as the test above, with float pixels, so the transforms and window sums start from
// unrounded values.
TEST(RectangleList, FloatStripsMatchAsEightBitOnes) {
  const cv::Mat strip = texture({300, 52}, CV_32F, 13);
  const cv::Mat left = texture({300, 52}, CV_32F, 14);
  std::vector<cv::Rect> rects;
  for (int j = 0; j < 7; ++j) rects.emplace_back(j * 40, 9, 8, 35);
  std::vector<cv::Mat> results(rects.size());
  myMatchTemplate m;
  m.setNeedPrepareDFT(1);
  m.run(strip, left, results, rects, cv::TM_CCOEFF_NORMED);
  for (size_t i = 0; i < rects.size(); ++i) {
    cv::Mat want;
    cv::matchTemplate(strip, left(rects[i]), want, cv::TM_CCOEFF_NORMED);
    expectClose(results[i], want, 1e-4);
  }
}

// Three-channel images: each channel's plane is extracted (and converted to
// the working depth through the work buffer) before its transform.
TEST(ThreeChannels, SingleAndRectangleRunsMatchTheLibrary) {
  for (const int depth : {CV_8U, CV_32F}) {
    std::vector<cv::Mat> a, b;
    // Every channel gets a seed of its own, 21 to 23 for the strip and 31 to 33 for the template
    // image, so mixing up channels would change the scores.
    for (unsigned k = 0; k < 3; ++k) {
      a.push_back(texture({300, 52}, depth, 21 + k));
      b.push_back(texture({300, 52}, depth, 31 + k));
    }
    cv::Mat strip, left;
    cv::merge(a, strip);
    cv::merge(b, left);
    for (const int method : {cv::TM_CCORR, cv::TM_SQDIFF, cv::TM_CCOEFF_NORMED}) {
      const cv::Mat templ = left(cv::Rect(100, 9, 8, 35));
      cv::Mat want, got;
      cv::matchTemplate(strip, templ, want, method);
      // One matcher does the single run and then the list run, so state left by the first must not
      // disturb the second.
      myMatchTemplate m;
      m.run(strip, templ, got, method);
      expectClose(got, want, 1e-4);

      std::vector<cv::Rect> rects;
      for (int j = 0; j < 7; ++j) rects.emplace_back(j * 40, 9, 8, 35);
      std::vector<cv::Mat> results(rects.size());
      m.setNeedPrepareDFT(1);
      m.run(strip, left, results, rects, method);
      for (size_t i = 0; i < rects.size(); ++i) {
        cv::matchTemplate(strip, left(rects[i]), want, method);
        expectClose(results[i], want, 1e-4);
      }
    }
  }
}

struct ErrorCase {
  const char* name;
  // The lambdas below capture the test's images by reference, so they may only be called while the
  // test body is running.
  std::function<void()> call;
  int code;
  const char* text;
};

TEST(TemplateMatchErrors, RaiseTheLibraryErrorWithTheCondition) {
  const cv::Mat u8 = texture({20, 20}, CV_8U, 1);
  const cv::Mat f32 = texture({20, 20}, CV_32F, 1);
  // -215 is the library's code for a failed assertion and -210 the one for an unsupported format.
  // The texts repeat conditions as written in the matcher, so renaming a variable in such a
  // condition means changing the text here too.
  const ErrorCase cases[] = {
      {"method out of range",
       [&] { cv::Mat r; myMatchTemplate().run(u8, u8(cv::Rect(0, 0, 4, 4)), r, 6); }, -215,
       "TM_SQDIFF <= method && method <= TM_CCOEFF_NORMED"},
      {"types differ",
       [&] { cv::Mat r; myMatchTemplate().run(u8, f32(cv::Rect(0, 0, 4, 4)), r, 5); }, -215,
       "type == _templ.type()"},
      {"smaller one way, larger the other",
       [&] { cv::Mat r; myMatchTemplate().run(u8(cv::Rect(0, 0, 20, 4)), u8(cv::Rect(0, 0, 8, 8)), r, 5); },
       -215, "_img.size().height <= _templ.size().height"},
      {"no rectangles",
       [&] { std::vector<cv::Mat> r; myMatchTemplate().run(u8, u8, r, std::vector<cv::Rect>(), 5); }, -215,
       "trects.size() != 0"},
      {"rectangle larger than the image",
       [&] { std::vector<cv::Mat> r(1); myMatchTemplate().run(u8(cv::Rect(0, 0, 4, 4)), u8, r, {cv::Rect(0, 0, 8, 8)}, 5); },
       -215, "img.rows >= trects[0].height"},
      {"never prepared",
       [&] { std::vector<cv::Mat> r(1); myMatchTemplate().run(u8, u8, r, {cv::Rect(0, 0, 4, 4)}, 5); },
       -215, "templ.cols <= m_dftsz.width"},
      {"integral of 16-bit into 32-bit sums",
       [&] { cv::Mat s, q; myIntegral(cv::Mat(4, 4, CV_16U), s, q, CV_32S, CV_64F); }, -210, ""},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Reached only if the call returned normally, which counts as a failure because each case
      // must throw.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_NE(e.err.find(c.text), std::string::npos) << c.name << ": " << e.err;
    }
  }
}

struct IntegralCase {
  int srcType, sdepth, sqdepth;
};

TEST(Integral, EqualsTheLibraryIntegral) {
  const IntegralCase cases[] = {
      {CV_8UC1, CV_32S, CV_32S}, {CV_8UC1, CV_32S, CV_64F}, {CV_8UC3, CV_32S, CV_32S},
      {CV_8UC1, CV_32F, CV_64F}, {CV_8UC1, CV_64F, CV_64F}, {CV_16UC1, CV_64F, CV_64F},
      {CV_16SC1, CV_64F, CV_64F}, {CV_32FC1, CV_32F, CV_64F}, {CV_64FC1, CV_64F, CV_64F},
  };
  cv::RNG rng(9);
  for (const auto& c : cases) {
    cv::Mat src(37, 53, c.srcType);
    // The upper bound is exclusive. 16-bit signed values start as 0..99 and become -50..49 on the
    // next line, so their sums also run over negative input.
    rng.fill(src, cv::RNG::UNIFORM, 0, CV_MAT_DEPTH(c.srcType) == CV_16S ? 100 : 250);
    if (CV_MAT_DEPTH(c.srcType) == CV_16S) src -= cv::Scalar::all(50);
    cv::Mat sum, sqsum, wantSum, wantSq;
    myIntegral(src, sum, sqsum, c.sdepth, c.sqdepth);
    // Expected squares are always computed in double, whatever depth the case asks for; the tested
    // ones are converted to double before the comparison.
    cv::integral(src, wantSum, wantSq, c.sdepth, CV_64F);
    EXPECT_EQ(sum.type(), CV_MAKETYPE(c.sdepth, src.channels()));
    // Exact equality also covers the float source, where rounding depends on the order of the
    // additions, so changing that order can break this check.
    EXPECT_EQ(cv::norm(sum, wantSum, cv::NORM_INF), 0.0) << src.type() << " " << c.sdepth;
    cv::Mat sq64;
    sqsum.convertTo(sq64, CV_64F);
    EXPECT_LE(cv::norm(sq64, wantSq, cv::NORM_INF), c.sqdepth == CV_32F ? 1.0 : 0.0);
  }
  // Default depths of an 8-bit source: 32-bit sum and squared sum.
  cv::Mat src(5, 5, CV_8U, cv::Scalar(255)), sum, sqsum;
  myIntegral(src, sum, sqsum);
  EXPECT_EQ(sum.type(), CV_32S);
  EXPECT_EQ(sqsum.type(), CV_32S);
  // The table has one more row and column than the source, both zero at the start, so the total is
  // at (5, 5): 25 * 65025 = 1625625.
  EXPECT_EQ(sqsum.at<int>(5, 5), 25 * 255 * 255);
}

}  // namespace
}  // namespace cvn
