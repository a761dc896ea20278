// The further CUDA template blend kernels' arithmetic, run on the host: the
// logo-less blend against the CPU template blender on the same frame, and
// the logo, look-up, VR180, cube, older-blend and top-band rules on small
// tables made to show them.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Cuda/kernels/template_blend_variants_math.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "dual_fisheye_scene.h"
#include "host_views.h"

namespace cvn::cuda_cvn_template {
namespace {

using cuda_test::hostView;

template <int C>
VariantSet<uchar, C> variantOf(const cv::Mat& map, const cv::Mat& alpha, const cv::Mat& mask,
                               std::vector<PlaneView<uchar, C>>& sources, const std::vector<cv::Mat>& images, int W,
                               int H) {
  VariantSet<uchar, C> b;
  for (const cv::Mat& s : images) sources.push_back(hostView<uchar, C>(s));
  b.sources = sources.data();
  b.N = static_cast<int>(sources.size());
  b.map = hostView<float, 2>(map);
  b.alpha = hostView<float, 1>(alpha);
  b.mask = hostView<uchar, 1>(mask);
  b.W = W;
  b.H = H;
  b.srcW = images.empty() ? 0 : images[0].cols;
  b.srcH = images.empty() ? 0 : images[0].rows;
  return b;
}

TEST(CudaTemplateBlendVariantsMath, LogoLessBlendWithinOneLsbOfTheCpuTemplateBlender) {
  const auto rig = stitcher::testing::backToBackRig(400, 21);
  const cv::Mat frame = stitcher::testing::renderDualFisheye(stitcher::testing::texturedEquirect(720, 360, 3), rig, 1);
  stitcher::TemplateBlenderImpl cpu;
  cpu.setMapSize(400, 200);
  ASSERT_EQ(cpu.init(rig.offsetText()).code, 0);
  cv::Mat expected(200, 400, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(cpu.blendImage(frame, expected), 0);
  std::vector<PlaneView<uchar, 3>> sources;
  const auto b = variantOf<3>(cpu.fisheye2SphereMap_, cpu.alpha_, cpu.lensMask_, sources, {frame, frame}, 400, 200);
  const cv::Mat noLogo;
  const cv::Mat noAlpha;
  // These kernels store v + 0.5 taken to the nearest integer, the CPU
  // blender about v itself: they sit up to one level above it (nearly
  // everywhere here), never below, one level at most beyond its 1 LSB.
  int worst = 0, lowest = 0, covered = 0;
  double bias = 0;
  for (int y : {0, 37, 100, 163, 199}) {
    for (int x = 0; x < 400; ++x) {
      uchar got[3];
      logoBlendPixel<uchar, 3>(b, PlaneView<uchar, 3>(), PlaneView<uchar, 1>(), 0, 0, x, y, 400, 200, got);
      const cv::Vec3b want = expected.at<cv::Vec3b>(y, x);
      covered += want != cv::Vec3b(0, 0, 0);
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, int(got[c]) - int(want[c]));
        lowest = std::min(lowest, int(got[c]) - int(want[c]));
        bias += int(got[c]) - int(want[c]);
      }
    }
  }
  bias /= 5 * 400 * 3;
  EXPECT_LE(worst, 2);
  EXPECT_GE(lowest, 0);
  EXPECT_GT(bias, 0.5);
  EXPECT_LT(bias, 1.1);
  EXPECT_GT(covered, 1500);
}

// Two lenses of constant colour under a 4 x 2 panorama whose map points at
// the middle of each source.
struct Tiny {
  cv::Mat map = cv::Mat(4, 4, CV_32FC2, cv::Scalar(0.5, 0.5));
  cv::Mat alpha = cv::Mat(4, 4, CV_32FC1, cv::Scalar(1));
  cv::Mat mask = cv::Mat(2, 4, CV_8UC1, cv::Scalar(3));
  std::vector<cv::Mat> images = {cv::Mat(3, 3, CV_8UC3, cv::Scalar(10, 100, 250)),
                                 cv::Mat(3, 3, CV_8UC3, cv::Scalar(31, 200, 254))};
  std::vector<PlaneView<uchar, 3>> sources;
  VariantSet<uchar, 3> set() { return variantOf<3>(map, alpha, mask, sources, images, 4, 2); }
};

TEST(CudaTemplateBlendVariantsMath, RoundingLookUpTablesAndVr180) {
  Tiny tiny;
  const VariantSet<uchar, 3> b = tiny.set();
  // (10 + 31) / 2 = 20.5 -> rint(21) = 21; 150 -> rint(150.5) = 150 (ties to even); 252 -> 252.
  uchar plain[3];
  logoBlendPixel<uchar, 3>(b, PlaneView<uchar, 3>(), PlaneView<uchar, 1>(), 0, 0, 1, 0, 4, 2, plain);
  EXPECT_EQ(cv::Vec3b(plain[0], plain[1], plain[2]), cv::Vec3b(21, 150, 252));

  // Tables: A adds 10 (saturated), B is the identity; the weight k mixes
  // them. The table index is rint(p + 0.5): 31 reads entry 32.
  cv::Mat lutA(2, 256, CV_8UC3), lutB(2, 256, CV_8UC3);
  for (int j = 0; j < 256; ++j) {
    lutA.at<cv::Vec3b>(0, j) = lutA.at<cv::Vec3b>(1, j) = cv::Vec3b::all(cv::saturate_cast<uchar>(j + 10));
    lutB.at<cv::Vec3b>(0, j) = lutB.at<cv::Vec3b>(1, j) = cv::Vec3b::all(static_cast<uchar>(j));
  }
  const struct {
    float k;
    cv::Vec3b expected;
    uchar gained0, gained2;  // under a top gain of (2, 1, 0.5): the mean times the gain, then rounded
  } cases[] = {{0.0f, {22, 150, 252}, 42, 126}, {1.0f, {32, 160, 255}, 62, 128}, {0.5f, {26, 156, 254}, 52, 127}};
  for (const auto& c : cases) {
    cv::Mat weight(2, 4, CV_32FC1, cv::Scalar(c.k));
    LutTables t;
    t.lutWeight = hostView<float, 1>(weight);
    t.lutA = hostView<uchar, 3>(lutA);
    t.lutB = hostView<uchar, 3>(lutB);
    uchar out[3];
    lutBlendPixel(b, t, 1, 0, 4, 2, out);
    EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), c.expected) << "k " << c.k;
    cv::Mat gain(2, 4, CV_32FC3, cv::Scalar(2, 1, 0.5));
    t.topGain = hostView<float, 3>(gain);
    lutBlendPixel(b, t, 1, 0, 4, 2, out);
    EXPECT_EQ(out[0], c.gained0) << "k " << c.k;
    EXPECT_EQ(out[2], c.gained2) << "k " << c.k;
  }

  // VR180: a fade of 0 gives the background (77.5 to even: 78), 1 the blend.
  for (const auto& [fade, expected] : {std::pair<float, cv::Vec3b>{0.0f, {78, 78, 78}}, {1.0f, {21, 150, 252}}}) {
    cv::Mat f(2, 4, CV_32FC1, cv::Scalar(fade));
    uchar out[3];
    vr180BlendPixel<uchar, 3>(b, hostView<float, 1>(f), 77, 1, 0, 4, 2, out);
    EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), expected) << "fade " << fade;
  }
  float px, py;
  vr180Point(0, 1, 8, 2, 4, 2, px, py);
  EXPECT_FLOAT_EQ(px, 1.0f) << "column 0 of the output is a quarter into the panorama";
  EXPECT_FLOAT_EQ(py, 1.0f);
}

