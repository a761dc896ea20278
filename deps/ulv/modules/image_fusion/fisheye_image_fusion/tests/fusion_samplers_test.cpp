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

TEST(FusionSamplers, EdgesClampAndWrap) {
  const uint8_t plane[2 * 3] = {10, 20, 30, 40, 50, 60};
  EXPECT_EQ(SampleBilinear8UC1(plane, 3, 2, 3, 1.0f, 0.0f), 30);  // u = 1 reads the last column
  EXPECT_EQ(SampleBilinear8UC1(plane, 3, 2, 3, 0.0f, 1.0f), 40);
  EXPECT_EQ(SampleBilinear8UC1(plane, 3, 2, 3, std::nanf(""), 0.0f), 30);
}

}  // namespace
}  // namespace ulv
