// The seamless CUDA kernels' per-pixel arithmetic, run on the host, against
// the CPU seamless blender's belt-map composition and cut, and the map bend's
// rules on pixels made to show them.
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Cuda/kernels/seamless_math.h"
#include "SeamlessBlender/BlenderNV12/seamless_blender_nv12.h"
#include "dual_fisheye_scene.h"
#include "lens_offset/wrap_sampling.h"

namespace cvn::cuda_cvn_seamless {
namespace {

// The view shares the Mat's pixels, so the Mat must outlive it; step[0] is the row length in
// bytes, not in elements.
PlaneView<float, 2> viewOf(const cv::Mat& m) {
  PlaneView<float, 2> v;
  v.data = m.data;
  v.step = m.step[0];
  v.cols = m.cols;
  v.rows = m.rows;
  return v;
}

// Each cell of coords is a (column, row) position in table. The result has the size of coords and
// holds the table's value there, two floats per pixel.
cv::Mat merged(const cv::Mat& coords, const cv::Mat& table) {
  cv::Mat out(coords.size(), CV_32FC2);
  for (int y = 0; y < coords.rows; ++y) {
    for (int x = 0; x < coords.cols; ++x) {
      const cv::Vec2f p = coords.at<cv::Vec2f>(y, x);
      mapMergePixel(viewOf(table), p[0], p[1], out.ptr<float>(y) + 2 * x);
    }
  }
  return out;
}

// Runs in two stages, because the row filters overwrite the maps in place: first the uncut merge
// is compared with ComposeMaps, then both maps are cut and compared with the CPU blender's
// finished ones.
TEST(CudaSeamlessMath, BeltMapsComposeAndCutAsTheCpuBlenderDoes) {
  stitcher::SeamlessBlenderNV12 cpu;
  cpu.setMapSize(400, 200);
  ASSERT_EQ(cpu.init(stitcher::testing::backToBackRig(400, 21).offsetText()).code, 0);
  cv::Mat gpu[2];
  for (int k = 0; k < 2; ++k) {
    // ComposeMaps takes bare pointers and sizes, with no row step. The clone packs the lens's
    // rectangle into continuous rows; a view into the wider map would keep that map's row length.
    const cv::Mat block = cpu.fish2SphereMap_(cpu.lensMapRects_[k]).clone();
    gpu[k] = merged(cpu.sphere2LineMaps_[k], block);
    cv::Mat composed(cpu.sphere2LineMaps_[k].size(), CV_32FC2);
    ComposeMaps(cpu.sphere2LineMaps_[k].ptr<float>(), block.ptr<float>(), composed.ptr<float>(),
                composed.cols, composed.rows, block.cols, block.rows);
    EXPECT_LE(cv::norm(gpu[k], composed, cv::NORM_INF), 1e-5) << "lens " << k;
  }
  // Both filters start from the middle column: lens 0 is searched towards the right edge, lens 1
  // towards the left.
  const int half = gpu[0].cols / 2;
  for (int y = 0; y < gpu[0].rows; ++y) {
    filterLeftRow(gpu[0].data, gpu[0].step[0], y, gpu[0].cols, half, 0.005f);
    filterRightRow(gpu[1].data, gpu[1].step[0], y, half, 0.005f);
  }
  // The CPU blender's belt maps after init carry its cut, marked (-20, -20).
  int cut = 0;
  for (int k = 0; k < 2; ++k) {
    for (int y = 0; y < gpu[k].rows; ++y) {
      for (int x = 0; x < gpu[k].cols; ++x) {
        const cv::Vec2f c = cpu.fisheye2LineMaps_[k].at<cv::Vec2f>(y, x);
        const cv::Vec2f g = gpu[k].at<cv::Vec2f>(y, x);
        // The two sides mark a cut cell differently, (-20, -20) on the CPU and (0, 0) here, so the
        // marks are matched as a pair and coordinates are compared only where the CPU kept the
        // cell.
        if (c == cv::Vec2f(-20, -20)) {
          ++cut;
          ASSERT_EQ(g, cv::Vec2f(0, 0)) << "lens " << k << " at " << x << ", " << y;
        } else {
          ASSERT_NEAR(g[0], c[0], 1e-5);
          ASSERT_NEAR(g[1], c[1], 1e-5);
        }
      }
    }
  }
  EXPECT_GT(cut, 0) << "the rig's belts cross the lens wrap somewhere";
}

// Each cell stores its own column and row, so a sample reads back the position it was taken from.
TEST(CudaSeamlessMath, MapMergeWrapsTheSphereTurn) {
  cv::Mat table(3, 8, CV_32FC2);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) table.at<cv::Vec2f>(y, x) = cv::Vec2f(float(x), float(y));
  }
  struct Case {
    float u, v;
    cv::Vec2f expected;
  };
  // With 8 columns, -8 and 8 are both column 0. At 7.5 the sample is the mean of column 7 and
  // column 0, (7 + 0) / 2 = 3.5. Row 5 is held at the last row, 2.
  const Case cases[] = {{-8, 1, {0, 1}}, {0, 1, {0, 1}}, {8, 1, {0, 1}},
                        {7.5f, 1, {3.5f, 1}},  // between the last column and column 0
                        {2, 5, {2, 2}}};       // rows clamp
  for (const Case& c : cases) {
    float out[2];
    mapMergePixel(viewOf(table), c.u, c.v, out);
    EXPECT_FLOAT_EQ(out[0], c.expected[0]) << c.u;
    EXPECT_FLOAT_EQ(out[1], c.expected[1]) << c.u;
  }
}

