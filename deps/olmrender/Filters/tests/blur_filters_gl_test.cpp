// The blur filters on llvmpipe against a CPU model of the same passes: the
// area-averaged half-size copy, the nine-tap kernel (or the zoom samples)
// read bilinearly with clamped edges, and the bilinear copy back.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Engine/Render/AppContext.h"
#include "Filters/Effect/GaussianFilter.h"
#include "Filters/Effect/RadialBlurFilter.h"
#include "Filters/FilterObjectFactory.h"
#include "Gfx/Gfx.h"
#include "gl_fixture.h"
#include "llog/testing/log_capture.h"

using namespace olmrender;

namespace {

// RGBA floats 0..1, row 0 first as uploaded.
struct Image {
  int w = 0, h = 0;
  std::vector<float> p;
  float* at(int x, int y) { return &p[(static_cast<size_t>(y) * w + x) * 4]; }
  const float* at(int x, int y) const { return &p[(static_cast<size_t>(y) * w + x) * 4]; }
  // Linear filtering at texture coordinate (u, v), edges clamped.
  std::array<float, 4> Sample(float u, float v) const {
    // Texel centres sit at half-integers, hence the -0.5: with w = 4, u = 0.5 gives x = 1.5, an
    // even mix of texels 1 and 2.
    const float x = u * w - 0.5f, y = v * h - 0.5f;
    // std::floor, not a bare cast, because x goes negative near the left edge: x = -0.25 must give
    // x0 = -1 and fx = 0.75, while a cast would give 0 and a negative weight.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    // Each of the four texels is clamped on its own, so a sample beyond the border repeats the
    // edge texel.
    const auto texel = [&](int xi, int yi) { return at(std::clamp(xi, 0, w - 1), std::clamp(yi, 0, h - 1)); };
    std::array<float, 4> out{};
    for (int c = 0; c < 4; ++c) {
      const float top = texel(x0, y0)[c] * (1 - fx) + texel(x0 + 1, y0)[c] * fx;
      const float bottom = texel(x0, y0 + 1)[c] * (1 - fx) + texel(x0 + 1, y0 + 1)[c] * fx;
      out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
  }
  // Each stage of the GPU chain stores 8-bit texels.
  void Quantise() {
    // Snaps to the nearest of 256 levels, so 0.5 becomes 128/255. Each stage below ends with it,
    // so rounding builds up pass by pass.
    for (float& v : p) v = std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
  }
};

// Gives each colour channel its own kind of detail: a vertical edge in red, a checkerboard of
// 4-texel squares in green and a vertical ramp in blue. The ramp divides by h - 1, so h must be at
// least 2.
Image Pattern(int w, int h) {
  Image img{w, h, std::vector<float>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float* px = img.at(x, y);
      px[0] = x < w / 2 ? 0.1f : 0.9f;
      px[1] = (x / 4 + y / 4) % 2 ? 0.8f : 0.2f;
      px[2] = static_cast<float>(y) / static_cast<float>(h - 1);
      px[3] = 1.0f;
    }
  // The model has to start from the same levels that Upload turns into bytes, or the level 0
  // comparison could not be exact.
  img.Quantise();
  return img;
}

// Averages each 2 x 2 block, so 64 x 32 becomes 32 x 16. An odd last row or column would be
// dropped.
Image Half(const Image& in) {
  Image out{in.w / 2, in.h / 2, std::vector<float>(static_cast<size_t>(in.w / 2) * (in.h / 2) * 4)};
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x)
      for (int c = 0; c < 4; ++c)
        out.at(x, y)[c] = (in.at(2 * x, 2 * y)[c] + in.at(2 * x + 1, 2 * y)[c] + in.at(2 * x, 2 * y + 1)[c] +
                           in.at(2 * x + 1, 2 * y + 1)[c]) / 4.0f;
  out.Quantise();
  return out;
}

Image Gaussian(const Image& in, bool horizontal, float spread) {
  // Indexed by distance from the centre tap. The centre weight plus twice the other four adds up
  // to 1, so brightness is kept.
  static const float kW[5] = {0.382928f, 0.241732f, 0.060598f, 0.005977f, 0.000229f};
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float u = (x + 0.5f) / in.w, v = (y + 0.5f) / in.h;
      const float ox = horizontal ? spread / in.w : 0.0f, oy = horizontal ? 0.0f : spread / in.h;
      std::array<float, 4> sum{};
      for (int k = -4; k <= 4; ++k) {
        const auto s = in.Sample(u + k * ox, v + k * oy);
        for (int c = 0; c < 3; ++c) sum[c] += s[c] * kW[std::abs(k)];
      }
      for (int c = 0; c < 3; ++c) out.at(x, y)[c] = sum[c];
      out.at(x, y)[3] = 1.0f;
    }
  out.Quantise();
  return out;
}

