// The demosaic algorithms against the true colours of a mosaicked photo-like
// scene, with bilinear demosaicing and dcraw's AHD on the same raw data as
// the marks. Apart from the threaded tests: it runs the dcraw tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "demosaic_fixtures.h"
#include "isp/common/raw_type.h"
#include "isp/demosaic/demosaic.h"

namespace {

using namespace ulv::isp;

cv::Mat DemosaicOf(const cv::Mat& raw, int raw_type, int algorithm, float max_value) {
  cv::Mat out;
  Demosaic::Create(raw_type, max_value, algorithm, 0)->exec(raw, out);
  return out;
}

std::string TempPath(const std::string& name) {
  return std::string(SALVORA_TEST_TMP) + "/isp_demosaic_" + std::to_string(::getpid()) + "_" + name;
}

// dcraw's AHD (-q 3) on the same raw data, in camera colour without scaling.
cv::Mat DcrawAhd(const cv::Mat& raw, int raw_type) {
  std::system((std::string("mkdir -p ") + SALVORA_TEST_TMP).c_str());
  const std::string dng = TempPath("scene.dng"), ppm = TempPath("scene.ppm");
  if (!isp_test::WriteDng(dng, raw, raw_type)) return cv::Mat();
  const std::string command =
      "dcraw -c -q 3 -4 -o 0 -r 1 1 1 1 -k 0 -S 65535 '" + dng + "' > '" + ppm + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  cv::Mat out = status == 0 ? cv::imread(ppm, cv::IMREAD_UNCHANGED) : cv::Mat();
  std::remove(dng.c_str());
  std::remove(ppm.c_str());
  return out;
}

TEST(Demosaic, DirectionalAlgorithmsBeatBilinearAndComeNearAhd) {
  // A sensor's 14-bit range: the directional algorithms keep their colour
  // differences in 16 bits.
  cv::Mat scene;
  isp_test::PhotoLikeScene(256, 320).convertTo(scene, CV_16UC3, 16383.0 / 65535.0);
  for (int raw_type : {RAW_RGGB, RAW_GRBG}) {
    const cv::Mat raw = isp_test::MosaicOf(scene, raw_type);
    const double linear = isp_test::Psnr16(DemosaicOf(raw, raw_type, DEMOSAIC_LINEAR, 16383.f), scene, 8);
    const cv::Mat ahd = DcrawAhd(raw, raw_type);
    ASSERT_EQ(ahd.size(), scene.size()) << "dcraw gave no image";
    const double peer = isp_test::Psnr16(ahd, scene, 8);
    for (int a : {DEMOSAIC_RCD, DEMOSAIC_LDI, DEMOSAIC_DFPD, DEMOSAIC_SIMPLE}) {
      const double psnr = isp_test::Psnr16(DemosaicOf(raw, raw_type, a, 16383.f), scene, 8);
      std::printf("raw type %d algorithm %d: %.2f dB (bilinear %.2f, dcraw -q 3 %.2f)\n", raw_type, a, psnr, linear,
                  peer);
      EXPECT_GT(psnr, linear + 3.0) << a;
      if (a != DEMOSAIC_SIMPLE) EXPECT_GT(psnr, peer - 2.0) << a;
    }
  }
}

}  // namespace
