// The CPU sides of the RGB-to-YUV conversion: the kernels' per-pixel
// arithmetic (every result clamped to a byte, a grid covering every pixel)
// and the engine reader's BT.709 CPU conversions.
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
      {false, true, 200, 200, 200, 188, 127, 128}, {true, true, 200, 200, 200, 200, 128, 128},
      {false, true, 255, 255, 255, 235, 127, 128}, {true, true, 0, 0, 255, 19, 255, 116},
      {true, true, 255, 0, 0, 54, 99, 255},
  };
  for (const KernelCase& c : cases) {
    const rgb2yuv::Table& t = rgb2yuv::SelectTable(c.fullRange, c.bt709);
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b << " full " << c.fullRange << " 709 " << c.bt709);
    EXPECT_EQ(rgb2yuv::Luma(t, c.fullRange, c.r, c.g, c.b), c.y);
    EXPECT_EQ(rgb2yuv::ChromaU(t, c.r, c.g, c.b), c.u);
    EXPECT_EQ(rgb2yuv::ChromaV(t, c.r, c.g, c.b), c.v);
  }
  // Greys give neutral chroma with every table but BT.709 video range, whose
  // U row sums to -1: there U is 127 from grey 129 up.
  for (const bool full : {false, true})
    for (const bool bt709 : {false, true})
      for (int level = 0; level < 256; ++level) {
        const rgb2yuv::Table& t = rgb2yuv::SelectTable(full, bt709);
        const int u = !full && bt709 && level >= 129 ? 127 : 128;
        ASSERT_EQ(rgb2yuv::ChromaU(t, level, level, level), u) << level << " full " << full << " 709 " << bt709;
        ASSERT_EQ(rgb2yuv::ChromaV(t, level, level, level), 128) << level;
      }
}

TEST(RgbToYuvKernelMath, TheGridCoversEveryPixel) {
  EXPECT_EQ(rgb2yuv::BlockCount(1920, 1080), 4050);
  EXPECT_EQ(rgb2yuv::BlockCount(1282, 721), (1282 * 721 + 511) / 512);
  EXPECT_GE(rgb2yuv::BlockCount(3, 3) * rgb2yuv::kThreadsPerBlock, 9);
  EXPECT_EQ(rgb2yuv::BlockCount(0, 0), 0);
}

TEST(RgbToI420, Bt709UniformColoursGiveTheFixedPointValues) {
  struct Case {
    bool full;
    uint8_t r, g, b;
    int y, u, v;
  };
  // Black, white and the greys as the conversion is known to give them (a
  // video-range grey has U 127, a full-range grey from 129 up U = V = 127).
  const Case cases[] = {{false, 0, 0, 0, 16, 128, 128},     {true, 0, 0, 0, 0, 128, 128},
                        {false, 255, 255, 255, 235, 127, 128}, {true, 255, 255, 255, 254, 127, 127},
                        {false, 1, 1, 1, 17, 127, 128},     {true, 128, 128, 128, 128, 128, 128},
                        {true, 129, 129, 129, 128, 127, 127}, {false, 0, 0, 255, 32, 239, 118},
                        {true, 0, 0, 255, 18, 255, 116},    {false, 255, 0, 0, 63, 102, 239}};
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
    for (uint8_t s : y) EXPECT_EQ(s, c.y);
    for (uint8_t s : u) EXPECT_EQ(s, c.u);
    for (uint8_t s : v) EXPECT_EQ(s, c.v);
  }
}

// Chroma is the rounded average of the block: each column's two rows, then
// the two columns; an odd last row pairs with itself and an odd last column
// keeps its own two rows.
TEST(RgbToI420, Bt709ChromaAveragesEachBlockInTwoRoundedSteps) {
  const int w = 3, h = 3;
  // Red values per pixel, row by row; green and blue 0.
  const uint8_t red[h][w] = {{10, 21, 200}, {11, 40, 101}, {255, 0, 77}};
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  for (int r = 0; r < h; ++r)
    for (int x = 0; x < w; ++x) rgba[(r * w + x) * 4] = red[r][x];
  std::vector<uint8_t> y(w * h), u(4), v(4);
  ASSERT_EQ(olmrender::ConvertRgbaToI420Bt709(rgba.data(), w * 4, y.data(), w, u.data(), 2, v.data(), 2, w, h), 0);
  auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
  const int blockRed[4] = {avg(avg(10, 11), avg(21, 40)), avg(200, 101), avg(avg(255, 255), avg(0, 0)), 77};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(u[i], (-26 * blockRed[i] + 32768) >> 8);
    EXPECT_EQ(v[i], (112 * blockRed[i] + 32768) >> 8);
  }
  for (int i = 0; i < w * h; ++i) EXPECT_EQ(y[i], (47 * red[i / w][i % w] + 4224) >> 8) << i;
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
  EXPECT_EQ(y[2], 254);  // full-range white
}