// Averages amount + 1 samples, starting at the pixel itself and moving away from the (0, 0)
// corner; an amount of 0 would return the input.
Image Zoom(const Image& in, float size, int amount) {
  Image out = in;
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      const float u = (x + 0.5f) / in.w, v = (y + 0.5f) / in.h;
      const float dx = u * in.w, dy = v * in.h;  // centre (0, 0), in texels
      // Never zero: pixel centres start at 0.5, so r is at least about 0.71 and the divisions
      // below are defined.
      const float r = std::sqrt(dx * dx + dy * dy);
      std::array<float, 4> sum{};
      for (int i = 0; i <= amount; ++i) {
        // dx / r and dy / r form a unit direction in texels, so successive samples lie `size`
        // texels apart whatever the picture's aspect; dividing by in.w and in.h returns to texture
        // coordinates.
        float pu = u + i * dx / r / in.w * size, pv = v + i * dy / r / in.h * size;
        // A sample outside the picture is replaced by the pixel's own colour instead of the
        // clamped edge, and still counts, so the divisor stays amount + 1.
        if (pu < 0 || pu > 1 || pv < 0 || pv > 1) pu = u, pv = v;
        const auto s = in.Sample(pu, pv);
        for (int c = 0; c < 4; ++c) sum[c] += s[c];
      }
      for (int c = 0; c < 4; ++c) out.at(x, y)[c] = sum[c] / (amount + 1);
    }
  out.Quantise();
  return out;
}