TEST(CudaTemplateBlendVariantsMath, LogoCoversTheBottomFifth) {
  Tiny tiny;
  const VariantSet<uchar, 3> b = tiny.set();
  const cv::Mat logo(100, 1000, CV_8UC3, cv::Scalar(200, 0, 100));
  const cv::Mat opaque(100, 1000, CV_8UC1, cv::Scalar(255));
  const int cols = 50, rows = 25;  // h = 100 / 500: rows 20 .. 24
  for (int y : {19, 20, 24}) {
    uchar out[3];
    logoBlendPixel<uchar, 3>(b, hostView<uchar, 3>(logo), hostView<uchar, 1>(opaque), 1000, 100, 3, y, cols, rows,
                             out);
    const cv::Vec3b got(out[0], out[1], out[2]);
    if (y < 20) {
      EXPECT_EQ(got, cv::Vec3b(21, 150, 252)) << "above the logo band, row " << y;
    } else {
      EXPECT_EQ(got, cv::Vec3b(200, 0, 100)) << "under an opaque logo, row " << y;
    }
  }
  const cv::Mat half(100, 1000, CV_8UC1, cv::Scalar(51));
  uchar out[3];
  logoBlendPixel<uchar, 3>(b, hostView<uchar, 3>(logo), hostView<uchar, 1>(half), 1000, 100, 3, 22, cols, rows, out);
  EXPECT_EQ(out[0], cuda_cvn::saturateRint<uchar>(200 * 0.2f + 21 * 0.8f + 0.5f));

  // The band follows the sizes the caller gives, read from the view's top
  // left; sizes beyond the view are cut to it.
  struct Sized {
    int logoW, logoH, firstLogoRow;
  };
  for (const Sized& c : {Sized{1000, 50, 23}, Sized{2000, 200, 20}, Sized{0, 0, rows}}) {
    for (int y = 19; y < rows; ++y) {
      uchar sized[3];
      logoBlendPixel<uchar, 3>(b, hostView<uchar, 3>(logo), hostView<uchar, 1>(opaque), c.logoW, c.logoH, 3, y, cols,
                               rows, sized);
      const cv::Vec3b want = y < c.firstLogoRow ? cv::Vec3b(21, 150, 252) : cv::Vec3b(200, 0, 100);
      EXPECT_EQ(cv::Vec3b(sized[0], sized[1], sized[2]), want) << c.logoW << " x " << c.logoH << ", row " << y;
    }
  }

  // The texture form finds the band from the panorama row.
  float lu, lv;
  EXPECT_FALSE(textureLogoPosition(1000, 100, 0.3f, 0.79f, lu, lv));
  EXPECT_TRUE(textureLogoPosition(1000, 100, 0.3f, 0.9f, lu, lv));
  EXPECT_NEAR(lv, 0.5f + 0.005f, 1e-5);
}

