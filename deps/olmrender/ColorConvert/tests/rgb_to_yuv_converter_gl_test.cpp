// The GL RGB-to-NV12 packer on llvmpipe: a picture of random colours, held
// as a renderer leaves it (top row last), drawn into the quarter-wide RGBA8
// target and read back bottom-up, against the colour matrices computed here
// per pixel: luma of every pixel in its own byte, chroma of each 2 x 2
// block from its first column and second row, with either texture filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ColorConvert/RgbToYuvConverter.h"
#include "gl_fixture.h"

using namespace Kestrel;
using olmrender::RgbToYuvConverter;

namespace {

struct Matrix {
  float y[3], u[3], v[3];
};
const Matrix kBt601{{0.299f, 0.587f, 0.114f}, {-0.16874f, -0.33126f, 0.5f}, {0.5f, -0.41869f, -0.08131f}};
const Matrix kBt709{{0.2126f, 0.7152f, 0.0722f}, {-0.1146f, -0.3854f, 0.5f}, {0.5f, -0.4542f, -0.0458f}};

// One row of the matrix applied to an 8-bit colour, in the range's scale,
// clamped and stored as the RGBA8 target stores it.
int Apply(const float* row, const uint8_t* rgb, bool luma, bool video) {
  const float scale = video ? (luma ? 219.0f : 224.0f) / 255.0f : 1.0f;
  const float offset = luma ? (video ? 16.0f / 255.0f : 0.0f) : (video ? 128.0f / 255.0f : 0.5f);
  float value = offset;
  for (int i = 0; i < 3; ++i) value += row[i] * scale * (rgb[i] / 255.0f);
  return static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, value)) * 255.0f));
}

struct Case {
  int mode, colorStandard;
  TextureFilterMode::Code filter;
};

class RgbToYuvConverterGLTest : public kestrel_test::GfxTest, public ::testing::WithParamInterface<Case> {
 protected:
  static constexpr int kWidth = 16, kHeight = 8;

  // `image` is top row first; the texture holds it top row last.
  Id Source(const std::vector<uint8_t>& image, TextureFilterMode::Code filter) {
    std::vector<uint8_t> bottomUp(image.size());
    const size_t row = kWidth * 4;
    for (int r = 0; r < kHeight; ++r)
      std::copy_n(&image[r * row], row, &bottomUp[(kHeight - 1 - r) * row]);
    TextureSetup setup = TextureSetup::FromPixelData2D(kWidth, kHeight, 1, PixelFormat::RGBA8, TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = filter;
    ImageDataAttrs attrs;
    attrs.NumFaces = attrs.NumMipMaps = 1;
    attrs.Sizes[0][0] = static_cast<int32_t>(bottomUp.size());
    setup.ImageData = attrs;
    return gfx().CreateTextureResource(setup, bottomUp.data(), static_cast<int32_t>(bottomUp.size()));
  }

  // The target's bytes, bottom row first.
  std::vector<uint8_t> Pack(RgbToYuvConverter& converter, const Id& source) {
    converter.Init(env->appContext);
    converter.SetTexture(source);
    const kestrel_test::Target target = MakeTarget(kWidth / 4, kHeight * 3 / 2);
    gfx().BeginPass(target.pass);
    converter.Draw();
    gfx().EndPass();
    return Read(target);
  }
};

TEST_P(RgbToYuvConverterGLTest, LumaPerPixelAndChromaFromEachBlocksSecondRow) {
  const Case c = GetParam();
  const Matrix& m = c.colorStandard == 2 ? kBt601 : kBt709;
  const bool video = c.mode == 0;
  std::vector<uint8_t> image = kestrel_test::Pattern(kWidth, kHeight, 4, 7);
  // The corners of the range: black and white, whose luma lands on 16/235
  // (video) or 0/255 (full).
  std::fill_n(image.begin(), 4, 0);
  std::fill_n(image.begin() + 4, 4, 255);
  const Id source = Source(image, c.filter);
  RgbToYuvConverter converter(c.mode, c.colorStandard, kWidth, kHeight, true, true);
  const std::vector<uint8_t> out = Pack(converter, source);

  auto pixel = [&image](int x, int row) { return &image[(static_cast<size_t>(row) * kWidth + x) * 4]; };
  int worst = 0;
  for (int r = 0; r < kHeight; ++r)
    for (int x = 0; x < kWidth; ++x) {
      const int got = out[static_cast<size_t>(r) * kWidth + x];
      worst = std::max(worst, std::abs(got - Apply(m.y, pixel(x, r), true, video)));
    }
  EXPECT_LE(worst, 1) << "luma";
  EXPECT_EQ(out[0], video ? 16 : 0);
  EXPECT_EQ(out[1], video ? 235 : 255);

  worst = 0;
  const uint8_t* chroma = out.data() + kWidth * kHeight;
  for (int r = 0; r < kHeight / 2; ++r)
    for (int k = 0; k < kWidth / 2; ++k) {
      const uint8_t* p = pixel(2 * k, 2 * r + 1);
      const uint8_t* pair = chroma + static_cast<size_t>(r) * kWidth + 2 * k;
      worst = std::max(worst, std::abs(pair[0] - Apply(m.u, p, false, video)));
      worst = std::max(worst, std::abs(pair[1] - Apply(m.v, p, false, video)));
    }
  EXPECT_LE(worst, 1) << "chroma";
}

INSTANTIATE_TEST_SUITE_P(RangesStandardsFilters, RgbToYuvConverterGLTest,
                         ::testing::Values(Case{0, 2, TextureFilterMode::Nearest},
                                           Case{1, 2, TextureFilterMode::Nearest},
                                           Case{0, 1, TextureFilterMode::Linear},
                                           Case{1, 1, TextureFilterMode::Linear}));

// Chroma first: the chroma rows at the bottom of the target, the luma above
// them, and the picture upright (flip and luma-first differ).
TEST_F(RgbToYuvConverterGLTest, ChromaFirstPutsTheChromaRowsBelowTheLuma) {
  const std::vector<uint8_t> image = kestrel_test::Pattern(kWidth, kHeight, 4, 3);
  const Id source = Source(image, TextureFilterMode::Nearest);
  RgbToYuvConverter lumaFirst(1, 1, kWidth, kHeight, true, true);
  RgbToYuvConverter chromaFirst(1, 1, kWidth, kHeight, true, false);
  const std::vector<uint8_t> a = Pack(lumaFirst, source);
  const std::vector<uint8_t> b = Pack(chromaFirst, source);
  const size_t luma = kWidth * kHeight, chroma = luma / 2;
  // Upright: the luma's rows in the other order.
  int worst = 0;
  for (int r = 0; r < kHeight; ++r)
    for (int x = 0; x < kWidth; ++x)
      worst = std::max(worst, std::abs(b[chroma + static_cast<size_t>(kHeight - 1 - r) * kWidth + x] -
                                       a[static_cast<size_t>(r) * kWidth + x]));
  EXPECT_EQ(worst, 0) << "luma";
  // Upright, chroma row r holds the pairs of image row H - 1 - 2r, which the
  // flipped drawing puts in its chroma row H / 2 - 1 - r.
  worst = 0;
  for (int r = 0; r < kHeight / 2; ++r)
    for (int x = 0; x < kWidth; ++x)
      worst = std::max(worst, std::abs(b[static_cast<size_t>(r) * kWidth + x] -
                                       a[luma + static_cast<size_t>(kHeight / 2 - 1 - r) * kWidth + x]));
  EXPECT_EQ(worst, 0) << "chroma";
}

}  // namespace
