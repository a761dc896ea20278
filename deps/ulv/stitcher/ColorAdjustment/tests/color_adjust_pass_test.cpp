// The adjust pass on a dual-fisheye frame rendered from a known scene: its
// seam strips see the same scene through both lenses, and a darker,
// bluer right lens is brought back to the left lens's strip.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "ColorAdjustment/color_adjustment.h"
#include "dual_fisheye_scene.h"

namespace cvn {
namespace {

using stitcher::testing::backToBackRig;
using stitcher::testing::DualFisheyeRig;
using stitcher::testing::renderDualFisheye;
using stitcher::testing::texturedEquirect;

// Side of one lens's square image. The frame holds two side by side, 480 x 240, and column kSide
// is where the right lens begins.
constexpr int kSide = 240;

// The empty kernel size lets OpenCV derive it from the sigma of 12 pixels.
cv::Mat smooth(const cv::Mat& image) {
  cv::Mat out;
  cv::GaussianBlur(image, out, cv::Size(), 12);
  return out;
}

// The rig comes first because members are initialised in declaration order and both frames are
// rendered with it.
struct Scene {
  DualFisheyeRig rig = backToBackRig(kSide, 21);
  cv::Mat frame = renderDualFisheye(texturedEquirect(4 * kSide, 2 * kSide, 11), rig, 2);
  // The same scene without edges: both strips' pixel pairs all agree.
  cv::Mat smoothFrame = renderDualFisheye(smooth(texturedEquirect(4 * kSide, 2 * kSide, 11)), rig, 2);
};

// Built on first use and shared by the tests, which avoids rendering again. It is const, so a test
// that adjusts a frame must clone it first.
const Scene& scene() {
  static const Scene s;
  return s;
}

// Samples the frame through a strip map as a viewer of the seam would see it. The map is
// normalised, so it is first scaled to pixels: in a frame 480 wide, 1 becomes column 479.
// Positions outside the frame come out black.
cv::Mat strip(const cv::Mat& frame, const cv::Mat& map) {
  cv::Mat px, out;
  cv::multiply(map, cv::Scalar(frame.cols - 1, frame.rows - 1), px);
  cv::remap(frame, out, px, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
  return out;
}

// Mean colour of the strip pixels both lenses map into their images.
cv::Scalar stripMean(const cv::Mat& frame, const ColorAdjustment& ca, int lens) {
  // Lens 0 picks the first map and any other number the second.
  const cv::Mat& map = lens == 0 ? ca.lens0StripMap() : ca.lens1StripMap();
  cv::Mat x0, x1;
  cv::extractChannel(ca.lens0StripMap(), x0, 0);
  cv::extractChannel(ca.lens1StripMap(), x1, 0);
  // The mask needs both x coordinates above 0, whichever lens is measured. The two lenses are thus
  // averaged over the same strip pixels, and their means can be compared.
  return cv::mean(strip(frame, map), (x0 > 0) & (x1 > 0));
}

// Compares the lenses' strips pixel by pixel, then sets that difference against one that a
// misaligned strip would give. The second measure ties the limit to how much texture the scene
// has.
TEST(AdjustPass, BothStripsSeeTheSameSceneAlongTheSeam) {
  ColorAdjustment ca;
  ASSERT_TRUE(ca.initAdjust(scene().rig.offsetText(), scene().frame.cols, scene().frame.rows));
  ASSERT_EQ(ca.lens0StripMap().size(), cv::Size(ca.stripWidth(), ca.stripHeight()));
  cv::Mat a = strip(scene().frame, ca.lens0StripMap()), b = strip(scene().frame, ca.lens1StripMap());
  cv::Mat x0, x1;
  cv::extractChannel(ca.lens0StripMap(), x0, 0);
  cv::extractChannel(ca.lens1StripMap(), x1, 0);
  const cv::Mat both = (x0 > 0) & (x1 > 0);
  // More than half the strip must be covered by both lenses, otherwise the means below would rest
  // on too few pixels.
  ASSERT_GT(cv::countNonZero(both), ca.stripWidth() * ca.stripHeight() / 2);
  // Both lenses sample one textured scene at each strip pixel: the strips
  // agree far better than the strip of one lens against itself shifted.
  cv::Mat d, shifted;
  cv::absdiff(a, b, d);
  const double same = cv::mean(d, both)[0];
  // Row r is compared with row r + 20, so the last 20 rows have no partner and the mask is cut to
  // the same height.
  cv::absdiff(a.rowRange(0, a.rows - 20), a.rowRange(20, a.rows), shifted);
  const double apart = cv::mean(shifted, both.rowRange(0, a.rows - 20))[0];
  std::printf("strip difference %.2f, against a 20-row shift %.2f\n", same, apart);
  EXPECT_LT(same, 6.0);
  // A strip difference of 5 would need a shifted difference above 20.
  EXPECT_LT(same * 4, apart);
}

// Tints the right half, runs the pass and measures how far the right strip's mean has moved
// towards the left lens's. The target comes from the untinted frame, so it does not depend on what
// the pass does to the left half.
TEST(AdjustPass, BringsADarkerBluerRightLensToTheLeftLens) {
  ColorAdjustment ca;
  ASSERT_TRUE(ca.initAdjust(scene().rig.offsetText(), scene().frame.cols, scene().frame.rows));
  cv::Mat frame = scene().smoothFrame.clone();
  cv::Mat right = frame.colRange(kSide, 2 * kSide);
  // The right half is a view, so this writes into the frame itself. Channels are in BGR order:
  // blue keeps 0.9 while green and red drop to 0.7.
  cv::multiply(right, cv::Scalar(0.9, 0.7, 0.7), right);
  const cv::Scalar target = stripMean(scene().smoothFrame, ca, 0);
  const cv::Scalar before = stripMean(frame, ca, 1);
  // The pass works in place, so the comparison at the end needs its own copy of the left half.
  const cv::Mat leftBefore = frame.colRange(0, kSide).clone();
  ASSERT_TRUE(ca.adjust(frame));
  const cv::Scalar after = stripMean(frame, ca, 1);
  for (int c = 0; c < 3; ++c) {
    std::printf("channel %d: left %.1f, right %.1f before, %.1f after\n", c, target[c], before[c], after[c]);
    // At most a quarter of the first gap may remain, plus 1.5 levels for rounding to 8 bits: a gap
    // of 30 must shrink below 9.
    EXPECT_LT(std::abs(after[c] - target[c]), 0.25 * std::abs(before[c] - target[c]) + 1.5) << c;
  }
  // The brighter left half only goes through 8-bit Lab and back.
  cv::Mat d;
  cv::absdiff(frame.colRange(0, kSide), leftBefore, d);
  EXPECT_LT(cv::mean(d.reshape(1))[0], 1.0);
}

// Walks through the preconditions of adjust: a successful initAdjust with two lenses that have an
// image size, then a three-channel frame of the size given there. A refusal is a false return, and
// the frame of the wrong size is also checked to be unchanged.
TEST(AdjustPass, RefusesWhatItCannotAdjust) {
  ColorAdjustment unset;
  cv::Mat frame = scene().frame.clone();
  EXPECT_FALSE(unset.adjust(frame)) << "no initAdjust";

  ColorAdjustment noLenses;
  EXPECT_FALSE(noLenses.initAdjust("not an offset", frame.cols, frame.rows));
  // A failed initAdjust must leave the object refusing frames, just as if it had not been called.
  EXPECT_FALSE(noLenses.adjust(frame));
  ColorAdjustment oneLens;
  EXPECT_FALSE(oneLens.initAdjust(scene().rig.firstLensOffsetText(), kSide, kSide));
  // An offset that gives the lenses no image size: its circles cannot be
  // scaled into the frame.
  std::string noSize = scene().rig.offsetText();
  // Searching from the end finds the last size entry, so one lens loses its width and the other
  // keeps a valid one.
  const size_t sizeAt = noSize.rfind("_480_240_");
  // Without a match, replace would throw on the out-of-range position instead of reporting a
  // failed test.
  ASSERT_NE(sizeAt, std::string::npos);
  noSize.replace(sizeAt, 9, "_0_240_");
  ColorAdjustment sizeless;
  EXPECT_FALSE(sizeless.initAdjust(noSize, frame.cols, frame.rows)) << noSize;
  ColorAdjustment noFrame;
  EXPECT_FALSE(noFrame.initAdjust(scene().rig.offsetText(), 0, 0));

  ColorAdjustment ca;
  ASSERT_TRUE(ca.initAdjust(scene().rig.offsetText(), frame.cols, frame.rows));
  // The right type but half the width, whereas the gray image has the right size but one channel.
  cv::Mat small = frame(cv::Rect(0, 0, frame.cols / 2, frame.rows)).clone();
  cv::Mat gray;
  cv::cvtColor(frame, gray, cv::COLOR_BGR2GRAY);
  const cv::Mat smallBefore = small.clone();
  EXPECT_FALSE(ca.adjust(small));
  EXPECT_FALSE(ca.adjust(gray));
  EXPECT_EQ(cv::norm(small, smallBefore, cv::NORM_INF), 0.0);

  // A black frame has strip means of 0: nothing to divide by, the frame
  // stays valid.
  cv::Mat black(frame.size(), CV_8UC3, cv::Scalar::all(0));
  // Unlike the refusals above, black is valid input: the call succeeds and every byte stays 0.
  EXPECT_TRUE(ca.adjust(black));
  EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0);
}

// Small hand-made images pin down the static helpers that the pass can be built from: scaling,
// matching pairs, clamping and gains.
TEST(AdjustPassImages, ScaleMeansPairsAndGains) {
  cv::Mat bytes = (cv::Mat_<uchar>(1, 3) << 171, 3, 10);
  ColorAdjustment::scaleImage(bytes, 1.5f, 0);
  EXPECT_EQ(cv::norm(bytes, cv::Mat_<uchar>({1, 3}, {255, 4, 15}), cv::NORM_INF), 0.0)
      << "256.5 saturates, 4.5 rounds to the even 4";

  const cv::Mat a = (cv::Mat_<uchar>(1, 4) << 10, 20, 30, 200);
  const cv::Mat b = (cv::Mat_<uchar>(1, 4) << 40, 20, 35, 0);
  double ma[4], mb[4];
  // The difference must be strictly below the threshold, so at 0 even the equal pair 20 and 20
  // does not count, and the means are 0 rather than a division by zero.
  ColorAdjustment::meanOfMatchingPixels(a, b, ma, mb, 0);
  EXPECT_EQ(ma[0] + mb[0], 0.0) << "threshold 0 counts no pixel";
  // The differences are 30, 0, 5 and 200; below 31 the first three pairs remain, and a averages
  // (10 + 20 + 30) / 3 = 20.
  ColorAdjustment::meanOfMatchingPixels(a, b, ma, mb, 31);
  EXPECT_DOUBLE_EQ(ma[0], 20.0);
  EXPECT_DOUBLE_EQ(mb[0], (40 + 20 + 35) / 3.0);
  const cv::Mat mask = (cv::Mat_<uchar>(1, 4) << 0, 1, 1, 0);
  // The mask leaves the middle two pairs, so a averages (20 + 30) / 2 = 25.
  ColorAdjustment::meanOfMatchingPixels(a, b, mask, ma, mb, 255);
  EXPECT_DOUBLE_EQ(ma[0], 25.0);

  cv::Mat rows(4, 1, CV_16UC1);
  for (int r = 0; r < 4; ++r) rows.at<ushort>(r) = static_cast<ushort>(1000 * r);
  std::vector<ushort> outA, outB;
  // The row range is half-open: from -2 up to but not including 1 it visits rows 2, 3 and 0 in
  // that order.
  ColorAdjustment::collectMatchingPixels(rows, rows, cv::Mat(4, 1, CV_8U, cv::Scalar(1)), outA, outB, -2, 1,
                                         1);
  EXPECT_EQ(outA, (std::vector<ushort>{2000, 3000, 0})) << "rows -2 and -1 wrap to the last two";
  // Blue and green are equal; a single channel beyond the threshold is enough to drop the pair.
  cv::Mat colour(2, 1, CV_16UC3, cv::Scalar(5, 6, 7)), other(2, 1, CV_16UC3, cv::Scalar(5, 6, 9000));
  std::vector<cv::Vec3w> cA, cB;
  ColorAdjustment::collectMatchingPixels(colour, other, cv::Mat(2, 1, CV_8U, cv::Scalar(1)), cA, cB, 0, 2,
                                         10);
  EXPECT_TRUE(cA.empty()) << "the red channels differ by 8993";

  cv::Mat f = (cv::Mat_<cv::Vec3f>(1, 2) << cv::Vec3f(-1, 0.5f, 2), cv::Vec3f(NAN, 1, 0));
  // Values outside 0 to 1 move to the nearer limit, while one that is not a number passes through
  // unchanged.
  ColorAdjustment::clampImage(f, 0, 1);
  EXPECT_EQ(f.at<cv::Vec3f>(0), cv::Vec3f(0, 0.5f, 1));
  EXPECT_TRUE(std::isnan(f.at<cv::Vec3f>(1)[0]));

  cv::Mat gains;
  const cv::Mat bright(8, 8, CV_8U, cv::Scalar(120)), dark(8, 8, CV_8U, cv::Scalar(80));
  ColorAdjustment::compensateGains(gains, bright, bright);
  EXPECT_NEAR(gains.at<double>(0), gains.at<double>(1), 1e-12);
  ColorAdjustment::compensateGains(gains, bright, dark);
  EXPECT_LT(gains.at<double>(0), gains.at<double>(1)) << "the darker image gets the larger gain";
  // The images are 40 levels apart before the gains; afterwards they may differ by at most 0.35 *
  // 40 = 14.
  EXPECT_NEAR(gains.at<double>(0) * 120, gains.at<double>(1) * 80, 0.35 * 40)
      << "the gains close most of the gap";
}

TEST(AdjustPassImages, RadialGainsAndDirections) {
  ColorAdjustment ca;
  ASSERT_TRUE(ca.initAdjust(scene().rig.offsetText(), scene().frame.cols, scene().frame.rows));
  const auto& lens = scene().rig.lenses;
  cv::Mat left(kSide, kSide, CV_8U, cv::Scalar(100)), right(kSide, kSide, CV_8U, cv::Scalar(100));
  // The gain is 1 up to 0.7 radii and then grows with the distance, 1 + (rho - 0.7), which gives
  // 1.3 at one radius.
  ca.applyRadialGains(left, right, 1.3f, 0.7f);
  const int cy = static_cast<int>(lens[0].centerY), cx = static_cast<int>(lens[0].centerX);
  EXPECT_EQ(left.at<uchar>(cy, cx), 100) << "inside 0.7 radii";
  const int rim = static_cast<int>(std::lround(lens[0].centerX + lens[0].radius));
  // The rim column can lie beyond the image, where at() must not be used.
  if (rim < kSide) {
    // Rounding the rim to a whole column shifts it slightly off one radius, so the expected gain
    // is worked out from the actual distance.
    const float rho = (rim - lens[0].centerX) / lens[0].radius;
    EXPECT_NEAR(left.at<uchar>(cy, rim), 100 * (rho - 0.7f + 1.0f), 1.0) << "gain 1.3 reached at the rim";
  }
  EXPECT_LT(right.at<uchar>(cy, 0), 100) << "right half, far from lens 1's centre";

  cv::Mat dirs(512, 1024, CV_32FC3);
  ca.buildDirectionMap(dirs);
  // The first row is the +z pole and the last the -z pole, whatever the column.
  EXPECT_LT(cv::norm(dirs.at<cv::Vec3f>(0, 0) - cv::Vec3f(0, 0, 1)), 1e-6);
  EXPECT_LT(cv::norm(dirs.at<cv::Vec3f>(511, 500) - cv::Vec3f(0, 0, -1)), 1e-6);
  // The first and last columns hold the same direction, so a full turn spans 1023 steps, not 1024.
  EXPECT_LT(cv::norm(dirs.at<cv::Vec3f>(200, 0) - dirs.at<cv::Vec3f>(200, 1023)), 1e-5);
}

}  // namespace
}  // namespace cvn
