// A known equirectangular scene, seen by two back-to-back lenses and stitched
// back by the template blend: against v360's round trip, and, for every lens
// type of the lens tables whose field of view reaches past the seam, the seam
// band against what one lens alone gives of it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "TemplateBlender/template_blender.h"
#include "Util/lens_defaults.h"
#include "dual_fisheye_scene.h"

namespace cvn::stitcher {
namespace {

using namespace testing;

constexpr int kWidth = 1920, kHeight = 960;

// The v360 round trip of the same scene through a dual fisheye of the same
// size; negative when the ffmpeg tool is missing.
double v360RoundTripPsnr(const cv::Mat& source, const cv::Mat& mask) {
  const std::filesystem::path dir = std::filesystem::path(SALVORA_TEST_TMP) / "template_stitch";
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "source.png").string(), out = (dir / "v360.png").string();
  cv::imwrite(in, source);
  const std::string cmd =
      "ffmpeg -v error -y -i " + in +
      " -vf v360=input=e:output=dfisheye:h_fov=190:v_fov=190:w=1920:h=960,"
      "v360=input=dfisheye:output=e:ih_fov=190:iv_fov=190:w=1920:h=960 " + out;
  if (std::system(cmd.c_str()) != 0) return -1.0;
  const cv::Mat back = cv::imread(out);
  return back.empty() ? -1.0 : maskedPsnr(back, source, mask);
}

// Columns turned by a quarter turn: what lay on the seam meridians lies on
// the lens axes.
cv::Mat quarterTurn(const cv::Mat& m) {
  cv::Mat out;
  cv::hconcat(m.colRange(3 * m.cols / 4, m.cols), m.colRange(0, 3 * m.cols / 4), out);
  return out;
}

cv::Mat stitchFrame(const cv::Mat& frame, const DualFisheyeRig& rig, const cv::Mat& source) {
  TemplateBlender blender(BGR_CPU, 0);
  blender.setMapSize(source.cols, source.rows);
  EXPECT_EQ(blender.init(rig.offsetText()).code, 0);
  cv::Mat stitched(source.rows, source.cols, CV_8UC3, cv::Scalar::all(0));
  EXPECT_EQ(blender.blendImage(frame, stitched), 0);
  return stitched;
}

cv::Mat stitch(const cv::Mat& source, const DualFisheyeRig& rig) {
  return stitchFrame(renderDualFisheye(source, rig, 3), rig, source);
}

TEST(TemplateStitchRoundTrip, BeatsTheV360RoundTripAwayFromThePoles) {
  const cv::Mat source = texturedEquirect(kWidth, kHeight, 7);
  const DualFisheyeRig rig = backToBackRig(kHeight, 21);
  const cv::Mat stitched = stitch(source, rig);

  const cv::Mat awayFromPoles = latitudeMask(kWidth, kHeight, 70.0);
  const cv::Mat seam = seamBandMask(kWidth, kHeight, 5.0) & awayFromPoles;
  const double all = maskedPsnr(stitched, source, awayFromPoles);
  const double seamPsnr = maskedPsnr(stitched, source, seam);
  // The same content a quarter turn on, seen by one lens near its axis.
  const cv::Mat turned = quarterTurn(source);
  const double centrePsnr = maskedPsnr(stitch(turned, rig), turned, quarterTurn(seam));
  const double v360 = v360RoundTripPsnr(source, awayFromPoles);
  std::printf("template stitch %.2f dB; seam band %.2f dB, its content on the lens axes %.2f dB; "
              "v360 round trip %.2f dB\n",
              all, seamPsnr, centrePsnr, v360);
  EXPECT_GE(all, 26.0);
  EXPECT_GE(seamPsnr, centrePsnr - 0.2) << "the blended seam band is no worse than one lens";
  if (v360 > 0) {
    EXPECT_GT(all, v360);
  }
}

// A lens records nothing outside its image circle; content there would hide a
// stitcher that samples past the circle.
TEST(TemplateStitchRoundTrip, TheRenderedLensesAreBlackOutsideTheirCircles) {
  const cv::Mat source = texturedEquirect(480, 240, 7);
  for (int type : {21, 41, 23, 4}) {
    const DualFisheyeRig rig = backToBackRig(240, type);
    const cv::Mat frame = renderDualFisheye(source, rig, 1);
    int painted = 0;
    for (int y = 0; y < frame.rows; ++y) {
      for (int x = 0; x < frame.cols; ++x) {
        const RigLens& l = rig.lenses[x < frame.cols / 2 ? 0 : 1];
        const bool outside = std::hypot(x - l.centerX, y - l.centerY) > l.radius + 0.5f;
        painted += outside && frame.at<cv::Vec3b>(y, x) != cv::Vec3b(0, 0, 0);
      }
    }
    EXPECT_EQ(painted, 0) << "lens type " << type;
  }
}

// The seam band seen by both lenses is no worse than either lens's own view
// of it. (Against the same content on a lens axis the seam loses what the
// lens curve loses at 90 degrees: type 41 packs the seam into 78 % of the
// pixels per degree its axis gets, and both its lens views of the band score
// 1.3 dB below the axis.)
TEST(TemplateStitchRoundTrip, TheSeamBandIsAsGoodAsOneLensForEveryLensType) {
  constexpr int W = 960, H = 480;
  const cv::Mat source = texturedEquirect(W, H, 7);
  const cv::Mat seam = seamBandMask(W, H, 5.0) & latitudeMask(W, H, 70.0);
  int types = 0;
  for (int type = 0; type < 256; ++type) {
    // Two back-to-back lenses cover a 10-degree seam band from 190 degrees.
    if (olmrender::GetDefaultFovByLensType(type) < 190.0) continue;
    ++types;
    SCOPED_TRACE("lens type " + std::to_string(type));
    const DualFisheyeRig rig = backToBackRig(H, type);
    const cv::Mat frame = renderDualFisheye(source, rig, 2);
    const double blended = maskedPsnr(stitchFrame(frame, rig, source), source, seam);
    const double lens0 = maskedPsnr(lensView(frame, rig, 0, W, H), source, seam);
    const double lens1 = maskedPsnr(lensView(frame, rig, 1, W, H), source, seam);
    std::printf("lens type %d (%.1f degrees): seam band %.2f dB, one lens %.2f / %.2f dB\n", type,
                olmrender::GetDefaultFovByLensType(type), blended, lens0, lens1);
    EXPECT_GE(blended, std::max(lens0, lens1) - 0.5);
  }
  EXPECT_GE(types, 50);
}

}  // namespace
}  // namespace cvn::stitcher