TEST(CudaTemplateBlendVariantsMath, CubeFacesAndTheOlderBlend) {
  VariantSet<uchar, 3> geometry;
  geometry.W = 400;
  geometry.H = 201;
  const struct {
    int x, y;
    float u, v;
  } cases[] = {{50, 50, 300, 100}, {150, 50, 100, 100}, {150, 150, 200, 100}, {250, 150, 0, 100}};
  for (const auto& c : cases) {
    float u, v;
    cubePosition(geometry, c.x, c.y, 300, u, v);
    const float du = std::fabs(u - c.u);
    EXPECT_LT(std::min(du, 400 - du), 2.0f) << c.x << "," << c.y;
    EXPECT_NEAR(v, c.v, 2.0f) << c.x << "," << c.y;
  }
  float d[3];
  cubeCellDirection(300, 10, 301, d);  // 301 columns: faces of 100, column 300 beyond block 2
  EXPECT_GT(d[1], 0.5f) << "local coordinates beyond the face";

  // The older blend: each lens its own tables, one mask cell, ties to even.
  Tiny tiny;
  std::vector<PlaneView<float, 2>> maps;
  std::vector<PlaneView<float, 1>> alphas;
  const cv::Mat map(2, 4, CV_32FC2, cv::Scalar(1, 1)), alpha(2, 4, CV_32FC1, cv::Scalar(1));
  for (int i = 0; i < 2; ++i) {
    maps.push_back(hostView<float, 2>(map));
    alphas.push_back(hostView<float, 1>(alpha));
    tiny.sources.push_back(hostView<uchar, 3>(tiny.images[i]));
  }
  OlderBlendSet older;
  older.sources = tiny.sources.data();
  older.maps = maps.data();
  older.alphas = alphas.data();
  older.mask = hostView<uchar, 1>(tiny.mask);
  older.W = 4;
  older.H = 2;
  older.dstW = 8;
  older.dstH = 4;
  older.N = 2;
  uchar out[3];
  olderBlendPixel(older, 5, 3, out);
  EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), cv::Vec3b(21, 150, 252));
  tiny.mask.setTo(2);
  olderBlendPixel(older, 5, 3, out);
  EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), cv::Vec3b(32, 200, 254)) << "31 + 0.5 rounds to even, 32";
}

TEST(CudaTemplateBlendVariantsMath, TopBand) {
  int blended = 0;
  float w = -1;
  for (int y = 0; y < 100; ++y) {
    if (!topBlendWeight(y, 100, 0.1f, w)) {
      EXPECT_TRUE(y >= 10 && y <= 89) << y;
      continue;
    }
    ++blended;
    if (y == 0 || y == 99) EXPECT_EQ(w, 0.0f) << "takes the other map fully at row " << y;
  }
  EXPECT_EQ(blended, 20);

  Tiny tiny;
  VariantSet<uchar, 3> b = tiny.set();
  cv::Mat lut(2, 256, CV_8UC3);
  for (int j = 0; j < 256; ++j) lut.at<cv::Vec3b>(0, j) = lut.at<cv::Vec3b>(1, j) = cv::Vec3b::all(static_cast<uchar>(j));
  cv::Mat weight(2, 4, CV_32FC1, cv::Scalar(1));
  LutTables t;
  t.lutWeight = hostView<float, 1>(weight);
  t.lutA = t.lutB = hostView<uchar, 3>(lut);
  uchar out[3];
  ASSERT_TRUE(topColorAdjustPixel(b, t, 1, 0, out));
  EXPECT_EQ(cv::Vec3b(out[0], out[1], out[2]), cv::Vec3b(22, 150, 252)) << "the identity table reads 31 at 32";
  tiny.alpha.setTo(0);
  EXPECT_FALSE(topColorAdjustPixel(b, t, 1, 0, out)) << "no weight: the pixel is kept";
}

}  // namespace
}  // namespace cvn::cuda_cvn_template
