// The raw template blender (blender type 13): a mosaicked dual-fisheye pair
// made from a known scene against the same pair developed first and blended
// by the CPU blender, and the raw front end's own rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "TemplateBlender/BlenderRaw/template_blender_raw.h"
#include "TemplateBlender/template_blender.h"
#include "dual_fisheye_scene.h"
#include "isp/common/raw_type.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

constexpr float kWhite = 4095.0f, kBlack = 64.0f;

// The stacked raw frame (upper lens over lower lens) of a 16-bit R, G, B
// side-by-side frame, behind the filter of `rawType`, with a black level.
cv::Mat RawOf(const cv::Mat& rgb, int rawType) {
  const int s = rgb.cols / 2;
  cv::Mat stacked;
  cv::vconcat(rgb.colRange(0, s), rgb.colRange(s, 2 * s), stacked);
  const uint32_t filters = ulv::isp::FilterCodeFromRawType(rawType);
  cv::Mat raw(stacked.rows, stacked.cols, CV_16UC1);
  for (int y = 0; y < raw.rows; ++y)
    for (int x = 0; x < raw.cols; ++x) {
      const float v = stacked.at<cv::Vec3w>(y, x)[ulv::isp::ColorAt(filters, y, x)];
      raw.at<uint16_t>(y, x) = static_cast<uint16_t>(std::lround(v * (kWhite - kBlack) / kWhite + kBlack));
    }
  return raw;
}

ulv::DngImageParams Params(int rawType) {
  ulv::DngImageParams p;
  p.raw_type = rawType;
  for (float& b : p.black_level) b = kBlack;
  p.white_level = kWhite;
  return p;
}

double Psnr(const cv::Mat& a, const cv::Mat& b, double peak) {
  cv::Mat da, db;
  a.convertTo(da, CV_64F);
  b.convertTo(db, CV_64F);
  const cv::Mat d = da - db;
  const cv::Scalar m = cv::mean(d.mul(d));
  return 10 * std::log10(peak * peak / std::max((m[0] + m[1] + m[2]) / 3, 1e-12));
}

TEST(RawTemplateBlender, StitchesAMosaicLikeItsDevelopedPair) {
  const int side = 480;
  const DualFisheyeRig rig = backToBackRig(side, 21);
  const cv::Mat source = texturedEquirect(2 * side, side, 5);
  cv::Mat frame8 = renderDualFisheye(source, rig, 2), rgb;
  cv::cvtColor(frame8, frame8, cv::COLOR_BGR2RGB);
  frame8.convertTo(rgb, CV_16UC3, kWhite / 255.0);
  // Band-limited as a lens and its sensor leave it.
  cv::GaussianBlur(rgb, rgb, cv::Size(0, 0), 1.0);

  TemplateBlender developed(BGR_CPU, 0);
  developed.setMapSize(2 * side, side);
  ASSERT_EQ(developed.init(rig.offsetText()).code, 0);
  cv::Mat expected(side, 2 * side, CV_16UC3, cv::Scalar::all(0));
  ASSERT_EQ(developed.blendImage(rgb, expected), 0);

  for (int rawType : {ulv::isp::RAW_RGGB, ulv::isp::RAW_GRBG}) {
    TemplateBlender raw(RAW_CPU, 0);
    raw.setMapSize(2 * side, side);
    ASSERT_EQ(raw.init(rig.offsetText()).code, 0);
    raw.setRawParams(Params(rawType));
    cv::Mat out(side, 2 * side, CV_16UC3, cv::Scalar::all(0));
    ASSERT_EQ(raw.blendImage(RawOf(rgb, rawType), out), 0);
    const double psnr = Psnr(out, expected, kWhite);
    std::printf("raw type %d: blender type 13 against the scene's pair blended %.2f dB\n", rawType, psnr);
    EXPECT_GE(psnr, 37.0);
    // Its own development, blended by the CPU blender, gives the same picture.
    TemplateBlenderRaw front;
    front.setRawParams(Params(rawType));
    cv::Mat frame;
    ASSERT_EQ(front.rawPreprocess(RawOf(rgb, rawType), frame), 0);
    cv::Mat again(side, 2 * side, CV_16UC3, cv::Scalar::all(0));
    ASSERT_EQ(developed.blendImage(frame, again), 0);
    EXPECT_EQ(cv::norm(out, again, cv::NORM_INF), 0.0);
  }
}

