// The CUDA template blend's per-pixel arithmetic, run on the host, against
// the CPU template blender on the same frame, map, alphas and lens masks;
// and its rules on a few pixels made to show them.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "Cuda/kernels/template_blend_math.h"
#include "TemplateBlender/BlenderBase/template_blender_impl.h"
#include "dual_fisheye_scene.h"

namespace cvn::cuda_cvn_template {
namespace {

template <typename T, int C>
PlaneView<T, C> viewOf(const cv::Mat& m) {
  PlaneView<T, C> v;
  v.data = m.data;
  v.step = m.step[0];
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

struct Tables {
  cv::Mat map, alpha, mask, sphere;
  std::vector<cv::Mat> sources;
};

BlendSet<uchar, 3> blendSetOf(const Tables& t, std::vector<PlaneView<uchar, 3>>& sources, int W, int H,
                              int dstCols, int dstRows) {
  BlendSet<uchar, 3> b;
  for (const cv::Mat& s : t.sources) sources.push_back(viewOf<uchar, 3>(s));
  b.sources = sources.data();
  b.N = static_cast<int>(sources.size());
  b.dstCols = dstCols;
  b.dstRows = dstRows;
  b.map = viewOf<float, 2>(t.map);
  b.alpha = viewOf<float, 1>(t.alpha);
  b.mask = viewOf<uchar, 1>(t.mask);
  if (!t.sphere.empty()) b.sphereTable = viewOf<float, 4>(t.sphere);
  for (int c = 0; c < 3; ++c) b.maxVal[c] = 255.0f;
  b.W = W;
  b.H = H;
  b.srcW = t.sources.empty() ? 0 : t.sources[0].cols;
  b.srcH = t.sources.empty() ? 0 : t.sources[0].rows;
  return b;
}

TEST(CudaTemplateBlendMath, PixelsWithinOneLsbOfTheCpuTemplateBlender) {
  const auto rig = stitcher::testing::backToBackRig(400, 21);
  const cv::Mat frame =
      stitcher::testing::renderDualFisheye(stitcher::testing::texturedEquirect(720, 360, 3), rig, 1);
  stitcher::TemplateBlenderImpl cpu;
  cpu.setMapSize(400, 200);
  ASSERT_EQ(cpu.init(rig.offsetText()).code, 0);
  const int W = 400, H = 200;
  cv::Mat expected(H, W, CV_8UC3, cv::Scalar::all(0));
  ASSERT_EQ(cpu.blendImage(frame, expected), 0);
  Tables t{cpu.fisheye2SphereMap_, cpu.alpha_, cpu.lensMask_, cv::Mat(), {frame, frame}};
  ASSERT_EQ(t.map.size(), cv::Size(W, 2 * H));
  ASSERT_EQ(t.alpha.size(), cv::Size(W, 2 * H));
  std::vector<PlaneView<uchar, 3>> sources;
  const BlendSet<uchar, 3> b = blendSetOf(t, sources, W, H, W, H);
  // A table of pixels: poles, the seams of both lenses, lens centres, the wrap column.
  const cv::Point pixels[] = {{0, 0},     {199, 0},   {0, 100},  {100, 100}, {300, 100}, {199, 100},
                              {200, 100}, {99, 60},   {101, 140}, {299, 30}, {301, 170}, {399, 100},
                              {50, 199},  {350, 199}, {0, 199},  {150, 80},  {250, 120}, {398, 1}};
  int covered = 0;
  for (const cv::Point& p : pixels) {
    uchar got[3];
    alphaBlendPixel(b, p.x, p.y, got);
    const cv::Vec3b want = expected.at<cv::Vec3b>(p);
    for (int c = 0; c < 3; ++c) {
      EXPECT_LE(std::abs(int(got[c]) - int(want[c])), 1) << "pixel " << p << " channel " << c;
    }
    covered += want != cv::Vec3b(0, 0, 0);
  }
  EXPECT_GT(covered, 12) << "the table lies where the lenses see the scene";
  // Every pixel of one row across both seams.
  int worst = 0;
  for (int x = 0; x < W; ++x) {
    uchar got[3];
    alphaBlendPixel(b, x, 100, got);
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(got[c]) - int(expected.at<cv::Vec3b>(100, x)[c])));
  }
  EXPECT_LE(worst, 1);
}

// Two sources of constant colour under a 4 x 2 panorama whose map points at
// the middle of each source.
struct Tiny {
  Tables t;
  Tiny(float alpha0, float alpha1, uchar maskBits) {
    t.map = cv::Mat(4, 4, CV_32FC2, cv::Scalar(0.5, 0.5));
    t.alpha = cv::Mat(4, 4, CV_32FC1, cv::Scalar(0));
    t.alpha.rowRange(0, 2).setTo(alpha0);
    t.alpha.rowRange(2, 4).setTo(alpha1);
    t.mask = cv::Mat(2, 4, CV_8UC1, cv::Scalar(maskBits));
    t.sources = {cv::Mat(3, 3, CV_8UC3, cv::Scalar(10, 100, 250)), cv::Mat(3, 3, CV_8UC3, cv::Scalar(30, 200, 254))};
  }
  cv::Vec3b pixel(int N = 2, bool gain = false) {
    std::vector<PlaneView<uchar, 3>> sources;
    BlendSet<uchar, 3> b = blendSetOf(t, sources, 4, 2, 4, 2);
    b.N = N;
    cv::Mat gains(4, 4, CV_32FC3, cv::Scalar(0.6, 0.6, 3));
    if (gain) {
      b.gain = viewOf<float, 3>(gains);
      b.applyGain = true;
    }
    uchar out[3];
    alphaBlendPixel(b, 1, 0, out);
    return {out[0], out[1], out[2]};
  }
};

TEST(CudaTemplateBlendMath, WeightsMasksAndRounding) {
  struct Case {
    const char* name;
    float alpha0, alpha1;
    uchar mask;
    int N;
    bool gain;
    cv::Vec3b expected;
  };
  const Case cases[] = {
      {"equal weights take the mean, halves round up", 1, 1, 3, 2, false, {20, 150, 252}},
      {"a negative alpha is skipped, not subtracted", 1, -1, 3, 2, false, {10, 100, 250}},
      {"a clear mask bit drops the source", 1, 1, 2, 2, false, {30, 200, 254}},
      {"no source: zero weight divides by one", 0, 0, 3, 2, false, {0, 0, 0}},
      {"no sources at all", 1, 1, 3, 0, false, {0, 0, 0}},
      // g (p + 255) - 255: 0.6 darkens to below 0 (held at 0) or to 48; 3 passes the white level.
      {"gains with the white-level offset", 1, 0, 3, 2, true, {0, 0, 255}},
  };
  for (const Case& c : cases) {
    Tiny tiny(c.alpha0, c.alpha1, c.mask);
    EXPECT_EQ(tiny.pixel(c.N, c.gain), c.expected) << c.name;
  }
}

TEST(CudaTemplateBlendMath, TheRawFormClampsToOneMaximumAndFadesToBlack) {
  // Lens 0 alone (alpha 1, lens 1's alpha 0) over a 4 x 2 panorama.
  cv::Mat map(4, 4, CV_32FC2, cv::Scalar(0.5, 0.5)), alpha(4, 4, CV_32FC1, cv::Scalar(0));
  alpha.rowRange(0, 2).setTo(1.0f);
  const cv::Mat mask(2, 4, CV_8UC1, cv::Scalar(3));
  const cv::Mat lens0(3, 3, CV_16UC3, cv::Scalar(1000, 20000, 60000)), lens1(3, 3, CV_16UC3, cv::Scalar::all(7));
  const std::vector<PlaneView<ushort, 3>> sources = {viewOf<ushort, 3>(lens0), viewOf<ushort, 3>(lens1)};
  const cv::Mat gains(4, 4, CV_32FC3, cv::Scalar(0.6, 0.6, 3)), fade(2, 4, CV_32FC1, cv::Scalar(0.5));
  const struct {
    const char* name;
    bool gain, vr180;
    cv::Vec3w raw, plain;
  } cases[] = {
      // The raw form clamps every channel to the first maximum, 50000.
      {"no gain", false, false, {1000, 20000, 50000}, {1000, 20000, 60000}},
      // Raw gains have no white-level offset: g p; the plain form's g (p + max) - max.
      {"gains", true, false, {600, 12000, 50000}, {0, 0, 65535}},
      // The VR180 fade goes to 0 in the raw form, to blackVal 1000 in the plain one.
      {"VR180 fade", false, true, {500, 10000, 30000}, {1000, 10500, 30500}},
  };
  for (const auto& c : cases) {
    BlendSet<ushort, 3> b;
    b.sources = sources.data();
    b.N = 2;
    b.dstCols = 4;
    b.dstRows = 2;
    b.map = viewOf<float, 2>(map);
    b.alpha = viewOf<float, 1>(alpha);
    b.mask = viewOf<uchar, 1>(mask);
    b.W = 4;
    b.H = 2;
    b.srcW = b.srcH = 3;
    b.maxVal[0] = 50000.0f;
    b.maxVal[1] = b.maxVal[2] = 65535.0f;
    for (float& black : b.blackVal) black = 1000.0f;
    if (c.gain) {
      b.gain = viewOf<float, 3>(gains);
      b.applyGain = true;
    }
    if (c.vr180) {
      b.vr180Alpha = viewOf<float, 1>(fade);
      b.vr180 = true;
    }
    ushort raw[3], plain[3];
    alphaBlendPixel<ushort, 3, true>(b, 1, 0, raw);
    b.maxVal[0] = 65535.0f;
    alphaBlendPixel<ushort, 3>(b, 1, 0, plain);
    EXPECT_EQ(cv::Vec3w(raw[0], raw[1], raw[2]), c.raw) << c.name;
    EXPECT_EQ(cv::Vec3w(plain[0], plain[1], plain[2]), c.plain) << c.name;
  }
}

TEST(CudaTemplateBlendMath, PanoramaGeometry) {
  float d[4];
  sphereCell(0, 0, 8, 5, d);
  EXPECT_NEAR(d[2], 1.0f, 1e-6);
  EXPECT_NEAR(std::hypot(d[0], d[1]), 0.0f, 1e-6);
  sphereCell(3, 4, 8, 5, d);
  EXPECT_NEAR(d[2], -1.0f, 1e-6);
  EXPECT_EQ(d[3], 1.0f);
  // Column 0 has longitude 2 pi: on the equator it points along +x.
  sphereCell(0, 2, 8, 5, d);
  EXPECT_NEAR(d[0], 1.0f, 1e-6);
  EXPECT_NEAR(d[1], 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(wrapColumn(-0.5f, 8), 7.5f);
  EXPECT_FLOAT_EQ(wrapColumn(8.25f, 8), 0.25f);
  EXPECT_FLOAT_EQ(flippedLeftX(flippedLeftX(0.1f)), 0.1f);
  EXPECT_FLOAT_EQ(flippedLeftX(0.1f), 0.4f);
  // The identity rotation keeps every cell (u = W stands for column 0).
  const int W = 16, H = 9;
  cv::Mat table(H, W, CV_32FC4);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) sphereCell(x, y, W, H, table.ptr<float>(y) + 4 * x);
  }
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (const cv::Point2f p : {cv::Point2f(3, 4), cv::Point2f(0, 2), cv::Point2f(11, 6)}) {
    float u = 0, v = 0;
    rotatedPosition(viewOf<float, 4>(table), identity, p.x, p.y, W, H, u, v);
    EXPECT_NEAR(wrapColumn(u, W), p.x, 1e-3) << p;
    EXPECT_NEAR(v, p.y, 1e-3) << p;
  }
}

// A column just below 0 wraps to W - |p| in exact arithmetic, which rounds to
// W itself in float: it is column 0 again, never the element past the last
// column (here the next row's first, made to stand out).
TEST(CudaTemplateBlendMath, WrapSamplingStaysInsideTheTable) {
  const int W = 400;
  cv::Mat table(2, W, CV_32FC1, cv::Scalar(5.0f));
  table.at<float>(0, 0) = 1.0f;
  table.at<float>(1, 0) = 1000.0f;
  for (const float p : {-std::numeric_limits<float>::epsilon(), -1e-6f, -static_cast<float>(W) - 1e-6f}) {
    const float wrapped = wrapColumn(p, W);
    EXPECT_GE(wrapped, 0.0f) << p;
    EXPECT_LT(wrapped, static_cast<float>(W)) << p;
    float out = 0;
    wrapSample<1>(viewOf<float, 1>(table), p, 0.0f, W, &out);
    EXPECT_NEAR(out, 1.0f, 1e-3) << p;
  }
}

}  // namespace
}  // namespace cvn::cuda_cvn_template
