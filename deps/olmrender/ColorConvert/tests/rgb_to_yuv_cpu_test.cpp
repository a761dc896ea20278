// The CPU sides of the RGB-to-YUV conversion: the kernels' per-pixel
// arithmetic (tables whose chroma rows sum to 0, every result clamped to a
// byte, a grid covering every pixel) and the CPU conversions over ulv.
#include <gtest/gtest.h>

#include <vector>

#include "ColorConvert/RgbToI420.h"
#include "ColorConvert/RgbToYuvKernelMath.h"

namespace rgb2yuv = olmrender::rgb2yuv;

namespace {

struct KernelCase {
  bool fullRange, bt709;
  int r, g, b;
  int y, u, v;
};

}  // namespace

TEST(RgbToYuvKernelMath, PrimariesGreysAndTheExtremesStayInTheirRanges) {
  const KernelCase cases[] = {
      {false, false, 0, 0, 0, 16, 128, 128},       {false, false, 255, 255, 255, 235, 128, 128},
      {true, false, 0, 0, 0, 0, 128, 128},         {true, false, 255, 255, 255, 255, 128, 128},
      {false, false, 0, 0, 255, 41, 240, 110},     {true, false, 0, 0, 255, 29, 255, 107},
      {false, true, 200, 200, 200, 188, 128, 128}, {true, true, 200, 200, 200, 200, 128, 128},
      {false, true, 255, 255, 255, 235, 128, 128}, {true, true, 0, 0, 255, 19, 255, 116},
      {true, true, 255, 0, 0, 54, 99, 255},
  };
  for (const KernelCase& c : cases) {
    const rgb2yuv::Table& t = rgb2yuv::SelectTable(c.fullRange, c.bt709);
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b << " full " << c.fullRange << " 709 " << c.bt709);
    EXPECT_EQ(rgb2yuv::Luma(t, c.fullRange, c.r, c.g, c.b), c.y);
    EXPECT_EQ(rgb2yuv::ChromaU(t, c.r, c.g, c.b), c.u);
    EXPECT_EQ(rgb2yuv::ChromaV(t, c.r, c.g, c.b), c.v);
  }
  // Every grey gives neutral chroma with every table.
  for (const bool full : {false, true})
    for (const bool bt709 : {false, true})
      for (int level = 0; level < 256; ++level) {
        const rgb2yuv::Table& t = rgb2yuv::SelectTable(full, bt709);
        ASSERT_EQ(rgb2yuv::ChromaU(t, level, level, level), 128) << level;
        ASSERT_EQ(rgb2yuv::ChromaV(t, level, level, level), 128) << level;
      }
}

TEST(RgbToYuvKernelMath, TheGridCoversEveryPixel) {
  EXPECT_EQ(rgb2yuv::BlockCount(1920, 1080), 4050);
  EXPECT_EQ(rgb2yuv::BlockCount(1282, 721), (1282 * 721 + 511) / 512);
  EXPECT_GE(rgb2yuv::BlockCount(3, 3) * rgb2yuv::kThreadsPerBlock, 9);
  EXPECT_EQ(rgb2yuv::BlockCount(0, 0), 0);
}

TEST(RgbToI420, Bt709WhiteGreyAndBlueReachTheirFullValues) {
  struct Case {
    bool full;
    uint8_t r, g, b;
    int y, u, v;
  };
  const Case cases[] = {{true, 255, 255, 255, 255, 128, 128},
                        {false, 255, 255, 255, 235, 128, 128},
                        {true, 200, 200, 200, 200, 128, 128},
                        {false, 0, 0, 0, 16, 128, 128},
                        {false, 0, 0, 255, 32, 240, 118},
                        {false, 255, 0, 0, 63, 102, 240}};
  for (const Case& c : cases) {
    const int w = 5, h = 3;  // odd both ways
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = c.r;
      rgba[i + 1] = c.g;
      rgba[i + 2] = c.b;
      rgba[i + 3] = 255;
    }
    std::vector<uint8_t> y(w * h), u(3 * 2), v(3 * 2);
    const int rc = c.full ? olmrender::ConvertRgbaToI420Bt709FullRange(rgba.data(), w * 4, y.data(), w, u.data(), 3,
                                                                      v.data(), 3, w, h)
                          : olmrender::ConvertRgbaToI420Bt709(rgba.data(), w * 4, y.data(), w, u.data(), 3, v.data(),
                                                              3, w, h);
    ASSERT_EQ(rc, 0);
    SCOPED_TRACE(testing::Message() << int(c.r) << "," << int(c.g) << "," << int(c.b) << " full " << c.full);
    for (uint8_t s : y) EXPECT_NEAR(s, c.y, 1);
    for (uint8_t s : u) EXPECT_NEAR(s, c.u, 1);
    for (uint8_t s : v) EXPECT_NEAR(s, c.v, 1);
  }
}

TEST(RgbToI420, BadArgumentsWriteNothingAndANegativeHeightReadsBottomUp) {
  std::vector<uint8_t> rgba(2 * 2 * 4, 0), y(4, 7), u(1, 7), v(1, 7);
  EXPECT_EQ(olmrender::ConvertRgbaToI420Bt709(rgba.data(), 8, y.data(), 2, u.data(), 1, v.data(), 1, 0, 2), -1);
  EXPECT_EQ(olmrender::ConvertRgbaToI420Bt709(rgba.data(), 8, y.data(), 2, u.data(), 1, v.data(), 1, 2, 0), -1);
  EXPECT_EQ(olmrender::ConvertRgbaToI420Bt709(nullptr, 8, y.data(), 2, u.data(), 1, v.data(), 1, 2, 2), -1);
  EXPECT_EQ(y[0], 7);
  // Top row white, bottom row black: read bottom-up, the first luma row is black.
  for (int i = 0; i < 8; ++i) rgba[i] = 255;
  ASSERT_EQ(olmrender::ConvertRgbaToI420Bt709FullRange(rgba.data(), 8, y.data(), 2, u.data(), 1, v.data(), 1, 2, -2), 0);
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[2], 255);
}