// One lens 30% darker: the raw colour adjustment (mode 5) evens the lenses
// out, so the stitch comes nearer the scene than without it.
TEST(RawTemplateBlender, ColourAdjustmentEvensADarkerLens) {
  const int side = 320;
  const DualFisheyeRig rig = backToBackRig(side, 21);
  const cv::Mat source = texturedEquirect(2 * side, side, 8);
  cv::Mat frame8 = renderDualFisheye(source, rig, 2), rgb;
  cv::cvtColor(frame8, frame8, cv::COLOR_BGR2RGB);
  frame8.convertTo(rgb, CV_16UC3, kWhite / 255.0);
  cv::GaussianBlur(rgb, rgb, cv::Size(0, 0), 1.0);

  TemplateBlender reference(BGR_CPU, 0);
  reference.setMapSize(2 * side, side);
  ASSERT_EQ(reference.init(rig.offsetText()).code, 0);
  cv::Mat expected(side, 2 * side, CV_16UC3, cv::Scalar::all(0));
  ASSERT_EQ(reference.blendImage(rgb, expected), 0);

  cv::Mat dimmed = rgb.clone();
  cv::Mat right = dimmed.colRange(side, 2 * side);
  right.convertTo(right, CV_16UC3, 0.7);
  const cv::Mat raw = RawOf(dimmed, ulv::isp::RAW_RGGB);
  // The seam bands, where the two lenses meet.
  const cv::Mat seam = seamBandMask(2 * side, side, 8.0) & latitudeMask(2 * side, side, 60.0);
  cv::Mat expected8;
  expected.convertTo(expected8, CV_8UC3, 255.0 / kWhite);
  double psnr[2];
  for (const bool adjust : {false, true}) {
    TemplateBlender blender(RAW_CPU, 0);
    blender.setMapSize(2 * side, side);
    blender.setColorAdjustEnable(adjust);
    blender.setColorAdjustMode(5);
    ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
    blender.setRawParams(Params(ulv::isp::RAW_RGGB));
    cv::Mat out(side, 2 * side, CV_16UC3, cv::Scalar::all(0));
    ASSERT_EQ(blender.blendImage(raw, out), 0);
    cv::Mat out8;
    out.convertTo(out8, CV_8UC3, 255.0 / kWhite);
    psnr[adjust] = maskedPsnr(out8, expected8, seam);
  }
  std::printf("a lens 30%% darker, seam bands: %.2f dB without colour adjustment, %.2f dB with\n", psnr[0], psnr[1]);
  EXPECT_GT(psnr[1], psnr[0] + 3.0);
}

TEST(RawTemplateBlender, DevelopsToSideBySideFullScale) {
  TemplateBlenderRaw blender;
  cv::Mat out(1, 1, CV_16UC1, cv::Scalar(9));
  EXPECT_EQ(blender.rawPreprocess(cv::Mat(8, 8, CV_16UC1, cv::Scalar(100)), out), -1);
  EXPECT_EQ(out.at<uint16_t>(0, 0), 9);

  // White 1023 over black 64: every channel gain is 1023 / 959.
  ulv::DngImageParams p;
  p.raw_type = ulv::isp::RAW_BGGR;
  for (float& b : p.black_level) b = 64.0f;
  p.white_level = 1023.0f;
  blender.setRawParams(p);
  for (const int rows : {20, 21}) {
    const cv::Mat raw(rows, 16, CV_16UC1, cv::Scalar(64 + 900));
    ASSERT_EQ(blender.rawPreprocess(raw, out), 0);
    ASSERT_EQ(out.size(), cv::Size(32, 10)) << rows;
    ASSERT_EQ(out.type(), CV_16UC3);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != std::lround(900 * 1023.0 / 959)), 0);
    cv::Mat bright(rows, 16, CV_16UC1, cv::Scalar(64 + 1000));
    ASSERT_EQ(blender.rawPreprocess(bright, out), 0);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != 1023), 0);
  }
  // The demosaicer keeps the layout of the first development.
  p.raw_type = ulv::isp::RAW_RGGB;
  blender.setRawParams(p);
  ASSERT_EQ(blender.rawPreprocess(cv::Mat(8, 8, CV_16UC1, cv::Scalar(100)), out), 0);
  EXPECT_EQ(blender.demosaic_->impl().raw_type(), ulv::isp::RAW_BGGR);
  // A record without room above its black level is refused.
  p.white_level = 60.0f;
  blender.setRawParams(p);
  EXPECT_EQ(blender.rawPreprocess(cv::Mat(8, 8, CV_16UC1, cv::Scalar(100)), out), -1);
  // A mosaic of another type is refused by the raw correction.
  p.white_level = 1023.0f;
  blender.setRawParams(p);
  EXPECT_EQ(blender.rawPreprocess(cv::Mat(8, 8, CV_8UC1), out), -1);
}

