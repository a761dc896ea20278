// The CUDA fusion remap's per-pixel arithmetic, run on the host: its colour
// conversion on the table's edge values, and its region image against the
// CPU fusion's region image of the same NV12 frame and band map.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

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
  // A luma ramp under a constant colour: the CPU samples at pixel centres
  // (u w - 1/2) and truncates, the kernel at u w and rounds; on a ramp of half
  // a level a pixel that moves each channel by at most a few levels. (A
  // chroma staircase would show the half-pixel offset times the chroma gain.)
  const int w = 320, h = 160;
  cv::Mat Y(h, w, CV_8UC1), UV(h / 2, w / 2, CV_8UC2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) Y.at<uchar>(y, x) = static_cast<uchar>(40 + x / 2 + y / 4);
  }
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) UV.at<cv::Vec2b>(y, x) = cv::Vec2b(110, 150);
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
    EXPECT_LE(worst, 3) << "range " << range;
  }
}

TEST(FusionRemapMath, PositionsOutsideTheLensClampToItsEdge) {
  cv::Mat Y(4, 4, CV_8UC1), UV(2, 2, CV_8UC2, cv::Scalar(128, 128));
  for (int x = 0; x < 4; ++x) Y.col(x).setTo(50 * (x + 1));
  cv::Mat band(2, 2, CV_32FC2);
  band.at<cv::Vec2f>(0, 0) = cv::Vec2f(-3.0f, 0.5f);
  band.at<cv::Vec2f>(0, 1) = cv::Vec2f(5.0f, 0.5f);
  band.at<cv::Vec2f>(1, 0) = cv::Vec2f(0.5f, 0.5f);
  band.at<cv::Vec2f>(1, 1) = cv::Vec2f(0.5f, 0.5f);
  const FusionCoefficients full = coefficientsFor(0, 0);
  unsigned char left[3], right[3], middle[3];
  regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), 0, 0, 2, 2, full, left);
  regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), 1, 0, 2, 2, full, right);
  regionPixel(refOf<unsigned char, 1>(Y), refOf<unsigned char, 2>(UV), refOf<float, 2>(band), 0, 1, 2, 2, full, middle);
  EXPECT_EQ(left[1], 50) << "the first column";
  EXPECT_EQ(right[1], 200) << "the last column, nothing beyond";
  EXPECT_EQ(middle[1], 150) << "(0.5, 0.5) is column 2 of 4";
}

}  // namespace
}  // namespace ulv::fusion
