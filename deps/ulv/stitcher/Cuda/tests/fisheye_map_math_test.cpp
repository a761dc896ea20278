// The CUDA fisheye map kernels' arithmetic, run on the host, against the CPU
// fisheye-to-sphere map of the lens offsets on the same lens and rotation;
// and their rules on cells made to show them.
#include <gtest/gtest.h>

#include <iostream>

#include <opencv2/calib3d.hpp>

#include "Cuda/kernels/fisheye_map_math.h"
#include "Cuda/kernels/fisheye_map_settings.h"
#include "Cuda/kernels/template_blend_math.h"
#include "Util/lens_defaults.h"
#include "host_views.h"
#include "lens_offset/sphere_map.h"

namespace cvn::cuda_cvn {
namespace {

using cuda_test::hostView;

constexpr int kImg = 1000;

cv::Matx33f tiltedRotation() {
  cv::Matx33f R;
  cv::Rodrigues(cv::Vec3f(0.1f, 1.4f, 0.2f), R);
  return R;
}

// The CPU map of a W x rows panorama in lens pixels ((0, 0) where the lens misses).
cv::Mat cpuPixelMap(int W, int rows, int lensType, const cv::Matx33f& R) {
  cv::Mat map(rows, W, CV_32FC2);
  calcFisheye2SphereMap(map.ptr<float>(), 500, 480, 470, kImg, kImg, kImg, kImg, W, rows, lensType, R.val, 0, 0, 0,
                        0, 0, 0.0f, 0);
  return map;
}

struct Comparison {
  double largest = 0;
  int disagreeing = 0, compared = 0;
};

Comparison compare(const cv::Mat& ours, const cv::Mat& cpu, float scale) {
  Comparison c;
  for (int y = 0; y < cpu.rows; ++y) {
    for (int x = 0; x < cpu.cols; ++x) {
      const cv::Vec2f a = ours.at<cv::Vec2f>(y, x) * scale, b = cpu.at<cv::Vec2f>(y, x);
      const bool va = a != cv::Vec2f(0, 0), vb = b != cv::Vec2f(0, 0);
      if (va != vb) {
        ++c.disagreeing;
      } else if (va) {
        ++c.compared;
        c.largest = std::max(c.largest, cv::norm(a - b));
      }
    }
  }
  return c;
}

TEST(CudaFisheyeMapMath, PixelAndNormalisedMapsAgainstTheCpuMap) {
  const int W = 256, H = 128;
  const cv::Matx33f R = tiltedRotation();
  for (int lensType : {1, 12, 13}) {
    const MapNormLaunch launch = mapNormLaunch(500, 480, 470, kImg, kImg, W, H, lensType, R.val, 0, 0, 0, 0, 0.0f);
    // kernel_getMap: rows over H, pixel positions.
    cv::Mat pixel(H, W, CV_32FC2, cv::Scalar(0, 0));
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) mapCell(launch.set, x, y, pixel.ptr<float>(y) + 2 * x);
    }
    const Comparison p = compare(pixel, cpuPixelMap(W, H, lensType, R), 1.0f);
    EXPECT_GT(p.compared, W * H / 3) << lensType;
    EXPECT_LT(p.largest, 0.05) << "lens type " << lensType << ": pixels apart";
    EXPECT_LE(p.disagreeing, W * H / 500) << lensType;

    // kernel_getMapNorm: rows over H - 1, positions over the image size;
    // its rows 0 .. H - 2 are the CPU's map of H - 1 rows.
    cv::Mat norm(H, W, CV_32FC2, cv::Scalar(0, 0));
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) mapNormCell(launch.set, x, y, norm.ptr<float>(y) + 2 * x);
    }
    const Comparison n = compare(norm.rowRange(0, H - 1), cpuPixelMap(W, H - 1, lensType, R), kImg);
    EXPECT_LT(n.largest, 0.05) << lensType;
    std::cout << "lens type " << lensType << " against the CPU map: pixel map " << p.largest << " px apart, "
              << p.disagreeing << " of " << W * H << " cells disagree on validity; normalised map " << n.largest
              << " px, " << n.disagreeing << "\n";
    EXPECT_LE(n.disagreeing, W * H / 500) << lensType;
  }
}

TEST(CudaFisheyeMapMath, LensCurvesAndLaunchSettings) {
  for (int lensType : {1, 2, 6, 8, 9, 10, 11, 12, 13, 25, 31}) {
    const LensCurve curve = lensCurve(lensType);
    for (float a : {0.0f, 30.0f, 100.0f}) {
      EXPECT_NEAR(curveRadius(curve.k, a), defaultDistortionRadius(a, lensType), 1e-4 * (1 + a)) << lensType;
    }
  }
  const struct {
    int type, same;
  } aliases[] = {{257, 1}, {25, 12}, {2, 1}, {0x10c, 12}};
  for (const auto& a : aliases) {
    const LensCurve x = lensCurve(a.type), y = lensCurve(a.same);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(x.k[i], y.k[i]) << a.type;
  }
  EXPECT_FLOAT_EQ(lensCurve(77).k[0], 0.0007f) << "unlisted types take the last row";

  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const MapNormLaunch whole = mapNormLaunch(500, 500, 450, kImg, kImg, 400, 200, 1, I, 0, 0, 0, 5, 0.0f);
  EXPECT_EQ(whole.roiW, 400);
  EXPECT_EQ(whole.roiH, 200);
  EXPECT_FLOAT_EQ(whole.set.fov, static_cast<float>(olmrender::GetDefaultFovByLensType(1)));
  EXPECT_NEAR(whole.set.scale * defaultDistortionRadius(110.0f, 1), 450.0f, 1e-3);
  const MapNormLaunch narrow = mapNormLaunch(500, 500, 450, kImg, kImg, 400, 200, 1, I, 10, 20, 30, 40, 180.0f);
  EXPECT_FLOAT_EQ(narrow.set.fov, 180.0f);
  EXPECT_FLOAT_EQ(narrow.set.scale, whole.set.scale) << "the radius stays at half the default field of view";
  EXPECT_EQ(narrow.set.offX, 10);
  EXPECT_EQ(narrow.roiH, 40);
}