TEST(RawTemplateBlender, OutputMustBeAllocated) {
  const DualFisheyeRig rig = backToBackRig(64, 21);
  TemplateBlender blender(RAW_CPU, 0);
  blender.setMapSize(128, 64);
  ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
  const cv::Mat raw(128, 64, CV_16UC1, cv::Scalar(500));
  cv::Mat none;
  EXPECT_EQ(blender.blendImage(raw, none), -1);
  cv::Mat eight(64, 128, CV_8UC3, cv::Scalar::all(3));
  blender.setRawParams(Params(ulv::isp::RAW_RGGB));
  EXPECT_EQ(blender.blendImage(raw, eight), -1);
  EXPECT_EQ(cv::countNonZero(eight.reshape(1) != 3), 0);
  EXPECT_TRUE(none.empty());
}

// A blend the CPU blender refuses (here a rotation it cannot use) is a
// failed frame, not a finished one; the output keeps what it held.
TEST(RawTemplateBlender, ARefusedBlendFailsTheFrame) {
  const DualFisheyeRig rig = backToBackRig(64, 21);
  TemplateBlender blender(RAW_CPU, 0);
  blender.setMapSize(128, 64);
  ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
  blender.setRawParams(Params(ulv::isp::RAW_RGGB));
  const cv::Mat raw(128, 64, CV_16UC1, cv::Scalar(500));
  cv::Mat out(64, 128, CV_16UC3, cv::Scalar::all(7));
  ASSERT_EQ(blender.blendImage(raw, out), 0);
  out.setTo(cv::Scalar::all(7));
  blender.setRotation(cv::Mat::eye(2, 2, CV_32F));
  EXPECT_EQ(blender.blendImage(raw, out), -1);
  EXPECT_EQ(cv::countNonZero(out.reshape(1) != 7), 0);
}

TEST(RawTemplateBlender, EdgeGainOnlyForItsLensTypesAndWhereItRaises) {
  for (const int lensType : {27, 39}) {
    const DualFisheyeRig rig = backToBackRig(200, lensType);
    TemplateBlenderRaw blender;
    blender.setBlenderType(RAW_CPU);
    blender.setMapSize(400, 200);
    ASSERT_EQ(blender.init(rig.offsetText()).code, 0);
    cv::Mat frame(200, 400, CV_16UC3, cv::Scalar::all(1000));
    std::vector<cv::Mat> images = {frame};
    blender.compensateFisheyeEdgeIntensity(images);
    double lo = 0, hi = 0;
    cv::minMaxLoc(frame.reshape(1), &lo, &hi);
    EXPECT_EQ(lo, 1000) << lensType;
    if (lensType == 27) EXPECT_EQ(hi, 1000);
    else {
      EXPECT_GT(hi, 1000);
      // Both halves brightened alike.
      double left = 0, right = 0;
      cv::minMaxLoc(frame.colRange(0, 200).reshape(1), nullptr, &left);
      cv::minMaxLoc(frame.colRange(200, 400).reshape(1), nullptr, &right);
      EXPECT_GT(left, 1000);
      EXPECT_GT(right, 1000);
    }
  }
  TemplateBlenderRaw blender;
  cv::Mat eight(4, 4, CV_8UC3, cv::Scalar::all(5));
  blender.applyGainMapOnFisheye(cv::Mat(4, 4, CV_32FC1, cv::Scalar(2)), eight, cv::Mat(4, 4, CV_8UC1, cv::Scalar(255)));
  EXPECT_EQ(cv::countNonZero(eight.reshape(1) != 5), 0);
}

}  // namespace
}  // namespace cvn::stitcher
