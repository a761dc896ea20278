// What the CUDA HDR kernels compute per pixel, on the CPU (the same inline
// functions the kernels call).
#include <gtest/gtest.h>

#include "hdr_single_image/hdr_cuda_pixel.h"

namespace {

using namespace ulv::hdr_cuda;

TEST(HdrCudaPixel, GreyAndSkinOfAPixel) {
  struct Case {
    float b, g, r;
    int grey;
    float skin;
  };
  const Case cases[] = {
      {100, 100, 100, 100, 0.0f},   // neutral colours are never skin
      {120, 140, 200, 156, 1.0f},   // along the skin-tone direction
      {20, 25, 30, 26, 0.194f},     // too dark for full weight
      {255, 255, 255, 255, 0.0f},   // 255.5 clamped
      {0, 0, 0, 0, 0.0f},
      {0, 0, 255, 76, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.b) + "," + std::to_string(c.g) + "," + std::to_string(c.r));
    EXPECT_EQ(GreyOfBgr(c.b, c.g, c.r), c.grey);
    EXPECT_NEAR(SkinOfBgr(c.b, c.g, c.r), c.skin, 0.002f);
  }
}

TEST(HdrCudaPixel, AreaWindowsCoverTheSourceOnceAndEmptyOnlyWhenEnlarging) {
  struct Case {
    int source, target;
    std::vector<AreaWindow> first;
  };
  const Case cases[] = {
      {1920, 480, {{0, 4}, {4, 8}, {8, 12}}},
      {1000, 480, {{0, 3}, {3, 5}, {5, 7}}},
  };
  for (const Case& c : cases) {
    for (size_t d = 0; d < c.first.size(); ++d) {
      const AreaWindow w = AreaWindowOf(static_cast<int32_t>(d), c.source, c.target);
      EXPECT_EQ(w.first, c.first[d].first) << c.source << " -> " << c.target << " at " << d;
      EXPECT_EQ(w.last, c.first[d].last) << c.source << " -> " << c.target << " at " << d;
    }
  }
  for (const auto& size : {std::pair<int, int>{1920, 480}, {1000, 480}, {320, 480}, {7, 3}}) {
    int covered = 0, empty = 0;
    for (int d = 0; d < size.second; ++d) {
      const AreaWindow w = AreaWindowOf(d, size.first, size.second);
      EXPECT_EQ(w.first, covered) << size.first << " -> " << size.second << " at " << d;
      covered = w.last;
      empty += w.first == w.last;
    }
    EXPECT_EQ(covered, size.first);
    EXPECT_EQ(empty > 0, size.first < size.second) << size.first << " -> " << size.second;
  }
  // An empty window is never divided by.
  EXPECT_EQ(AreaMean(0.0f, 0), 0);
  EXPECT_EQ(AreaMean(4 * 100.5f, 4), 101);
  EXPECT_EQ(AreaMean(3 * 255.0f, 3), 255);
}

TEST(HdrCudaPixel, GainAndBlendOfAChannel) {
  struct Case {
    float p, g, e, strength;
    int out;
  };
  const Case cases[] = {
      {77, 0.3f, 250, 0.0f, 77},            // strength 0 copies the source
      {77, 0.0f, 0, 1.0f, 77},              // gain 1
      {1, 0.0f, 255, 1.0f, 255},            // gain 256 saturates any non-zero byte
      {0, 0.0f, 255, 1.0f, 0},
      {129, 100.0f / 255, 201, 1.0f, 255},  // gain about 2
      {100, 100.0f / 255, 201, 1.0f, 200},
      {100.7f, 100.0f / 255, 201, 0.5f, 150},  // a texture read keeps its fraction in the blend
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p) + " g " + std::to_string(c.g) + " e " + std::to_string(c.e));
    EXPECT_EQ(HdrChannel(c.p, HdrGain(c.g, c.e), c.strength), c.out);
  }
}

TEST(HdrCudaPixel, SurfaceWritesStayInsideTheDestination) {
  struct Case {
    int x, y, step, width, height;
    bool inside;
  };
  const Case cases[] = {
      {0, 0, 4, 1, 1, true},      {1, 0, 4, 1, 1, false},  {0, 1, 4, 1, 1, false},
      {99, 49, 4, 100, 50, true}, {100, 0, 4, 100, 50, false}, {-1, 0, 4, 10, 10, false},
      // Three bytes a pixel: the last pixel's 4-byte write would pass the row.
      {99, 0, 3, 75, 1, false},   {98, 0, 3, 75, 1, true},  {0, 0, 0, 10, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InsideSurface(c.x, c.y, c.step, c.width, c.height), c.inside)
        << c.x << "," << c.y << " step " << c.step << " in " << c.width << "x" << c.height;
}

}  // namespace
