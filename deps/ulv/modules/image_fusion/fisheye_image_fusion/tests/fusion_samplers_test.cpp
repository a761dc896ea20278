#include "fisheye_image_fusion/fusion_samplers.h"

#include <gtest/gtest.h>

namespace ulv {
namespace {

TEST(FusionSamplers, YuvConversions) {
  struct Case {
    void (*convert)(int, int, int, uint8_t*);
    int y, u, v;
    cv::Vec3b bgr;
  } cases[] = {
      {YuvToBgr601Limited, 16, 128, 128, {0, 0, 0}},
      {YuvToBgr601Limited, 235, 128, 128, {255, 255, 255}},
      {YuvToBgr601Limited, 0, 128, 128, {0, 0, 0}},
      {YuvToBgr601Full, 255, 128, 128, {255, 255, 255}},
      {YuvToBgr709Full, 128, 128, 128, {128, 128, 128}},
      {YuvToBgr709Limited, 126, 128, 128, {128, 128, 128}},
  };
  for (const Case& c : cases) {
    cv::Vec3b out;
    c.convert(c.y, c.u, c.v, out.val);
    EXPECT_EQ(out, c.bgr) << c.y;
  }
}

// A pixel's centre lies at (i + 0.5) / w, as the lens maps place it; the
// plane's edges clamp.
TEST(FusionSamplers, PixelCentresAndEdges) {
  const uint8_t plane[2 * 3] = {10, 20, 30, 40, 50, 60};
  struct Case {
    float u, v;
    uint8_t value;
  } cases[] = {
      {0.5f, 0.25f, 20},         // the centre of pixel (1, 0)
      {1.0f / 3.0f, 0.25f, 15},  // halfway between the centres of pixels 0 and 1
      {0.5f, 0.5f, 35},          // halfway between the rows
      {1.0f, 0.0f, 30},          // u = 1 reads the last column
      {0.0f, 1.0f, 40},
      {std::nanf(""), 0.0f, 30},
  };
  for (const Case& c : cases) EXPECT_EQ(SampleBilinear8UC1(plane, 3, 2, 3, c.u, c.v), c.value) << c.u << ", " << c.v;
  uint8_t rgb[3];
  const uint8_t packed[2 * 2 * 3] = {0, 0, 0, 90, 90, 90, 0, 0, 0, 90, 90, 90};
  SampleBilinear8UC3(packed, 2, 2, 6, 0.75f, 0.5f, rgb);
  EXPECT_EQ(rgb[0], 90);
}

}  // namespace
}  // namespace ulv
