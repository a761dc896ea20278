/*
 * Checks the sampling and map-building helpers on images small enough to work out by hand. Maps
 * hold an x, y pair per output pixel, either in source pixels or normalised to the frame, and the
 * remaps read source pixels through them. Horizontal wrap-around, rounding, channel counts and the
 * values that mark a pixel without a source are pinned down separately. Two independent sphere-map
 * builders are also run on the same lens and must agree, which ties their rotation conventions
 * together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <new>
#include <memory>
#include <vector>

#include "Util/lens_defaults.h"
#include "lens_offset/map_remap.h"
#include "lens_offset/rotation.h"
#include "lens_offset/sphere_map.h"
#include "lens_offset/wrap_sampling.h"

namespace cvn {
namespace {

TEST(WrapSamplingTest, WrapsAroundBothEdges) {
  // One row of four pixels: 0, 10, 20, 30; two rows so that y blends too.
  const std::vector<float> image = {0, 10, 20, 30, 0, 10, 20, 30};
  float v = -1;
  struct Case {
    float x;
    float expected;
  };
  // x wraps modulo the width of 4: 3.5 and -0.5 both lie halfway between pixel 3 (30) and pixel 0
  // (0), giving 15, while 4 and -4 both land on pixel 0. Without wrapping, 1.25 gives 10 + 0.25 *
  // 10 = 12.5.
  const Case cases[] = {{3.5f, 15}, {-0.5f, 15}, {4.0f, 0}, {-4.0f, 0}, {2.0f, 20}, {1.25f, 12.5f}};
  for (const Case& c : cases) {
    SampleWrapF32(image.data(), c.x, 0.0f, &v, 4, 2, 1);
    EXPECT_FLOAT_EQ(v, c.expected) << c.x;
  }
  // Rows are 6 floats apart but 4 pixels wide. The -1 padding would pull the blend away from 15 if
  // the wrap or the row step used the wrong length.
  const std::vector<float> strided = {0, 10, 20, 30, -1, -1, 0, 10, 20, 30, -1, -1};
  SampleWrapF32Strided(strided.data(), 3.5f, 0.5f, &v, 4, 2, 1, 6);
  EXPECT_FLOAT_EQ(v, 15);
}

TEST(WrapSamplingTest, BytesTruncateWhileRemapsRound) {
  // A blend worth 200.5: truncated by the point sampler, rounded by the remap.
  const std::vector<uint8_t> image = {200, 201, 200, 201};
  uint8_t out = 0;
  SampleWrapU8(image.data(), 0.5f, 0.0f, &out, 2, 2, 1, 1);
  EXPECT_EQ(out, 200);
  const std::vector<float> map = {0.5f, 0.0f};
  uint8_t remapped = 0;
  RemapWrappedU8(image.data(), &remapped, map.data(), 2, 2, 1, 1, 1, 0);
  EXPECT_EQ(remapped, 201);
  // Four source channels, three written.
  const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  // The 99 is a guard: the pixel step in the source is 4 bytes, but the write must stop after 3.
  uint8_t rgb[4] = {0, 0, 0, 99};
  SampleWrapU8(rgba.data(), 1.0f, 0.0f, rgb, 2, 1, 4, 3);
  EXPECT_EQ(rgb[0], 5);
  EXPECT_EQ(rgb[2], 7);
  EXPECT_EQ(rgb[3], 99);
}

TEST(WrapSamplingTest, ComposeWithIdentityKeepsPositions) {
  const int w = 5, h = 4;
  std::vector<float> identity(2 * w * h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      // Each cell stores its own column and row, so looking a position up in this map returns that
      // position, apart from the wrap in x.
      identity[2 * (r * w + c)] = static_cast<float>(c);
      identity[2 * (r * w + c) + 1] = static_cast<float>(r);
    }
  }
  std::vector<float> A = {1.0f, 2.0f, 6.0f, 1.0f, -1.0f, 3.0f};
  std::unique_ptr<float[]> out(CreateComposedMaps(A.data(), identity.data(), 3, 1, w, h));
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.0f);
  EXPECT_FLOAT_EQ(out[2], 1.0f);  // 6 wraps into 1
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  // In place.
  ComposeMaps(A.data(), identity.data(), A.data(), 3, 1, w, h);
  EXPECT_FLOAT_EQ(A[2], 1.0f);
}

TEST(WrapSamplingTest, AllocatingFormsRefuseANegativeSize) {
  // Each form asks for a buffer of a negative dimension; each answers null.
  const std::vector<float> image(8, 1.0f);
  const std::vector<uint8_t> bytes(8, 1);
  struct Case {
    const char* name;
    std::function<void*()> create;
  };
  // The lambdas return void* so that float and byte buffers fit one table. The negative value sits
  // in a different dimension from row to row, so a check on just one of them would not pass.
  const Case cases[] = {
      {"grid", [&] { return static_cast<void*>(CreateSampleGridF32(image.data(), image.data(), 2, 2, -1, 2)); }},
      {"compose", [&] { return static_cast<void*>(CreateComposedMaps(image.data(), image.data(), 2, -2, 2, 2)); }},
      {"remap", [&] { return static_cast<void*>(CreateRemapWrappedU8(bytes.data(), image.data(), 2, 2, -2, 2, 1, 0)); }},
      {"remap limited",
       [&] { return static_cast<void*>(CreateRemapWrappedU8Limited(bytes.data(), image.data(), 2, 2, 2, 2, 1, -3, 0)); }},
  };
  for (const Case& c : cases) {
    void* buffer = c.create();
    EXPECT_EQ(buffer, nullptr) << c.name;
    delete[] static_cast<uint8_t*>(buffer);
  }
}

TEST(WrapSamplingTest, MergeAndSplitLensMaps) {
  // With five rows the split falls at 5 / 2 = 2: rows 0 and 1 belong to the left lens, rows 2 to 4
  // to the right. Merging turns x 0.4 into 0.2 on the left and 0.5 + 0.2 = 0.7 on the right.
  cv::Mat map(5, 1, CV_32FC2, cv::Scalar(0.4, 0.1));
  // A (0, 0) pair marks a pixel without a source. It must pass through both calls unchanged, or
  // the right lens's offset of 0.5 would turn it into a real position.
  map.at<cv::Vec2f>(3, 0) = cv::Vec2f(0, 0);
  MergeLensMaps(map);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(1, 0)[0], 0.2f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(2, 0)[0], 0.7f);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(3, 0)[0], 0.0f);
  SplitLensMaps(map);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(1, 0)[0], 0.4f);
  EXPECT_NEAR(map.at<cv::Vec2f>(4, 0)[0], 0.4f, 1e-6);
  EXPECT_FLOAT_EQ(map.at<cv::Vec2f>(3, 0)[0], 0.0f);
}

TEST(SphereMapTest, EdgeOfTheFieldLandsOnTheCircle) {
  const int type = 41;
  const float R = 500, cx = 600, cy = 550;
  const double half = olmrender::GetDefaultFovByLensType(type) / 2 * M_PI / 180;
  cv::Mat dirs(1, 2, CV_32FC3);
  // This direction lies half the field of view off the z axis, towards +x, so it must project
  // exactly one radius right of the centre: 600 + 500 = 1100, with y still 550.
  dirs.at<cv::Vec3f>(0, 0) = cv::Vec3f(std::sin(half), 0, std::cos(half));
  dirs.at<cv::Vec3f>(0, 1) = cv::Vec3f(0, 0, -1);  // behind the lens
  // Filled with 7 so that the zeros expected for rejected directions must have been written by the
  // call.
  cv::Mat out(1, 2, CV_32FC2, cv::Scalar(7, 7));
  calcFisheyeMapFromDirections(out, dirs, cx, cy, R, type, 1200, 1100, 2, 1,
                               cv::Mat::eye(3, 3, CV_32F), -1);
  // The map is normalised, hence the scaling by the 1200 x 1100 frame before comparing in pixels.
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[0] * 1200, cx + R, 0.05);
  EXPECT_NEAR(out.at<cv::Vec2f>(0, 0)[1] * 1100, cy, 0.05);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 1), cv::Vec2f(0, 0));
  // A zero field of view admits only the axis.
  calcFisheyeMapFromDirections(out, dirs, cx, cy, R, type, 1200, 1100, 2, 1,
                               cv::Mat::eye(3, 3, CV_32F), 0);
  EXPECT_EQ(out.at<cv::Vec2f>(0, 0), cv::Vec2f(0, 0));
}

// Lens 0 of a 2000 x 1000 side-by-side frame, both builders.
struct Rig {
  LensParam lens;
  LensRotation rotation;
  Rig() {
    // The circle spans x 20 to 980, inside the left 1000 columns. BuildersAgree relies on this
    // when it bounds the mapped x.
    lens.centerX = 500;
    lens.centerY = 500;
    lens.radius = 480;
    lens.width = 2000;
    lens.height = 1000;
    lens.lensType = 41;
    lens.frameLayout = 2;
    rotation.rotX = 180;
  }
  // One builder takes a matrix and the other takes the angles, so this has to reproduce the matrix
  // the second one forms. The order Y, Z, X and the 90 degrees added to rotY both matter, as
  // rotations do not commute.
  cv::Matx33f Matrix() const {
    cv::Matx33f M = cv::Matx33f::eye();
    RotationMatrixY(rotation.rotY + 90, M);
    RotationMatrixZ(rotation.rotZ, M);
    RotationMatrixX(rotation.rotX, M);
    return M;
  }
};

TEST(SphereMapTest, BuildersAgree) {
  const Rig rig;
  const int W = 128, H = 64;
  const cv::Matx33f M = rig.Matrix();
  // Mode 0 gives source pixels and mode 1 normalised positions, so the tolerance is 1 pixel in one
  // and 1e-3 in the other, about 2 pixels of a 2000-wide frame.
  for (int mode : {0, 1}) {
    std::unique_ptr<float[]> a(createFisheye2SphereMap(500, 500, 480, 2000, 1000, 2000, 1000, W, H,
                                                       41, M.val, 0, 0, 0, 0, 0, 0, mode));
    std::unique_ptr<float[]> b(createLensSphereMap(rig.lens, rig.rotation, 2000, 1000, W, H, 0, 0, 0,
                                                   0, 0, 0, mode));
    int mapped = 0;
    for (int i = 0; i < W * H; ++i) {
      const float ax = a[2 * i], bx = b[2 * i];
      if (ax == 0 && a[2 * i + 1] == 0) continue;
      ++mapped;
      // The left lens stays in the left half of the frame.
      EXPECT_LT(bx * (mode == 1 ? 1999 : 1), 1000.0f + 1e-3f);
      EXPECT_NEAR(ax, bx, mode == 1 ? 1e-3 : 1.0) << i;
      EXPECT_NEAR(a[2 * i + 1], b[2 * i + 1], mode == 1 ? 1e-3 : 1.0) << i;
    }
    // Keeps the loop above from passing on maps that are nearly empty: more than 2730 of the 8192
    // pixels must have a source.
    EXPECT_GT(mapped, W * H / 3);
    if (mode == 1) {
      // First and last columns show the same meridian.
      for (int r = 0; r < H; ++r) {
        EXPECT_NEAR(a[2 * (r * W)], a[2 * (r * W + W - 1)], 1e-4) << r;
      }
    }
  }
  // A region of the panorama equals the same part of the whole map.
  std::unique_ptr<float[]> whole(createFisheye2SphereMap(500, 500, 480, 2000, 1000, 2000, 1000, W,
                                                         H, 41, M.val, 0, 0, 0, 0, 0, 0, 0));
  // The region starts at column 10, row 20 and is 30 x 5. Its buffer is packed, so rows are 30
  // pairs apart instead of W; its last pixel, row 4 column 29, is row 24 column 39 of the whole
  // map.
  std::unique_ptr<float[]> part(createFisheye2SphereMap(500, 500, 480, 2000, 1000, 2000, 1000, W, H,
                                                        41, M.val, 10, 20, 30, 5, 0, 0, 0));
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 30; ++c) {
      EXPECT_EQ(part[2 * (r * 30 + c)], whole[2 * ((r + 20) * W + c + 10)]);
    }
  }
}

TEST(MapRemapTest, Bilinear) {
  // 3 x 2 grey source.
  const std::vector<uint8_t> src = {10, 20, 30, 40, 50, 60};
  const std::vector<float> map = {0, 0, 0.5f, 0.5f, -1, 0, 1.25f, 0, 2.5f, 0, 0.5f, 0.5f};
  std::vector<uint8_t> dst(6, 9);
  remapBilinear(src.data(), dst.data(), map.data(), 3, 2, 3, 2, 1, 0);
  EXPECT_EQ(dst[0], 10);                // (0, 0) is the top-left pixel
  EXPECT_EQ(dst[1], 30);                // 10, 20, 40, 50 averaged
  EXPECT_EQ(dst[2], 0);                 // negative x
  EXPECT_EQ(dst[3], 23);                // 22.5 rounded half up
  EXPECT_EQ(dst[4], 0);                 // past the last column
  std::vector<uint8_t> none(6, 9);
  remapBilinear(src.data(), none.data(), map.data(), 3, 2, 3, 2, 0, 0);
  // Normalised: x 0.5 of a 1000-pixel row samples around 500.
  std::vector<uint8_t> row(1000 * 2);
  // Neighbouring values differ by a quarter step: pixel 500 holds 125. Dividing by 4 keeps the
  // largest value at 249, within a byte.
  for (int i = 0; i < 1000; ++i) row[i] = row[1000 + i] = static_cast<uint8_t>(i / 4);
  const std::vector<float> half = {0.5f, 0.0f};
  uint8_t out = 0;
  remapBilinear(row.data(), &out, half.data(), 1000, 2, 1, 1, 1, 1);
  EXPECT_EQ(out, 125);
  std::unique_ptr<uint8_t[]> mask(createMapMask(map.data(), 0, 0, 3, 2));
  // The mask goes by the map, not by what the remap wrote: (0, 0) counts as mapped, a negative x
  // does not, and x 2.5 still does although the remap gave 0 there.
  EXPECT_EQ(mask[0], 1);
  EXPECT_EQ(mask[2], 0);
  EXPECT_EQ(mask[4], 1);
}

TEST(MapRemapTest, WrappedKeepsExtraChannels) {
  const std::vector<uint8_t> src = {100, 200, 50, 60};
  const std::vector<float> map = {0.0f, 0.0f, 1.0f, 0.0f};
  std::vector<uint8_t> dst = {0, 7, 0, 7};
  remapWrapped(src.data(), dst.data(), map.data(), 2, 1, 2, 1, 2, 2, 0);
  EXPECT_EQ(dst, (std::vector<uint8_t>{100, 200, 50, 60}));
  // Two source channels go into three destination channels; the third byte of each pixel, 7, must
  // survive.
  std::vector<uint8_t> wide = {0, 0, 7, 0, 0, 7};
  remapWrapped(src.data(), wide.data(), map.data(), 2, 1, 2, 1, 2, 3, 0);
  EXPECT_EQ(wide, (std::vector<uint8_t>{100, 200, 7, 50, 60, 7}));
}

// The stitcher hands a stacked two-lens map to a single side-by-side texture.
TEST(WrapSamplingTest, MergeLensMapsIntoSideBySideHalves) {
  cv::Mat map(4, 2, CV_32FC2);
  map.at<cv::Vec2f>(0, 0) = {0.4f, 0.3f};   // left lens
  map.at<cv::Vec2f>(1, 1) = {-1.0f, -1.0f};  // no source: kept
  // A zero x with a non-zero y is a real position, not the marker, so its twin in the right lens
  // has to move to 0.5 while this one stays at 0.
  map.at<cv::Vec2f>(0, 1) = {0.0f, 0.7f};
  map.at<cv::Vec2f>(1, 0) = {1.0f, 1.0f};
  map.at<cv::Vec2f>(2, 0) = {0.4f, 0.3f};   // right lens
  map.at<cv::Vec2f>(3, 1) = {0.0f, 0.0f};
  map.at<cv::Vec2f>(2, 1) = {0.0f, 0.7f};
  map.at<cv::Vec2f>(3, 0) = {1.0f, 1.0f};
  MergeLensMaps(map);
  EXPECT_EQ(map.at<cv::Vec2f>(0, 0), cv::Vec2f(0.2f, 0.3f));
  EXPECT_EQ(map.at<cv::Vec2f>(1, 1), cv::Vec2f(-1.0f, -1.0f));
  EXPECT_EQ(map.at<cv::Vec2f>(0, 1), cv::Vec2f(0.0f, 0.7f));
  EXPECT_EQ(map.at<cv::Vec2f>(1, 0), cv::Vec2f(0.5f, 1.0f));
  EXPECT_EQ(map.at<cv::Vec2f>(2, 0), cv::Vec2f(0.7f, 0.3f));
  EXPECT_EQ(map.at<cv::Vec2f>(3, 1), cv::Vec2f(0.0f, 0.0f));
  EXPECT_EQ(map.at<cv::Vec2f>(2, 1), cv::Vec2f(0.5f, 0.7f));
  EXPECT_EQ(map.at<cv::Vec2f>(3, 0), cv::Vec2f(1.0f, 1.0f));
  // Only two-channel float maps are rewritten; the merge must not touch this single-channel one.
  cv::Mat other(4, 2, CV_32FC1, cv::Scalar(0.4f));
  MergeLensMaps(other);
  EXPECT_EQ(cv::countNonZero(other != 0.4f), 0) << "another type is left as it was";
}

}  // namespace
}  // namespace cvn
