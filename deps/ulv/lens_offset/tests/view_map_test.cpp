#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Util/lens_defaults.h"
#include "lens_offset/lens_map_builder.h"
#include "lens_offset/lens_offset.h"
#include "lens_offset/pano_projection.h"
#include "lens_offset/sphere_map.h"
#include "lens_offset/view_map.h"
#include "lens_fixture.h"
#include "offset_texts.h"

namespace cvn {
namespace {

using Map = std::unique_ptr<float[]>;
using testing::LeftLens;

TEST(ViewMapTest, PanoramaLookups) {
  const int s = 8;
  Map face2(createCubeFace2PanoMap(2048, 1024, s, 2, 0, nullptr));
  const float* centre = face2.get() + 2 * (s / 2 * s + s / 2);
  EXPECT_NEAR(centre[1], 0.0f, 1e-3);
  Map none(createCubeFace2PanoMap(2048, 1024, s, 7, 0, nullptr));
  for (int i = 0; i < 2 * s * s; ++i) EXPECT_EQ(none[i], 0.0f);
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  Map side(createSideView2PanoMap(2048, 1024, 9, identity, 1));
  // The view looks along -x: its centre is the panorama's middle.
  EXPECT_NEAR(side[2 * (4 * 9 + 4)], 1024, 1e-2);
  EXPECT_NEAR(side[2 * (4 * 9 + 4) + 1], 512, 1e-2);
}

TEST(ViewMapTest, FisheyeLookups) {
  const LensParam lens = LeftLens();
  LensRotation rotation;
  rotation.rotX = 180;
  const int s = 32;
  Map whole(lens.createCubeFaceMap(rotation, s, 0, nullptr, 4));
  Map region(lens.createCubeFaceRegionMap(rotation, s, {0, 0, s, s}, 0, nullptr, 4));
  int mapped = 0;
  for (int i = 0; i < 2 * s * s; ++i) {
    EXPECT_EQ(whole[i], region[i]);
    mapped += whole[i] != 0 ? 1 : 0;
    if (i % 2 == 0) EXPECT_LT(whole[i], 3040.0f);
  }
  EXPECT_GT(mapped, 0);
  Map part(lens.createCubeFaceRegionMap(rotation, s, {4, 6, 10, 3}, 0, nullptr, 4));
  EXPECT_EQ(part[0], whole[2 * (6 * s + 4)]);

  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  LensParam single = lens;
  single.frameLayout = 1;
  Map sideView(createSideViewFisheyeMap(single, rotation, 6080, 3040, 16, identity, 0, 0));
  for (int i = 0; i < 16 * 16; ++i) EXPECT_LT(sideView[2 * i], 3040.0f);
  Map view(createViewFisheyeMap(lens, rotation, 6080, 3040, 20, 10, 90, identity, 0, 1));
  for (int i = 0; i < 200; ++i) EXPECT_LE(view[2 * i], 1.0f);
  // A view of no angle looks along -x at every element: this lens images that
  // direction at its centre.
  Map point(createViewFisheyeMap(lens, rotation, 6080, 3040, 20, 10, 0, identity, 0, 0));
  for (int i = 0; i < 200; ++i) {
    EXPECT_NEAR(point[2 * i], 1520.0f, 1e-2);
    EXPECT_NEAR(point[2 * i + 1], 1520.0f, 1e-2);
  }
}

TEST(ViewMapTest, PinholeMap) {
  EXPECT_TRUE(createPinholeFisheyeMap("", 10, 10, 90).empty());
  EXPECT_TRUE(createPinholeFisheyeMap("not an offset", 10, 10, 90).empty());
  // A view wider than the lens (type 34: 151 degrees) puts its corners on
  // the circle's edge.
  const std::string narrow =
      "2_1480_1520_1520_0.000_0.000_180.000_1480_4560_1520_0_0_0_6080_3040_34";
  const cv::Mat wide = createPinholeFisheyeMap(narrow, 11, 11, 179);
  ASSERT_EQ(wide.type(), CV_32FC2);
  const cv::Vec2f corner = wide.at<cv::Vec2f>(0, 0);
  EXPECT_NEAR(std::hypot(corner[0] - 1520, corner[1] - 1520), 1480, 0.5);
  const cv::Vec2f middle = wide.at<cv::Vec2f>(5, 5);
  EXPECT_NEAR(middle[0], 1520, 1e-3);
  EXPECT_NEAR(middle[1], 1520, 1e-3);
}

TEST(LensMapBuilderTest, SphereMapsTurnByLens) {
  LensMapBuilder builder;
  builder.initFromOffset(testing::kLegacy2, 64, 32);
  ASSERT_EQ(builder.lensParams.size(), 2u);
  EXPECT_EQ(builder.lensParams[0].frameLayout, 2);
  auto expected = [&](int lens, float turn) {
    return Map(createLensSphereMap(builder.lensParams[lens], builder.lensRotations[lens], 6080, 3040,
                                   64, 32, 0, 0, 0, 0, turn, 0, 0));
  };
  auto same = [](const float* a, const float* b) {
    for (int i = 0; i < 2 * 64 * 32; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(builder.createSphereMap(1, 0, 1), expected(1, -180).get()));
  EXPECT_TRUE(same(builder.createSphereMap(0, 0, 1), expected(0, 0).get()));
  builder.flipFirstLens = 1;
  EXPECT_TRUE(same(builder.createSphereMap(0, 0, 0), expected(0, -180).get()));
  EXPECT_EQ(builder.maps.size(), 3u);
  EXPECT_EQ(builder.createSphereMap(2, 0, 0), nullptr);

  cv::Mat face;
  builder.getCubeFaceMap(face, 0, 4, true, {});
  EXPECT_EQ(face.rows, 64);
  Map turned(builder.lensParams[0].createCubeFaceMap(builder.lensRotations[0], 64, 180, nullptr, 4));
  EXPECT_FLOAT_EQ(face.at<cv::Vec2f>(32, 32)[0], turned[2 * (32 * 64 + 32)] / 6080.0f);
  builder.setImageSizes({6080}, {3040}, 8, 8, 0);
  EXPECT_TRUE(builder.maps.empty());
}

TEST(LensMapBuilderTest, LegacyTextAndParams) {
  LensMapBuilder builder;
  builder.initFromLegacyText(testing::kLegacy2);
  ASSERT_EQ(builder.lensParams.size(), 2u);
  EXPECT_EQ(builder.lensParams[1].width, 6080);
  EXPECT_EQ(builder.lensParams[1].lensType, 3113);
  EXPECT_EQ(builder.lensParams[1].centerX, 4560);
  EXPECT_EQ(builder.lensParams[0].fov, 200);
  // A text that holds fewer lenses than it claims.
  builder.initFromLegacyText("8_1_2_3_4_5_6_7_8_9");
  EXPECT_EQ(builder.lensParams.size(), 1u);
  // Two lenses whose shared size and type fields are missing.
  for (const char* cut : {"2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0",
                          "2_1480_1520_1520_0_0_180_1480_4560_1520_0_0_0_6080_3040"}) {
    builder.initFromLegacyText(cut);
    EXPECT_TRUE(builder.lensParams.empty()) << cut;
  }
  builder.initFromLegacyText("");
  EXPECT_TRUE(builder.lensParams.empty());
  builder.initFromParams({1, 2, 3}, {1, 2, 3}, {5, 5, 5}, {0, 0, 0}, {0, 0, 0}, {0, 60, 120},
                         {100, 100, 100}, {100, 100, 100}, {41, 41, 41});
  EXPECT_EQ(builder.lensParams.size(), 3u);
  EXPECT_EQ(builder.lensParams[2].frameLayout, 1);
  EXPECT_EQ(builder.lensRotations[2].rotZ, 120);
}

TEST(LensMapBuilderTest, Masks) {
  LensMapBuilder builder;
  builder.initFromOffset(testing::kLegacy2, 360, 10);
  const float* column = builder.createColumnMask210(0, 0);
  int ones = 0;
  for (int c = 0; c < 360; ++c) {
    ones += column[c] == 1.0f ? 1 : 0;
    EXPECT_EQ(column[c], column[9 * 360 + c]);
  }
  EXPECT_NEAR(ones, 56, 1);  // one degree per column, float edges
  const float* shifted = builder.createColumnMask210(1, 0);
  // Lens 1's window is lens 0's moved by 60 degrees of azimuth.
  for (int c = 0; c < 300; ++c) EXPECT_FLOAT_EQ(shifted[c + 60], column[c]) << c;
  const float* wedge = builder.createWedgeMask(0, 1);
  float total = 0;
  for (int i = 0; i < 360 * 10; ++i) total += wedge[i];
  EXPECT_GT(total, 0);
  builder.outHeight = 400;  // taller than the face
  const float* odd = builder.createFaceMask180(1, 0, 1);
  for (int i = 0; i < 360 * 360; ++i) EXPECT_EQ(odd[i], 0.0f);
  const float* face = builder.createFaceMask210(0, 1);
  EXPECT_NE(face, nullptr);
  LensMapBuilder empty;
  empty.outWidth = 4;
  empty.outHeight = 2;
  const float* none = empty.createWedgeMask(0, 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(none[i], 0.0f);
}

TEST(PanoProjectionTest, CubeLayoutAndBack) {
  const int n = 8;
  Map cube(createCube2PanoMap(64, 32, 3 * n, 2 * n, nullptr, 1));
  const float* e = cube.get() + 2 * (3 * (3 * n) + 5);
  // The panorama position, found in a panorama large enough to resolve it.
  const int W = 4097, H = 2049;
  Map pano(createPano2CubeMap(3 * n, 2 * n, W, H, nullptr, 1));
  const int j = static_cast<int>(e[0] * (W - 1) - 0.5 + 0.5);
  const int i = static_cast<int>(e[1] * (H - 1) - 0.5 + 0.5);
  const float* back = pano.get() + 2 * (static_cast<size_t>(i) * W + j);
  EXPECT_NEAR(back[0], 5.0 / 24, 2e-3);
  EXPECT_NEAR(back[1], 3.0 / 16, 2e-3);
}

TEST(PanoProjectionTest, Pyramid) {
  const int N = 9;
  Map pyramid(createPyramid2PanoMap(64, 32, N, N, nullptr, 1));
  const float* centre = pyramid.get() + 2 * (4 * N + 4);
  EXPECT_NEAR(centre[0], 0.5, 1e-5);
  EXPECT_NEAR(centre[1], 0.5, 1e-5);
  EXPECT_NEAR(pyramid[1], 0.5, 1e-5);
  Map pano(createPano2PyramidMap(N, N, 32, 16, nullptr, 1));
  int mapped = 0;
  for (int i = 0; i < 32 * 16; ++i) mapped += (pano[2 * i] != 0 || pano[2 * i + 1] != 0) ? 1 : 0;
  EXPECT_GT(mapped, 32 * 16 / 2);
}

TEST(PanoProjectionTest, FisheyeDirectionsRoundTrip) {
  const cv::Mat I = cv::Mat::eye(3, 3, CV_32F);
  for (cv::Point2f p : {cv::Point2f(1600, 1500), cv::Point2f(1000, 1900), cv::Point2f(1520, 400)}) {
    float d[3];
    FisheyePixelToDirection(d, p, 1520, 1520, 1480, I, 200, 41);
    cv::Point2f back;
    DirectionToFisheyePixel(back, d, 1520, 1520, 1480, I, 200, 41);
    EXPECT_NEAR(back.x, p.x, 0.01);
    EXPECT_NEAR(back.y, p.y, 0.01);
  }
  // Beyond the circle the angle grows linearly: at 2R it is the whole field.
  float d[3];
  FisheyePixelToDirection(d, cv::Point2f(1520 + 2 * 1480, 1520), 1520, 1520, 1480, I, 200, 41);
  EXPECT_NEAR(std::acos(d[2]) * 180 / M_PI, 160, 1e-3);  // 200 degrees folds back to 160
}

TEST(PanoProjectionTest, AllocatingFormsHoldTheLayoutTheCallerNames) {
  const int n = 8;
  // Wider and taller than the faces: the pairs past the 2n x 3n fill are there, zero.
  const int W = 3 * n + 2, H = 2 * n + 3;
  Map cube(createCube2PanoMap(64, 32, W, H, nullptr, 1));
  for (size_t k = 6 * n * n; k < static_cast<size_t>(W) * H; ++k) {
    EXPECT_EQ(cube[2 * k], 0.0f) << k;
    EXPECT_EQ(cube[2 * k + 1], 0.0f) << k;
  }
  // Lower than the faces: every row the fill writes still has room; its last
  // element (face row 1, column 2, bottom right) points at +X turned toward -Y, -Z.
  Map low(createCube2PanoMap(64, 32, 3 * n, 1, nullptr, 1));
  const float* last = low.get() + 2 * (6 * n * n - 1);
  const float edge = (static_cast<float>(n) - 2 * (n - 1)) / n;  // a' = b at i = j = n - 1
  const float d[3] = {1, edge, edge};
  EXPECT_NEAR(last[0], std::atan2(-d[1], d[0]) / (2 * M_PI), 1e-6);
  EXPECT_NEAR(last[1], std::acos(d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2])) / M_PI, 1e-6);
  const int N = 9;
  Map pyramid(createPyramid2PanoMap(64, 32, N, N + 4, nullptr, 1));
  for (size_t k = N * N; k < static_cast<size_t>(N) * (N + 4); ++k) EXPECT_EQ(pyramid[2 * k], 0.0f) << k;
  Map flat(createPyramid2PanoMap(64, 32, N, 1, nullptr, 1));
  EXPECT_NEAR(flat[2 * (4 * N + 4)], 0.5, 1e-5);  // the centre row is written, not cut off
}

TEST(PanoProjectionTest, FisheyeRotationOfEitherFloatType) {
  // A quarter turn about Z: (x, y, z) becomes (-y, x, z), whether the matrix holds floats or doubles.
  const float turn[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const cv::Mat single(3, 3, CV_32F, const_cast<float*>(turn));
  cv::Mat twice;
  single.convertTo(twice, CV_64F);
  const cv::Point2f p(1700, 1400);
  float plain[3];
  FisheyePixelToDirection(plain, p, 1520, 1520, 1480, cv::Mat(), 200, 41);
  for (const cv::Mat& rotation : {single, twice}) {
    float turned[3];
    FisheyePixelToDirection(turned, p, 1520, 1520, 1480, rotation, 200, 41);
    EXPECT_NEAR(turned[0], -plain[1], 1e-6) << rotation.depth();
    EXPECT_NEAR(turned[1], plain[0], 1e-6) << rotation.depth();
    EXPECT_NEAR(turned[2], plain[2], 1e-6) << rotation.depth();
  }
}

}  // namespace
}  // namespace cvn
