// The drawing helper on llvmpipe: plain, flipped, box-sampled and padded
// quads, and bitmaps with and without a cache.
#include <gtest/gtest.h>

#include "Engine/Render/AppContext.h"
#include "Media/Graphics.h"
#include "gl_fixture.h"

using namespace Kestrel;
using olmrender::Graphics;
using olmrender::GraphicsDrawOptions;

namespace {

class GraphicsTest : public kestrel_test::GfxTest {
 protected:
  Id Texture(const std::vector<uint8_t>& pixels, int w, int h, TextureFilterMode::Code filter) {
    TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, PixelFormat::RGBA8, TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = filter;
    setup.Sampler.WrapU = setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = static_cast<int32_t>(pixels.size());
    return gfx().CreateTextureResource(setup, pixels.data(), static_cast<int32_t>(pixels.size()));
  }
  template <class F>
  std::vector<uint8_t> Draw(const kestrel_test::Target& t, F&& draw) {
    gfx().BeginPassWithAction(t.pass, PassAction::Clear(Color{0, 0, 0, 0}));
    draw();
    gfx().EndPass();
    return Read(t);
  }
};

// Rows of distinct colours: row r has red 40 r, column c green 30 c.
std::vector<uint8_t> Grid(int w, int h) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      uint8_t* px = &p[(static_cast<size_t>(r) * w + c) * 4];
      px[0] = static_cast<uint8_t>(40 * r);
      px[1] = static_cast<uint8_t>(30 * c);
      px[2] = 0;
      px[3] = 255;
    }
  return p;
}

}  // namespace

TEST_F(GraphicsTest, QuadsDrawUprightOrFlippedAndBoxSamplingAverages) {
  Graphics graphics(env->appContext);
  const int n = 4;
  const Id tex = Texture(Grid(n, n), n, n, TextureFilterMode::Nearest);
  const kestrel_test::Target t = MakeTarget(n, n);
  std::vector<uint8_t> plain = Draw(t, [&] { graphics.DrawQuad(tex, GraphicsDrawOptions{}); });
  EXPECT_EQ(plain, Grid(n, n));
  GraphicsDrawOptions flip;
  flip.flipY = true;
  std::vector<uint8_t> flipped = Draw(t, [&] { graphics.DrawQuad(tex, flip); });
  EXPECT_EQ(flipped[0], 40 * (n - 1)) << "the last row comes first";
  GraphicsDrawOptions notFlipped;
  notFlipped.flipY = false;
  EXPECT_EQ(Draw(t, [&] { graphics.DrawQuad(tex, notFlipped); }), plain);

  // 16 x 16 into 4 x 4: each output pixel is the mean of a 4 x 4 block.
  const int big = 16;
  std::vector<uint8_t> src(static_cast<size_t>(big) * big * 4);
  for (int r = 0; r < big; ++r)
    for (int c = 0; c < big; ++c) {
      uint8_t* px = &src[(static_cast<size_t>(r) * big + c) * 4];
      px[0] = static_cast<uint8_t>((c % 2) * 200);
      px[1] = static_cast<uint8_t>((r % 4) * 60);
      px[2] = 0;
      px[3] = 255;
    }
  const Id bigTex = Texture(src, big, big, TextureFilterMode::Linear);
  const std::vector<uint8_t> boxed = Draw(t, [&] { graphics.DrawQuadWithBoxSampling(bigTex, {}); });
  for (int i = 0; i < n * n; ++i) {
    EXPECT_NEAR(boxed[i * 4], 100, 1) << i;
    EXPECT_NEAR(boxed[i * 4 + 1], 90, 1) << i;
  }
}

TEST_F(GraphicsTest, PaddingRepeatsOrMirrorsAndRefusesBadSizes) {
  Graphics graphics(env->appContext);
  const int w = 4, h = 2;
  const Id tex = Texture(Grid(w, h), w, h, TextureFilterMode::Nearest);
  // Repeat to 6 wide: one column of padding each side, the left one showing
  // the image's last column and the right one its first.
  const kestrel_test::Target wide = MakeTarget(6, h);
  const std::vector<uint8_t> repeated =
      Draw(wide, [&] { graphics.DrawQuadWithRepeatPadding(tex, {}, {w, h}, {6, h}); });
  EXPECT_EQ(repeated[1], 30 * (w - 1));
  EXPECT_EQ(repeated[4 + 1], 0);
  EXPECT_EQ(repeated[5 * 4 + 1], 0);
  // Mirror to 6 wide: the two columns past the right edge mirror it.
  const std::vector<uint8_t> mirrored =
      Draw(wide, [&] { graphics.DrawQuadWithMirrorPadding(tex, {}, {w, h}, {6, h}); });
  EXPECT_EQ(mirrored[1], 0);
  EXPECT_EQ(mirrored[4 * 4 + 1], 30 * (w - 1));
  EXPECT_EQ(mirrored[5 * 4 + 1], 30 * (w - 2));
  // A zero size draws nothing.
  const std::vector<uint8_t> none = Draw(wide, [&] { graphics.DrawQuadWithRepeatPadding(tex, {}, {0, h}, {6, h}); });
  EXPECT_EQ(none, std::vector<uint8_t>(none.size(), 0));
}

TEST_F(GraphicsTest, BitmapsDrawAtTheirSizeAndACacheKeepsTheTexture) {
  Graphics graphics(env->appContext);
  const kestrel_test::Target t = MakeTarget(8, 8);
  const std::vector<uint8_t> bitmap = Grid(2, 2);
  olmrender::GraphicsBitmapCache cache;
  const std::vector<uint8_t> px = Draw(t, [&] { graphics.DrawBitmap(bitmap.data(), 2, 2, 4, 0.5f, 0.5f, &cache); });
  ASSERT_TRUE(cache.texture.IsValid());
  const Id first = cache.texture;
  EXPECT_EQ(px[(4 * 8 + 5) * 4 + 1], 30);  // the bitmap's pixel (1, 0) lands at (5, 4)
  EXPECT_EQ(px[(3 * 8 + 3) * 4 + 3], 0);   // outside it
  Draw(t, [&] { graphics.DrawBitmap(bitmap.data(), 2, 2, 4, 0.0f, 0.0f, &cache); });
  EXPECT_EQ(cache.texture, first);
}
