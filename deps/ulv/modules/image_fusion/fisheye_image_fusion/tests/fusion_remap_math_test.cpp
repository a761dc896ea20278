// The CUDA fusion remap's per-pixel arithmetic, run on the host: its colour
// conversion on the table's edge values, its sampling positions, and its
// region images (and the gains made from them) against the CPU fusion's of
// the same NV12 frames and band maps.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "dual_fisheye_scene.h"
#include "fisheye_image_fusion/fisheye_image_fusion_base.h"
#include "fisheye_image_fusion/fisheye_image_fusion_cpu.h"
#include "fisheye_image_fusion/fusion_remap_math.h"

namespace ulv::fusion {
namespace {

// The kernel's view of a host matrix: the pitch in elements.
template <typename T, int C>
cud::CudBuffer2DDev<const cud::Texel<T, C>> refOf(const cv::Mat& m) {
  cud::CudBuffer2DDev<const cud::Texel<T, C>> p;
  p.data = reinterpret_cast<const cud::Texel<T, C>*>(m.data);
  p.pitch = static_cast<int64_t>(m.step[0] / sizeof(cud::Texel<T, C>));
  p.width = m.cols;
  p.height = m.rows;
  return p;
}

TEST(FusionRemapMath, ConversionEdgesOfTheTable) {
  struct Case {
    int yuvEncode, colorRange, Y;
    unsigned char grey;
  };
  const Case cases[] = {{0, 1, 16, 0}, {0, 1, 235, 255}, {1, 1, 16, 0}, {1, 1, 235, 255},
                        {0, 0, 16, 16}, {1, 0, 200, 200}, {0, 7, 16, 16} /* other ranges are full */};
  for (const Case& c : cases) {
    unsigned char bgr[3];
    yuvToBgr(c.Y, 128, 128, coefficientsFor(c.yuvEncode, c.colorRange), bgr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(bgr[k], c.grey) << "Y " << c.Y << " range " << c.colorRange;
  }
  unsigned char red[3];
  yuvToBgr(81, 90, 240, coefficientsFor(0, 1), red);  // BT.601 limited red
  EXPECT_GE(red[2], 250);
  EXPECT_LE(red[0], 5);
  EXPECT_LE(red[1], 5);
}

TEST(FusionRemapMath, RegionImageAgainstTheCpuFusion) {
  // A luma ramp under a chroma staircase: both sample at pixel centres
  // (u w - 1/2). The CPU truncates the luma sample and rounds each weighted
  // chroma tap where the kernel rounds once, which moves a channel by a few
  // levels (at most 6 here); a half-pixel offset moves it by the staircase's
  // step times its gain (13 and more).
  const int w = 320, h = 160;
  cv::Mat Y(h, w, CV_8UC1), UV(h / 2, w / 2, CV_8UC2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Y.at<uchar>(y, x) = static_cast<uchar>(40 + x / 2 + y / 4);
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) UV.at<cv::Vec2b>(y, x) = cv::Vec2b(110 + 8 * (x % 2), 150 - 8 * (y % 2));
  }
  // A band map of 4 x 100 positions inside the frame.
  cv::Mat band(4, 100, CV_32FC2);
  for (int y = 0; y < band.rows; ++y) {
    for (int x = 0; x < band.cols; ++x) band.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f + 0.008f * x, 0.3f + 0.1f * y);
  }
  for (const int range : {0, 1}) {
    cv::Mat cpu(16, 800, CV_8UC3, cv::Scalar::all(0));
    ASSERT_EQ(InterpRemapToBGRNV12(8, range, 1, {Y, UV}, band, cpu).code, 0);
    const FusionCoefficients k = coefficientsFor(1, range);
    int worst = 0;
    for (int y = 0; y < cpu.rows; ++y) {
      for (int x = 0; x < cpu.cols; ++x) {
        unsigned char got[3];
        regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), x, y, cpu.cols,
                    cpu.rows, k, got);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(got[c]) - int(cpu.at<cv::Vec3b>(y, x)[c])));
      }
    }
    EXPECT_LE(worst, 6) << "range " << range;
  }
}

// Pixel i of a plane is centred at (i + 0.5) / w; positions beyond the lens
// read its edge pixel.
TEST(FusionRemapMath, PixelCentresAndEdgesOfTheLens) {
  cv::Mat Y(4, 4, CV_8UC1), UV(2, 2, CV_8UC2, cv::Scalar(128, 128));
  for (int x = 0; x < 4; ++x) Y.col(x).setTo(50 * (x + 1));
  const struct {
    float u, v;
    unsigned char grey;
  } cases[] = {
      {-3.0f, 0.5f, 50},    // before the first column
      {5.0f, 0.5f, 200},    // past the last column
      {0.625f, 0.5f, 150},  // the centre of column 2
      {0.5f, 0.5f, 125},    // the edge between columns 1 and 2
      {0.125f, 0.125f, 50},
  };
  const FusionCoefficients full = coefficientsFor(0, 0);
  for (const auto& c : cases) {
    cv::Mat band(2, 2, CV_32FC2, cv::Scalar(c.u, c.v));
    unsigned char bgr[3];
    regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), 0, 0, 2, 2, full, bgr);
    EXPECT_EQ(bgr[1], c.grey) << c.u << ", " << c.v;
  }
}