TEST(CudaFisheyeMapMath, CellsOutsideTheLensOrTheImage) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  MapNormLaunch l = mapNormLaunch(500, 500, 450, kImg, kImg, 400, 201, 1, I, 0, 0, 0, 0, 0.0f);
  // The lens looks along +z: the top row; row 200 (the south pole) is outside.
  float cell[2] = {7, 7};
  EXPECT_EQ(mapNormCell(l.set, 0, 200, cell), MapCell::kUnchanged);
  EXPECT_EQ(cell[0], 7) << "left alone";
  EXPECT_EQ(maskedMapNormCell(l.set, 0, 200, cell), 0);
  EXPECT_EQ(cell[0], 0) << "the masked overload clears it";
  EXPECT_EQ(maskedMapNormCell(l.set, 0, 0, cell), 255);
  EXPECT_NEAR(cell[0], 0.5f, 1e-3);

  // A field of view of 180 degrees maps the equator row (90 degrees) and not the row below.
  l.set.fov = 180.0f;
  EXPECT_EQ(mapNormCell(l.set, 0, 100, cell), MapCell::kWritten);
  EXPECT_EQ(mapNormCell(l.set, 0, 101, cell), MapCell::kUnchanged);

  // Both write (0, 0): a position that lands exactly on u = 1 is no
  // position; lens type 10 has no constant term, so with the circle centred
  // on the image corner the lens axis lands exactly on (0, 0), a position
  // like any other.
  const struct {
    const char* what;
    float cx, cy;
    MapCell cell;
    unsigned char mask;
  } positions[] = {
      {"on u = 1", 1000, 500, MapCell::kZeroed, 0},
      {"at the corner", 0, 0, MapCell::kWritten, 255},
  };
  for (const auto& p : positions) {
    MapNormLaunch launch = mapNormLaunch(p.cx, p.cy, 450, kImg, kImg, 400, 201, 10, I, 0, 0, 0, 0, 0.0f);
    cell[0] = cell[1] = 7;
    EXPECT_EQ(mapNormCell(launch.set, 0, 0, cell), p.cell) << p.what;
    EXPECT_EQ(cell[0], 0.0f) << p.what;
    EXPECT_EQ(cell[1], 0.0f) << p.what;
    cell[0] = cell[1] = 7;
    EXPECT_EQ(maskedMapNormCell(launch.set, 0, 0, cell), p.mask) << p.what;
    EXPECT_EQ(cell[0], 0.0f) << p.what;
    EXPECT_EQ(cell[1], 0.0f) << p.what;
  }
}

TEST(CudaFisheyeMapMath, CubeFacesRealMapAndAlphaIndex) {
  const float I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  float out[2];
  mapCubeCell(50, 50, 100, 0, 400, 200, I, false, out);  // face 0 looks along +y
  EXPECT_NEAR(out[0], 300.0f, 1e-2);
  EXPECT_NEAR(out[1], 100.0f, 1e-2);
  mapCubeCell(50, 50, 100, 4, 400, 200, I, false, out);  // face 4 along -x
  EXPECT_NEAR(out[0], 200.0f, 1e-2);
  const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};  // a quarter turn about z: +y to -x
  mapCubeCell(50, 50, 100, 0, 400, 200, turn, true, out);
  EXPECT_NEAR(out[0], 200.0f, 1e-2);

  // From the sphere's centre the parallax map is the source map itself.
  const int W = 64, H = 33;
  cv::Mat table(H, W, CV_32FC4), src(H, W, CV_32FC2);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      cuda_cvn_template::sphereCell(x, y, W, H, table.ptr<float>(y) + 4 * x);
      src.at<cv::Vec2f>(y, x) = cv::Vec2f(0.01f * x, 0.02f * y);
    }
  }
  const float none[3] = {0, 0, 0};
  double largest = 0;
  for (int y = 1; y < H - 1; ++y) {
    for (int x = 1; x < W - 1; ++x) {
      if (y == (H - 1) / 2) continue;  // the equator's ray never meets either plane
      realMapCell(hostView<float, 2>(src), hostView<float, 4>(table), x, y, W, H, none, 2.0f, 1.5f, out);
      largest = std::max(largest, cv::norm(cv::Vec2f(out[0], out[1]) - src.at<cv::Vec2f>(y, x)));
    }
  }
  EXPECT_LT(largest, 1e-3);

  cv::Mat a0(1, 1, CV_32F, cv::Scalar(0.5)), a1(1, 1, CV_32F, cv::Scalar(0)), a2(1, 1, CV_32F, cv::Scalar(-1));
  std::vector<cuda_cvn_template::PlaneView<float, 1>> alphas(9, hostView<float, 1>(a1));
  alphas[0] = hostView<float, 1>(a0);
  alphas[2] = hostView<float, 1>(a2);
  alphas[8] = hostView<float, 1>(a0);
  EXPECT_EQ(alphaIndexBits(alphas.data(), 9, 0, 0, 0), 0x01) << "only positive alphas; bit 8 is lost";
  alphas[3] = hostView<float, 1>(a0);
  EXPECT_EQ(alphaIndexBits(alphas.data(), 4, 0, 0, 0x40), 0x49) << "ORed into the byte there";
}

}  // namespace
}  // namespace cvn::cuda_cvn
