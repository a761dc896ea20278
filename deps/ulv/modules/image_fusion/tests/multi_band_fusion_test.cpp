/*
 * Checks how PyramidFusion and BoxBandFusion blend weighted images into a float output that the
 * caller owns. Seeded scenes and weights made from a mask go in; the results are held against
 * OpenCV's multi-band blender or against the images scaled by their weights. The two treat the
 * output differently: PyramidFusion adds to what it holds, so its output needs a known fill first,
 * while BoxBandFusion starts it afresh. One table of bad inputs runs through both, and the
 * accumulation members behind the box bands are then called directly for each depth.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

#include "image_fusion/multi_band_fusion.h"

namespace {

// A smooth 8-bit colour scene with detail at every scale.
cv::Mat Scene(int rows, int cols, uint64_t seed) {
  // The noise is drawn at an eighth of the size, so both sides must be at least 8: a smaller one
  // would divide to 0 and leave resize an empty image. The same seed gives the same scene. The
  // last conversion clips what the cubic resize and the added noise push out of 0 to 255.
  cv::RNG rng(seed);
  cv::Mat noise(rows / 8, cols / 8, CV_32FC3);
  rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
  cv::Mat smooth;
  cv::resize(noise, smooth, cv::Size(cols, rows), 0, 0, cv::INTER_CUBIC);
  cv::Mat fine(rows, cols, CV_32FC3);
  rng.fill(fine, cv::RNG::NORMAL, 0.0, 12.0);
  cv::Mat image;
  cv::Mat(smooth + fine).convertTo(image, CV_8UC3);
  return image;
}

// Weights w and 1 - w from an 8-bit mask, as float maps of `channels` channels.
std::vector<cv::Mat> Complementary(const cv::Mat& mask, int channels) {
  cv::Mat w;
  mask.convertTo(w, CV_32F, 1.0 / 255.0);
  // Taken from the float weight, so the pair sums to one up to float rounding: a mask value of 51
  // gives 0.2 and 0.8.
  cv::Mat rest = 1.0f - w;
  std::vector<cv::Mat> out(2);
  cv::merge(std::vector<cv::Mat>(channels, w), out[0]);
  cv::merge(std::vector<cv::Mat>(channels, rest), out[1]);
  return out;
}

cv::Mat Fuse(const std::vector<cv::Mat>& images, const std::vector<cv::Mat>& weights) {
  std::mutex lock;
  // Must be zeroed, because PyramidFusion adds to it.
  cv::Mat out = cv::Mat::zeros(images.front().size(), CV_MAKETYPE(CV_32F, images.front().channels()));
  ulv::PyramidFusion(lock, images, weights, out);
  return out;
}

TEST(PyramidFusion, MatchesOpenCvsMultiBandBlenderWithTheSameWeightsAndBands) {
  const int size = 256;  // 256 .. 1: eight bands above the 1 x 1 top, as the blender's
  const std::vector<cv::Mat> images{Scene(size, size, 1), Scene(size, size, 2)};
  struct Case {
    const char* name;
    cv::Mat mask;
  };
  cv::Mat hard(size, size, CV_8U, cv::Scalar(0));
  hard.colRange(0, size / 2).setTo(255);
  cv::Mat ramp(size, size, CV_8U);
  // With size 256 column x gets 255 - x, from full weight at the left edge down to 0 at the right.
  for (int x = 0; x < size; ++x) ramp.col(x).setTo(cv::saturate_cast<uint8_t>((size - 1 - x) * 255 / (size - 1)));
  cv::Mat disc(size, size, CV_8U, cv::Scalar(0));
  cv::circle(disc, cv::Point(size / 3, size / 2), size / 4, cv::Scalar(255), cv::FILLED);
  for (const Case& c : {Case{"hard seam", hard}, Case{"ramp", ramp}, Case{"disc", disc}}) {
    SCOPED_TRACE(c.name);
    // The weights carry three channels like the images; the box fusion tests below pass
    // one-channel weights for colour images.
    const cv::Mat ours = Fuse(images, Complementary(c.mask, 3));

    // The blender keeps its pyramids in 16-bit integers: the images go in
    // scaled by 16 so that its rounding stays well below one 8-bit step.
    constexpr double kScale = 16.0;
    // A new blender for each mask, since prepare and the two feeds build up state that blend then
    // consumes. It gets no GPU, 8 bands and float weights.
    cv::detail::MultiBandBlender blender(false, 8, CV_32F);
    blender.prepare(cv::Rect(0, 0, size, size));
    cv::Mat inverse = 255 - c.mask;
    cv::Mat img16;
    // 255 * 16 = 4080, far inside the signed 16-bit range, so the blender's differences and sums
    // have room.
    images[0].convertTo(img16, CV_16SC3, kScale);
    blender.feed(img16, c.mask, cv::Point(0, 0));
    images[1].convertTo(img16, CV_16SC3, kScale);
    blender.feed(img16, inverse, cv::Point(0, 0));
    cv::Mat theirs, theirMask;
    blender.blend(theirs, theirMask);

    cv::Mat ours8, theirs8;
    ours.convertTo(ours8, CV_8UC3);
    // Takes the factor of 16 out again before the comparison in 8 bits.
    theirs.convertTo(theirs8, CV_8UC3, 1.0 / kScale);
    const double psnr = cv::PSNR(ours8, theirs8);
    std::printf("against OpenCV's multi-band blender: %.2f dB\n", psnr);
    // 40 dB means a root mean square error of 255 / 100 = 2.55 levels.
    EXPECT_GE(psnr, 40.0);
  }
}

TEST(PyramidFusion, WeightsOfOneAndZeroGiveTheFirstImage) {
  for (const cv::Size size : {cv::Size(1000, 500), cv::Size(37, 5), cv::Size(1, 1)}) {
    SCOPED_TRACE(size);
    // Scene needs sides of 8 or more, so the small sizes are cut from a larger scene; clone gives
    // the cut its own continuous pixels.
    const cv::Mat first = Scene(std::max(8, size.height), std::max(8, size.width), 3)(cv::Rect(cv::Point(), size)).clone();
    const cv::Mat second = Scene(std::max(8, size.height), std::max(8, size.width), 4)(cv::Rect(cv::Point(), size)).clone();
    cv::Mat firstGrey, secondGrey;
    cv::cvtColor(first, firstGrey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(second, secondGrey, cv::COLOR_BGR2GRAY);
    const std::vector<cv::Mat> weights{cv::Mat::ones(size, CV_32F), cv::Mat::zeros(size, CV_32F)};
    const cv::Mat out = Fuse({firstGrey, secondGrey}, weights);
    cv::Mat expected;
    firstGrey.convertTo(expected, CV_32F);
    // Only the rounding of the 8-bit pyramid levels separates the two: at
    // most half a step per level below the top, about a step on average.
    int levels = 1;
    // Halves the longer side, rounding up, until it is 1. A side of 1000 takes 10 halvings, so 11
    // levels and a bound of 5; 37 gives 7 levels and a bound of 3; a 1 x 1 image has one level and
    // must match exactly.
    for (int side = std::max(size.width, size.height); side > 1; side = (side + 1) / 2) ++levels;
    EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 0.5 * (levels - 1));
    EXPECT_LE(cv::norm(out, expected, cv::NORM_L1) / static_cast<double>(size.area()), 1.0);
  }
}

TEST(PyramidFusion, ConstantImagesStayConstantUnderAnyWeightsThatSumToOne) {
  cv::Mat mask(90, 160, CV_8U);
  cv::randu(mask, 0, 256);
  cv::GaussianBlur(mask, mask, cv::Size(9, 9), 0);
  const std::vector<cv::Mat> weights = Complementary(mask, 1);
  // A constant image has empty bands below the top level, where 100 * w + 100 * (1 - w) is 100
  // again whatever the mask holds.
  const cv::Mat out = Fuse({cv::Mat(90, 160, CV_8U, cv::Scalar(100)), cv::Mat(90, 160, CV_8U, cv::Scalar(100))},
                           weights);
  EXPECT_LE(cv::norm(out, cv::Mat(90, 160, CV_32F, cv::Scalar(100)), cv::NORM_INF), 1e-3);
}

TEST(PyramidFusion, AddsToWhatTheOutputHoldsAndLeavesItAloneWithoutImages) {
  std::mutex lock;
  cv::Mat out(4, 6, CV_32F, cv::Scalar(7));
  ulv::PyramidFusion(lock, {}, {}, out);
  EXPECT_EQ(cv::norm(out, cv::Mat(4, 6, CV_32F, cv::Scalar(7)), cv::NORM_INF), 0.0);
  // 7 + 10 * 0.5 = 12: the fill stays in the sum, and a weight of 0.5 is used as it is, not
  // normalised to 1.
  ulv::PyramidFusion(lock, {cv::Mat(4, 6, CV_8U, cv::Scalar(10))}, {cv::Mat(4, 6, CV_32F, cv::Scalar(0.5))}, out);
  EXPECT_LE(cv::norm(out, cv::Mat(4, 6, CV_32F, cv::Scalar(12)), cv::NORM_INF), 1e-4);
}

TEST(PyramidFusion, MismatchedOutputTypeRaisesOpenCvsException) {
  std::mutex lock;
  cv::Mat out = cv::Mat::zeros(4, 6, CV_8U);
  EXPECT_THROW(ulv::PyramidFusion(lock, {cv::Mat(4, 6, CV_8U, cv::Scalar(10))}, {cv::Mat(4, 6, CV_32F, cv::Scalar(1))},
                                  out),
               cv::Exception);
}

TEST(BoxBandFusion, BandsOfAConstantWeightSumBackToTheImage) {
  const cv::Mat colour = Scene(50, 100, 5);
  cv::Mat grey16;
  cv::cvtColor(colour, grey16, cv::COLOR_BGR2GRAY);
  // 255 * 200 = 51000 uses most of the 16-bit range without clipping.
  grey16.convertTo(grey16, CV_16U, 200.0);
  cv::Mat greyFloat;
  grey16.convertTo(greyFloat, CV_32F, 1.0 / 200.0);
  for (const cv::Mat& image : {colour, grey16, greyFloat}) {
    SCOPED_TRACE(image.type());
    std::mutex lock;
    // The fill of 3 must not show in the result; the expected image below has no trace of it.
    cv::Mat out(image.size(), CV_MAKETYPE(CV_32F, image.channels()), cv::Scalar::all(3));
    // Under a constant weight the bands telescope: (image - b1) + (b1 - b2) + ... + the last blur
    // is the image, here times 0.25.
    ulv::BoxBandFusion(lock, {image}, {cv::Mat(image.size(), CV_32F, cv::Scalar(0.25))}, out);
    ASSERT_EQ(out.type(), CV_MAKETYPE(CV_32F, image.channels()));
    cv::Mat expected;
    image.convertTo(expected, out.type(), 0.25);
    // The tolerance follows the largest expected value, because the 16-bit image is 200 times the
    // range of the float one.
    EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1e-3 * cv::norm(expected, cv::NORM_INF));
  }
}

TEST(BoxBandFusion, ComplementaryWeightsKeepEachImageWhereItsWeightIsFull) {
  const cv::Mat first = Scene(120, 240, 6);
  const cv::Mat second = Scene(120, 240, 7);
  cv::Mat mask(120, 240, CV_8U, cv::Scalar(0));
  mask.colRange(0, 120).setTo(255);
  const std::vector<cv::Mat> weights = Complementary(mask, 1);
  std::mutex lock;
  // Left unset on purpose of the contract tested above: BoxBandFusion does not read what the
  // output held.
  cv::Mat out(120, 240, CV_32FC3);
  ulv::BoxBandFusion(lock, {first, second}, weights, out);
  cv::Mat a, b;
  first.convertTo(a, CV_32FC3);
  second.convertTo(b, CV_32FC3);
  // Far from the seam (beyond the widest band that reaches there) each side
  // is its own image.
  EXPECT_LE(cv::norm(out.colRange(0, 20), a.colRange(0, 20), cv::NORM_INF), 1.0);
  EXPECT_LE(cv::norm(out.colRange(220, 240), b.colRange(220, 240), cv::NORM_INF), 1.0);
}

TEST(BoxBandFusion, OtherDepthsAddNothingAndTinyImagesAreAddedWhole) {
  std::mutex lock;
  cv::Mat out(20, 30, CV_32F, cv::Scalar(5));
  ulv::BoxBandFusion(lock, {cv::Mat(20, 30, CV_16SC1, cv::Scalar(1000))}, {cv::Mat(20, 30, CV_32F, cv::Scalar(1))},
                     out);
  // The 5s are gone as well: the output is cleared even when the image's depth adds nothing.
  EXPECT_EQ(cv::countNonZero(out), 0);

  cv::Mat tiny(2, 9, CV_8U);
  cv::randu(tiny, 0, 256);
  // A new size, so this allocates unset pixels that the call has to overwrite.
  out.create(2, 9, CV_32F);
  ulv::BoxBandFusion(lock, {tiny}, {cv::Mat(2, 9, CV_32F, cv::Scalar(0.5))}, out);
  cv::Mat expected;
  tiny.convertTo(expected, CV_32F, 0.5);
  // Half a byte value is exact in float, so the match can be exact too.
  EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
}

// Inputs both fusions refuse with OpenCV's exception before adding anything.
TEST(MultiBandFusion, BadInputsThrowAndLeaveTheOutput) {
  const cv::Mat image(16, 24, CV_8U, cv::Scalar(100));
  const cv::Mat weight(16, 24, CV_32F, cv::Scalar(0.5));
  cv::Mat nanWeight = weight.clone();
  nanWeight.at<float>(3, 4) = std::numeric_limits<float>::quiet_NaN();
  cv::Mat infImage(16, 24, CV_32F, cv::Scalar(1));
  infImage.at<float>(0, 0) = std::numeric_limits<float>::infinity();
  // One flag for each fusion, so that a case may be refused by one and taken by the other; in the
  // rows below the two agree.
  const struct {
    const char* what;
    std::vector<cv::Mat> images, weights;
    bool pyramidThrows, boxThrows;
  } cases[] = {
      {"one weight for two images", {image, image}, {weight}, true, true},
      {"no weights", {image}, {}, true, true},
      {"a NaN weight", {image, image}, {weight, nanWeight}, true, true},
      {"an infinite pixel", {infImage}, {weight}, true, true},
      {"a weight of another size", {image}, {cv::Mat(8, 24, CV_32F, cv::Scalar(1))}, true, true},
      {"an 8-bit weight", {image}, {cv::Mat(16, 24, CV_8U, cv::Scalar(1))}, true, true},
      {"an empty image", {cv::Mat()}, {cv::Mat()}, true, true},
      // The output is a one-channel float image of the images' size.
      {"a colour image", {cv::Mat(16, 24, CV_8UC3, cv::Scalar::all(9))}, {weight}, true, true},
      {"an image of another size than the output",
       {cv::Mat(8, 12, CV_8U, cv::Scalar(1))},
       {cv::Mat(8, 12, CV_32F, cv::Scalar(1))},
       true,
       true},
      {"images of two sizes",
       {image, cv::Mat(8, 8, CV_8U, cv::Scalar(1))},
       {weight, cv::Mat(8, 8, CV_32F, cv::Scalar(1))},
       true,
       true},
      {"more weights than images", {image}, {weight, weight}, false, false},
  };
  for (const auto& c : cases) {
    std::mutex lock;
    const cv::Mat before(16, 24, CV_32F, cv::Scalar(7));
    cv::Mat out = before.clone();
    if (c.pyramidThrows) {
      EXPECT_THROW(ulv::PyramidFusion(lock, c.images, c.weights, out), cv::Exception) << c.what;
      // An unchanged 7 shows that the inputs are checked before the first write, even when the
      // fault is in the second image or weight.
      EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0) << c.what;
    } else {
      EXPECT_NO_THROW(ulv::PyramidFusion(lock, c.images, c.weights, out)) << c.what;
    }
    cv::Mat box = before.clone();
    if (c.boxThrows) {
      EXPECT_THROW(ulv::BoxBandFusion(lock, c.images, c.weights, box), cv::Exception) << c.what;
      EXPECT_EQ(cv::norm(box, before, cv::NORM_INF), 0.0) << c.what;
    } else {
      EXPECT_NO_THROW(ulv::BoxBandFusion(lock, c.images, c.weights, box)) << c.what;
      // Surplus weights are accepted, and the result must hold no NaN or infinity.
      EXPECT_TRUE(cv::checkRange(box)) << c.what;
    }
  }
  std::mutex lock;
  cv::Mat wide(16, 24, CV_32FC3, cv::Scalar::all(0));
  // Calls the single-image step directly, which has to refuse the channel mismatch itself.
  EXPECT_THROW(ulv::BoxBandFusionOne(lock, image, weight, wide), cv::Exception)
      << "an output of more channels than the image";
}

}  // namespace

namespace {

// Each depth's members on three-channel bands: the difference is taken in
// float (8- and 16-bit bands below one another give negative bands, not 0),
// weighted per pixel, and added to what out holds.
TEST(BoxBandFusion, AccumulationMembersPerDepth) {
  std::mutex lock;
  using Band = void (*)(std::mutex&, const cv::Mat&, const cv::Mat&, const cv::Mat&, cv::Mat&);
  using Last = void (*)(std::mutex&, const cv::Mat&, const cv::Mat&, cv::Mat&);
  // The function pointer types give the three depths one signature, so a single loop covers them.
  const struct {
    int depth;
    Band band;
    Last last;
  } members[] = {{CV_8U, ulv::AccumulateBand8U, ulv::AccumulateLast8U},
                 {CV_16U, ulv::AccumulateBand16U, ulv::AccumulateLast16U},
                 {CV_32F, ulv::AccumulateBand32F, ulv::AccumulateLast32F}};
  cv::Mat a64(2, 3, CV_64FC3), b64(2, 3, CV_64FC3);
  // In the first channel 50 - 200 = -150, and weight 0.5 takes the output from 1 to -74. A
  // subtraction clipped at 0 in the band's own type would leave it at 1.
  a64.setTo(cv::Scalar(50, 200, 7));
  b64.setTo(cv::Scalar(200, 50, 7));
  // With weight 3 this pixel gives 1 + 55 * 3 = 166, 1 - 50 * 3 = -149 and 1 + 121 * 3 = 364, so
  // the sums may leave the byte range on both sides.
  a64.at<cv::Vec3d>(1, 2) = cv::Vec3d(255, 0, 128);
  // Holds a 0 and values above 1: the members multiply by the weight as given, without clamping
  // it.
  const cv::Mat weight = (cv::Mat_<float>(2, 3) << 0.5f, 1.0f, 2.0f, 0.0f, 0.25f, 3.0f);
  for (const auto& m : members) {
    SCOPED_TRACE(m.depth);
    cv::Mat a, b;
    a64.convertTo(a, CV_MAKETYPE(m.depth, 3));
    b64.convertTo(b, CV_MAKETYPE(m.depth, 3));
    // Starts at 1 to show that the member adds; the output for the last band starts at 0 and so
    // shows the bare product.
    cv::Mat out(2, 3, CV_32FC3, cv::Scalar::all(1));
    m.band(lock, a, b, weight, out);
    cv::Mat last(2, 3, CV_32FC3, cv::Scalar::all(0));
    m.last(lock, a, weight, last);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 3; ++c) {
          const double w = weight.at<float>(y, x);
          const double av = a64.at<cv::Vec3d>(y, x)[c], bv = b64.at<cv::Vec3d>(y, x)[c];
          EXPECT_FLOAT_EQ(out.at<cv::Vec3f>(y, x)[c], static_cast<float>(1 + (av - bv) * w));
          EXPECT_FLOAT_EQ(last.at<cv::Vec3f>(y, x)[c], static_cast<float>(av * w));
        }
  }
}

}  // namespace