// The NV12 planes of a BGR image (BT.601, limited range).
void toNv12(const cv::Mat& bgr, cv::Mat& Y, cv::Mat& UV) {
  cv::Mat i420;
  cv::cvtColor(bgr, i420, cv::COLOR_BGR2YUV_I420);
  const int w = bgr.cols, h = bgr.rows;
  Y = i420.rowRange(0, h).clone();
  const cv::Mat U = i420.rowRange(h, h + h / 4).reshape(1, h / 2);
  const cv::Mat V = i420.rowRange(h + h / 4, h + h / 2).reshape(1, h / 2);
  cv::merge(std::vector<cv::Mat>{U, V}, UV);
  CV_Assert(UV.cols == w / 2);
}

class DeviceFusion : public FisheyeImageFusionBase {
 public:
  DeviceFusion() : FisheyeImageFusionBase(1, 5) {}
  // The kernel's region images, pixel by pixel on the host.
  void Sample(const cv::Mat& Y, const cv::Mat& UV, const cv::Mat& band, cv::Mat& region) const {
    const FusionCoefficients k = coefficientsFor(0, 1);
    for (int y = 0; y < region.rows; ++y) {
      for (int x = 0; x < region.cols; ++x) {
        regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), x, y,
                    region.cols, region.rows, k, region.ptr<unsigned char>(y) + 3 * x);
      }
    }
  }
};

// Two identical lenses on textured photographs, NV12 frames: the gains from
// the kernel's region images (through the base's ratio-map step) are those
// of the CPU fusion's region images of the same frames, and near 1.
TEST(FusionRemapMath, IdenticalLensesGainsAsTheCpuFusions) {
  constexpr int W = 800, H = 400, kLens = 480;
  const cv::Mat panorama = ulv::testing::photoPanorama("astronaut.png", "hubble_deep_field.jpg", 1000);
  if (panorama.empty()) GTEST_SKIP() << "the photographs of python3-skimage are not here";
  const ulv::testing::Scene scene = ulv::testing::panoramaScene(panorama);
  cv::Mat Y[2], UV[2];
  for (int lens = 0; lens < 2; ++lens) {
    toNv12(ulv::testing::lensImage(lens, kLens, [](double c) { return c; }, scene), Y[lens], UV[lens]);
  }
  cv::Mat gains[2][2];  // [kernel, CPU][left, right]
  for (int cpu = 0; cpu < 2; ++cpu) {
    DeviceFusion fusion;
    ASSERT_EQ(fusion.Init(W, H).code, 0);
    ASSERT_EQ(fusion.SetFish2SphereMap(ulv::testing::sphereMap(0, W, H), ulv::testing::sphereMap(1, W, H)).code, 0);
    const cv::Mat* bands[2] = {&fusion.left_band_map_, &fusion.right_band_map_};
    cv::Mat* regions[2] = {&fusion.left_region_image_, &fusion.right_region_image_};
    for (int lens = 0; lens < 2; ++lens) {
      if (cpu) {
        ASSERT_EQ(InterpRemapToBGRNV12(8, 1, 0, {Y[lens], UV[lens]}, *bands[lens], *regions[lens]).code, 0);
      } else {
        fusion.Sample(Y[lens], UV[lens], *bands[lens], *regions[lens]);
      }
    }
    ASSERT_EQ(fusion.UpdateRatioMaps(gains[cpu][0], gains[cpu][1]).code, 0);
  }
  for (int lens = 0; lens < 2; ++lens) {
    const cv::Mat ones(gains[0][lens].size(), gains[0][lens].type(), cv::Scalar::all(1.0));
    const double spread = cv::norm(gains[0][lens], ones, cv::NORM_INF);
    const double apart = cv::norm(gains[0][lens], gains[1][lens], cv::NORM_INF);
    std::printf("lens %d: largest |gain - 1| %.4f (CPU %.4f), largest difference from the CPU %.4f\n", lens, spread,
                cv::norm(gains[1][lens], ones, cv::NORM_INF), apart);
    // Measured: 0.009 and 0.001; sampled half a pixel off, 0.019 and 0.023.
    EXPECT_LT(spread, 0.012) << "lens " << lens;
    EXPECT_LT(apart, 0.004) << "lens " << lens;
  }
}

}  // namespace
}  // namespace ulv::fusion