TEST(CudaSeamlessMath, FiltersCutAtTheFirstJumpOnly) {
  cv::Mat row(1, 8, CV_32FC2);
  // Neighbours differ by 0.003, below the limit of 0.005, except at the jumps from column 4 to 5
  // (0.112 to 0.9) and from 6 to 7 (0.903 to 0.5).
  const float xs[8] = {0.10f, 0.103f, 0.106f, 0.109f, 0.112f, 0.9f, 0.903f, 0.5f};
  for (int x = 0; x < 8; ++x) row.at<cv::Vec2f>(0, x) = cv::Vec2f(xs[x], 0.5f);
  cv::Mat left = row.clone(), right = row.clone(), smooth = row.clone();
  // From column 4 rightwards the first jump is met at column 5, and everything from there to the
  // row's end is cleared, including column 6, which is close to its neighbour 5.
  filterLeftRow(left.data, left.step[0], 0, 8, 4, 0.005f);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(left.at<cv::Vec2f>(0, x), row.at<cv::Vec2f>(0, x)) << x;
  for (int x = 5; x < 8; ++x) EXPECT_EQ(left.at<cv::Vec2f>(0, x), cv::Vec2f(0, 0)) << x;
  // Lens 1 compares from column 5 leftwards: the same jump clears 0 to 4.
  filterRightRow(right.data, right.step[0], 0, 4, 0.005f);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(right.at<cv::Vec2f>(0, x), cv::Vec2f(0, 0)) << x;
  for (int x = 5; x < 8; ++x) EXPECT_EQ(right.at<cv::Vec2f>(0, x), row.at<cv::Vec2f>(0, x)) << x;
  // Steps of 0.004 stay below the limit although columns 4 to 7 add up to 0.012: neighbours are
  // compared, not each column with the starting one, so neither filter may change the row.
  for (int x = 0; x < 8; ++x) smooth.at<cv::Vec2f>(0, x)[0] = 0.1f + 0.004f * x;
  const cv::Mat before = smooth.clone();
  filterLeftRow(smooth.data, smooth.step[0], 0, 8, 4, 0.005f);
  filterRightRow(smooth.data, smooth.step[0], 0, 4, 0.005f);
  EXPECT_EQ(cv::norm(smooth, before, cv::NORM_INF), 0.0);
}

// Belt values start at 0.1 and 0.2 because (0, 0) stands for an element without data.
TEST(CudaSeamlessMath, LensMapBendInsideTheBandOnly) {
  cv::Mat belt(4, 6, CV_32FC2);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) belt.at<cv::Vec2f>(y, x) = cv::Vec2f(0.1f * (x + 1), 0.2f * (y + 1));
  }
  const cv::Mat zeroFlow(4, 6, CV_32FC2, cv::Scalar(0, 0));
  const cv::Mat shift(4, 6, CV_32FC2, cv::Scalar(2, 0));
  const float p[2] = {1.0f, 1.0f};
  struct Case {
    const char* name;
    float alpha;
    const cv::Mat* flow;
    bool written;
    cv::Vec2f expected;
  };
  // Position (1, 1) holds (0.1 * 2, 0.2 * 2) = (0.2, 0.4). With a flow of 2 columns and alpha 0.5
  // the read moves one column on, to 0.3, and the row stays.
  const Case cases[] = {
      {"alpha 0 writes nothing", 0.0f, &zeroFlow, false, {}},
      {"alpha 1 writes nothing", 1.0f, &zeroFlow, false, {}},
      {"zero flow: the belt map at the pixel's belt position", 0.5f, &zeroFlow, true, {0.2f, 0.4f}},
      {"half the band moves half the flow", 0.5f, &shift, true, {0.3f, 0.4f}},
  };
  for (const Case& c : cases) {
    float out[2] = {-1, -1};
    EXPECT_EQ(lineSphereMapPixel(viewOf(belt), viewOf(*c.flow), c.alpha, p, out), c.written) << c.name;
    if (!c.written) continue;
    EXPECT_NEAR(out[0], c.expected[0], 1e-6) << c.name;
    EXPECT_NEAR(out[1], c.expected[1], 1e-6) << c.name;
  }
  // A neighbourhood with an element without data: no write.
  belt.at<cv::Vec2f>(1, 2) = cv::Vec2f(0, 0);
  float out[2];
  // Column 1.5 lies between column 1, which has data, and the cleared column 2; one such neighbour
  // is enough to refuse the write.
  const float between[2] = {1.5f, 1.0f};
  EXPECT_FALSE(lineSphereMapPixel(viewOf(belt), viewOf(zeroFlow), 0.5f, between, out));
}

TEST(CudaSeamlessMath, GreyOfBgrIsOpenCVs) {
  cv::Mat bgr(64, 64, CV_8UC3);
  // The seed is fixed, so each run sees the same pixels; the upper bound 256 is exclusive. White
  // and black are then set by hand so that both ends of the range are sure to occur.
  cv::RNG(11).fill(bgr, cv::RNG::UNIFORM, 0, 256);
  bgr.at<cv::Vec3b>(0, 0) = cv::Vec3b(255, 255, 255);
  bgr.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 0);
  cv::Mat expected;
  cv::cvtColor(bgr, expected, cv::COLOR_BGR2GRAY);
  cv::Mat ours(bgr.size(), CV_8UC1);
  for (int y = 0; y < bgr.rows; ++y) {
    for (int x = 0; x < bgr.cols; ++x) ours.at<uchar>(y, x) = greyOfBgr(bgr.ptr<uchar>(y) + 3 * x);
  }
  EXPECT_EQ(cv::norm(ours, expected, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace cvn::cuda_cvn_seamless
