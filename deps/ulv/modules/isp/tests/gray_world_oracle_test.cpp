// The grey-world balances against OpenCV's grey-world white balance on the
// same cast scene. OpenCV balances every pixel below its saturation threshold
// and scales the channels down to the least bright one; ours measure tiles
// (inside a 128-pixel margin, or a trimmed 4 x 4 grid) and keep green. So the
// outputs agree up to one common factor per image, which is what is compared.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/xphoto.hpp>

#include "isp/white_balance/auxiliary_white_balance.h"
#include "isp/white_balance/bgr_auto_white_balance.h"
#include "isp_test_support.h"

namespace {

// A smooth scene of grey shades seen through a (0.7, 1, 1.4) cast.
cv::Mat CastScene() {
  cv::Mat grey = isp_test::RandomImage(48, 64, CV_32FC1, 300, 2500, 21);
  cv::resize(grey, grey, cv::Size(640, 480), 0, 0, cv::INTER_CUBIC);
  cv::Mat scene;
  cv::merge(std::vector<cv::Mat>{grey * 0.7, grey, grey * 1.4}, scene);
  scene.convertTo(scene, CV_16UC3);
  return scene;
}

// The per-channel ratio of our output to OpenCV's over the whole image, and
// how far each channel's ratio strays from the common one.
double SpreadAgainstOpenCV(const cv::Mat& ours, const cv::Mat& theirs, double* scale) {
  const cv::Scalar a = cv::mean(ours), b = cv::mean(theirs);
  double r[3];
  for (int c = 0; c < 3; ++c) r[c] = a[c] / b[c];
  *scale = (r[0] + r[1] + r[2]) / 3;
  double spread = 0;
  for (int c = 0; c < 3; ++c) spread = std::max(spread, std::abs(r[c] / *scale - 1));
  return spread;
}

TEST(GrayWorldAgainstOpenCV, BalancesAgreeUpToACommonScale) {
  const cv::Mat scene = CastScene();
  cv::Ptr<cv::xphoto::GrayworldWB> reference = cv::xphoto::createGrayworldWB();
  reference->setSaturationThreshold(1.0f);
  cv::Mat theirs;
  reference->balanceWhite(scene, theirs);

  cv::Mat tiles = scene.clone();
  ASSERT_EQ(ulv::isp::BgrGrayWorldWB(tiles, 65535).code, 0);
  cv::Mat trimmed;
  ASSERT_EQ(ulv::isp::BgrAutoWB(scene, trimmed, 65535).code, 0);

  double scale = 0;
  const double tile_spread = SpreadAgainstOpenCV(tiles, theirs, &scale);
  RecordProperty("tile_spread", std::to_string(tile_spread));
  std::printf("grey world over tiles: channel spread %.5f against OpenCV, common scale %.4f\n", tile_spread, scale);
  EXPECT_LT(tile_spread, 0.01);
  const double trimmed_spread = SpreadAgainstOpenCV(trimmed, theirs, &scale);
  std::printf("trimmed grey world: channel spread %.5f against OpenCV, common scale %.4f\n", trimmed_spread, scale);
  EXPECT_LT(trimmed_spread, 0.01);
}

}  // namespace