// Going from 32 to 64 columns, output column 1 lands at x = 0.25 in the source: three quarters of
// texel 0 and one quarter of texel 1.
Image Resized(const Image& in, int w, int h) {
  Image out{w, h, std::vector<float>(static_cast<size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto s = in.Sample((x + 0.5f) / w, (y + 0.5f) / h);
      std::copy(s.begin(), s.end(), out.at(x, y));
    }
  out.Quantise();
  return out;
}

// Covers all four channels, alpha included. The 99 stands in for an infinite ratio; on a 64 x 32
// picture a single channel off by one level already scores only about 87 dB, so a bound of 99
// demands equal bytes.
double Psnr(const Image& a, const std::vector<uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.p.size(); ++i) {
    const double d = a.p[i] * 255.0 - b[i];
    se += d * d;
  }
  const double mse = se / a.p.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class BlurFiltersTest : public kestrel_test::GfxTest {
 protected:
  Kestrel::Id Upload(const Image& img) {
    std::vector<uint8_t> bytes(img.p.size());
    // Rounds because level / 255 * 255 may fall just below the whole number, where truncation
    // would lose a level.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(std::lround(img.p[i] * 255.0f));
    Kestrel::TextureSetup setup =
        Kestrel::TextureSetup::FromPixelData2D(img.w, img.h, 1, Kestrel::PixelFormat::RGBA8, Kestrel::TextureSetup());
    // Linear filtering and clamped edges are the rules Image::Sample follows; changing either here
    // breaks the comparison.
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = Kestrel::TextureFilterMode::Linear;
    setup.Sampler.WrapU = setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = static_cast<int32_t>(bytes.size());
    return gfx().CreateTextureResource(setup, bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  // Draws the filter over a target of the input's own size, so the bytes read back line up one to
  // one with the expected image.
  std::vector<uint8_t> Run(FilterObject& filter, const Image& input) {
    filter.SetAppContext(env->appContext);
    filter.SetInputTexture(Upload(input));
    const kestrel_test::Target t = MakeTarget(input.w, input.h);
    Kestrel::RenderPassItem out;
    out.pass = t.pass;
    filter.Render({0.0f, 0.0f, static_cast<float>(input.w), static_cast<float>(input.h)}, {&out},
                  Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    return Read(t);
  }
};

}  // namespace

TEST(BlurLevels, SetBlurLevelTurnsALevelIntoPassesAndHalfResolution) {
  struct Case {
    int level, count;
    float downscale;
  };
  // The count is level / 5, held between 0 and 20: 4 gives 0, 5 gives 1, and 250 stops at 20 like
  // 100. Half resolution starts with the first pass.
  for (const Case& c : {Case{-3, 0, 1.0f}, Case{0, 0, 1.0f}, Case{4, 0, 1.0f}, Case{5, 1, 2.0f},
                        Case{100, 20, 2.0f}, Case{250, 20, 2.0f}}) {
    GaussianFilter gaussian;
    gaussian.SetBlurLevel(c.level);
    EXPECT_EQ(gaussian.Iterations(), c.count) << c.level;
    EXPECT_EQ(gaussian.Downscale(), c.downscale) << c.level;
    EXPECT_FLOAT_EQ(gaussian.Spread(), 2.7f);
    RadialBlurFilter radial;
    radial.SetBlurLevel(c.level);
    EXPECT_EQ(radial.Amount(), c.count) << c.level;
    EXPECT_EQ(radial.Downscale(), c.downscale) << c.level;
  }
  EXPECT_STREQ(FilterObjectFactory::CreateFilter("GaussianFilter")->GetNickName(), "GaussianBlur");
  EXPECT_STREQ(FilterObjectFactory::CreateFilterByNick("RadialBlur")->GetClassName(), "RadialBlurFilter");
}

TEST_F(BlurFiltersTest, GaussianAgainstTheCpuPasses) {
  const Image input = Pattern(64, 32);
  for (int level : {0, 5, 10}) {
    GaussianFilter filter;
    filter.SetBlurLevel(level);
    const std::vector<uint8_t> drawn = Run(filter, input);
    Image expected = input;
    if (level >= 5) {
      Image half = Half(input);
      // The inner call is the horizontal pass, and the vertical one reads its quantised result.
      // Level 10 runs the pair twice, each round feeding the next.
      for (int i = 0; i < level / 5; ++i) half = Gaussian(Gaussian(half, true, 2.7f), false, 2.7f);
      expected = Resized(half, input.w, input.h);
    }
    const double psnr = Psnr(expected, drawn);
    std::printf("Gaussian level %d against the CPU passes: %.2f dB\n", level, psnr);
    // What is left: the GPU's 8-bit interpolation weights against exact ones.
    EXPECT_GE(psnr, level == 0 ? 99.0 : 50.0) << level;
  }
  // A constant stays constant.
  Image flat = input;
  // Every fourth float is alpha. 100 / 255 is an exact 8-bit level, so quantising does not move
  // it.
  for (size_t i = 0; i < flat.p.size(); ++i) flat.p[i] = i % 4 == 3 ? 1.0f : 100.0f / 255.0f;
  GaussianFilter filter;
  // Level 40 means eight rounds, enough for a small gain or loss in the weights to add up to a
  // visible level.
  filter.SetBlurLevel(40);
  for (uint8_t v : Run(filter, flat)) EXPECT_TRUE(v == 100 || v == 255) << int(v);
}

TEST_F(BlurFiltersTest, ZoomBlurAgainstTheCpuSamples) {
  const Image input = Pattern(64, 32);
  RadialBlurFilter filter;
  filter.SetBlurLevel(15);
  const std::vector<uint8_t> drawn = Run(filter, input);
  // Level 15 gives an amount of 3, so four samples per pixel, taken at half size before the copy
  // back.
  const Image expected = Resized(Zoom(Half(input), 2.7f, 3), input.w, input.h);
  const double psnr = Psnr(expected, drawn);
  std::printf("zoom blur against the CPU samples: %.2f dB\n", psnr);
  EXPECT_GE(psnr, 50.0);
}

TEST_F(BlurFiltersTest, DrawingIntoAnOutsidePassIsRefused) {
  // Declared before the draws so that both messages land in it.
  llog::testing::LogCapture log;
  GaussianFilter gaussian;
  gaussian.SetAppContext(env->appContext);
  // Draw is called directly, without Render; the refusal is recognised by its log text, so
  // rewording either message fails this test.
  gaussian.Draw({0, 0, 4, 4});
  RadialBlurFilter radial;
  radial.SetAppContext(env->appContext);
  radial.Draw({0, 0, 4, 4});
  EXPECT_NE(log.Text().find("GaussianFilter cannot draw in a outside pass"), std::string::npos);
  EXPECT_NE(log.Text().find("RadialBlurFilter not support draw in outside pass"), std::string::npos);
}
