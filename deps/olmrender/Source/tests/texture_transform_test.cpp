/*
 * Checks the texture matrices by sending single points through them and comparing the result with
 * hand-worked coordinates. Layout numbers choose the part of the texture, and the lens number and
 * mirror flag refine that choice for fisheye pictures. The tables mix corner and inner points, so
 * a wrong scale shows as well as a wrong shift.
 */
#include "Source/texture_transform.h"

#include <gtest/gtest.h>

namespace olmrender {
namespace {

// The third coordinate is 1 so that the shift part of the matrix takes effect; with 0 only the
// scale would show.
Eigen::Vector2f Apply(const TextureTransform& m, float u, float v) {
  const Eigen::Vector3f p = m * Eigen::Vector3f(u, v, 1.0f);
  return {p.x(), p.y()};
}

TEST(ImageLayoutTest, ValueComparisonAndTextureCount) {
  EXPECT_EQ(ImageLayout().value(), 0);
  EXPECT_EQ(ImageLayout(0x102).value(), 2);  // the low byte
  // The plain integer is cut to its low byte as well: 0x302 compares as 2.
  EXPECT_TRUE(ImageLayout(2) == 0x302);
  EXPECT_TRUE(ImageLayout(3) != 2);
  EXPECT_TRUE(ImageLayout(4) == ImageLayout(4));
  EXPECT_TRUE(ImageLayout(4) != ImageLayout(5));
  EXPECT_EQ(ImageLayout(2).TextureCount(), 2);
  EXPECT_EQ(ImageLayout(3).TextureCount(), 1);
  EXPECT_EQ(ImageLayout(0).TextureCount(), 1);
}

struct OrientationCase {
  int layout;
  float u, v, wantU, wantV;
};

// Layouts 3 and 4 squeeze u into the left or right half, 5 and 6 squeeze v into the lower or upper
// value range, and 0, 2 and 7 leave the point alone. For layout 4, u = 0 gives 0.5 and u = 1 gives
// 1.
TEST(TextureTransformTest, OrientationSelectsTheHalf) {
  const OrientationCase cases[] = {
      {3, 0, 0, 0, 0},     {3, 1, 1, 0.5f, 1},  {4, 0, 0, 0.5f, 0}, {4, 1, 1, 1, 1},
      {5, 1, 1, 1, 0.5f},  {6, 0, 0, 0, 0.5f},  {6, 1, 1, 1, 1},    {0, 0.3f, 0.7f, 0.3f, 0.7f},
      {2, 0.3f, 0.7f, 0.3f, 0.7f},              {7, 0.25f, 0.5f, 0.25f, 0.5f},
  };
  for (const OrientationCase& c : cases) {
    const Eigen::Vector2f p = Apply(MakeTextureTransformByOrientation(c.layout), c.u, c.v);
    EXPECT_FLOAT_EQ(p.x(), c.wantU) << "layout " << c.layout << " u " << c.u;
    EXPECT_FLOAT_EQ(p.y(), c.wantV) << "layout " << c.layout << " v " << c.v;
  }
  EXPECT_TRUE(MakeTextureTransformByOrientation(0).isIdentity());
}

struct LensCase {
  int layout;
  uint64_t lens;
  bool mirrored;
  float u, wantU;
};

// For layout 2, lens 0 maps u to 2u and mirrored to 1 - 2u, so 0.25 gives 0.5 both ways; lens 1
// gives 2u - 1 and 2 - 2u. Lens 5 scales and flips without a shift, hence -0.5.
TEST(TextureTransformTest, FisheyeLensPart) {
  const LensCase cases[] = {
      {2, 0, false, 0.25f, 0.5f}, {2, 0, true, 0.25f, 0.5f},  {2, 0, true, 0.0f, 1.0f},
      {2, 1, false, 0.75f, 0.5f}, {2, 1, false, 1.0f, 1.0f},  {2, 1, true, 0.5f, 1.0f},
      {2, 1, true, 1.0f, 0.0f},   {2, 5, false, 0.25f, 0.5f}, {2, 5, true, 0.25f, -0.5f},
      {0, 0, false, 0.3f, 0.3f},  {0, 0, true, 0.0f, 0.5f},   {0, 0, true, 0.5f, 0.0f},
      {0, 1, false, 0.7f, 0.7f},  {0, 1, true, 0.5f, 1.0f},   {0, 1, true, 1.0f, 0.5f},
      {3, 7, true, 0.25f, -0.25f}, {3, 7, false, 0.25f, 0.25f},
  };
  for (const LensCase& c : cases) {
    const TextureTransform m = MakeFisheyeLensTextureTransform(c.layout, c.lens, c.mirrored);
    const Eigen::Vector2f p = Apply(m, c.u, 0.4f);
    EXPECT_FLOAT_EQ(p.x(), c.wantU)
        << "layout " << c.layout << " lens " << c.lens << " mirrored " << c.mirrored;
    EXPECT_FLOAT_EQ(p.y(), 0.4f);
  }
}

}  // namespace
}  // namespace olmrender
