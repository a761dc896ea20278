// Pixels drawn on llvmpipe against CPU computations.
#include <cmath>
#include <cstring>

#include "Gfx/private/gfxState.h"
#include "gl_fixture.h"

using namespace Kestrel;
using namespace kestrel_test;

namespace {

// Makes a one-level 2D texture from tightly packed rows; size is in bytes. Clamping keeps linear
// filtering at an edge from mixing in the opposite edge.
Id MakeTexture(Gfx& gfx, int w, int h, PixelFormat::Code fmt, const void* data, int size,
               TextureFilterMode::Code filter = TextureFilterMode::Nearest) {
  TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, fmt, TextureSetup());
  setup.Sampler.MinFilter = filter;
  setup.Sampler.MagFilter = filter;
  setup.Sampler.WrapU = TextureWrapMode::ClampToEdge;
  setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
  setup.ImageData.Sizes[0][0] = size;
  return gfx.CreateTextureResource(setup, data, size);
}

// The largest difference between read bytes and the computed values rounded to the nearest
// integer, in steps of 1/255. b needs at least as many entries as a; empty input gives 0.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<double>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(std::lround(b[i]))));
  return worst;
}

// Converts a float to half-float bits by moving the exponent bias from 127 to 15 and cutting the
// mantissa from 23 bits to 10 without rounding. 1.0f has exponent 127, which becomes 15, and gives
// 0x3C00. Values too small for a normal half become a signed zero. The exponent has no upper
// check, so input must stay below 65536; the caller passes 0 to 1.
uint16_t ToHalf(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000;
  const int exp = int((x >> 23) & 0xFF) - 127 + 15;
  const uint32_t mant = (x >> 13) & 0x3FF;
  if (exp <= 0) return static_cast<uint16_t>(sign);
  return static_cast<uint16_t>(sign | (uint32_t(exp) << 10) | mant);
}

const char* kCopy = "fragColor = texture(tex, uv);";
// Does not sample tex, yet the tests that use it still bind a 1 by 1 texture to the slot.
const char* kSolid = "fragColor = FSParam[0];";

}  // namespace

TEST_F(GfxTest, NearestQuadReadsBackByteForByte) {
  const int w = 37, h = 23;
  const std::vector<uint8_t> pattern = Pattern(w, h);
  const Id tex = MakeTexture(gfx(), w, h, PixelFormat::RGBA8, pattern.data(), int(pattern.size()));
  // The target has the size of the texture, so each pixel center falls on a texel center and the
  // bytes can be compared exactly. Rows need no flip: v is 0 at the bottom, and the bottom row is
  // read first.
  const Target target = MakeTarget(w, h);
  const Id pip = MakePipeline(MakeProgram("uniform sampler2D tex;", kCopy));
  DrawQuad(target, pip, tex);
  EXPECT_EQ(Read(target), pattern);
}

TEST_F(GfxTest, LinearFilteringMatchesCpuBilinear) {
  const int tw = 5, th = 4, w = 23, h = 17;
  const std::vector<uint8_t> src = Pattern(tw, th, 4, 3);
  const Id tex = MakeTexture(gfx(), tw, th, PixelFormat::RGBA8, src.data(), int(src.size()), TextureFilterMode::Linear);
  const Target target = MakeTarget(w, h);
  DrawQuad(target, MakePipeline(MakeProgram("uniform sampler2D tex;", kCopy)), tex);
  std::vector<double> expected(size_t(w * h * 4));
  // Repeats clamp-to-edge on the CPU: a coordinate outside the texture takes the nearest edge
  // texel.
  auto texel = [&](int x, int y, int c) {
    x = std::min(std::max(x, 0), tw - 1);
    y = std::min(std::max(y, 0), th - 1);
    return double(src[size_t((y * tw + x) * 4 + c)]);
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Maps the pixel center into texel space, where texel centers lie on whole numbers. For x =
      // 0, 0.5 / 23 * 5 - 0.5 is about -0.39, so x0 is -1 and fx about 0.61; both neighbors clamp
      // to texel 0. It takes floor here, because a cast to int would round -0.39 up to 0.
      const double u = (x + 0.5) / w * tw - 0.5, v = (y + 0.5) / h * th - 0.5;
      const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
      const double fx = u - x0, fy = v - y0;
      for (int c = 0; c < 4; ++c)
        expected[size_t((y * w + x) * 4 + c)] =
            (1 - fy) * ((1 - fx) * texel(x0, y0, c) + fx * texel(x0 + 1, y0, c)) +
            fy * ((1 - fx) * texel(x0, y0 + 1, c) + fx * texel(x0 + 1, y0 + 1, c));
    }
  // Allows one step, since the filter weights of the renderer have less precision than these
  // doubles.
  EXPECT_LE(MaxDiff(Read(target), expected), 1);
}

TEST_F(GfxTest, BlendingMatchesCpuBlend) {
  const int w = 19, h = 11;
  const std::vector<uint8_t> below = Pattern(w, h, 4, 5), above = Pattern(w, h, 4, 6);
  const Id texBelow = MakeTexture(gfx(), w, h, PixelFormat::RGBA8, below.data(), int(below.size()));
  const Id texAbove = MakeTexture(gfx(), w, h, PixelFormat::RGBA8, above.data(), int(above.size()));
  const Id shader = MakeProgram("uniform sampler2D tex;", kCopy);
  const Target target = MakeTarget(w, h);
  DrawQuad(target, MakePipeline(shader), texBelow);
  // Loads instead of clearing, so the lower image is still there to blend with. Both draws use one
  // shader and differ in the pipeline's blend state.
  DrawQuad(target, MakePipeline(shader, true), texAbove, nullptr, false);
  std::vector<double> expected(below.size());
  for (size_t p = 0; p < below.size(); p += 4) {
    const double a = above[p + 3] / 255.0;
    for (int c = 0; c < 3; ++c) expected[p + c] = above[p + c] * a + below[p + c] * (1 - a);
    // Alpha is not multiplied by itself: 128 over 255 gives 128 + 255 * (1 - 128 / 255) = 255, so
    // drawing over an opaque pixel leaves it opaque.
    expected[p + 3] = above[p + 3] + below[p + 3] * (1 - a);
  }
  EXPECT_LE(MaxDiff(Read(target), expected), 1);
}

TEST_F(GfxTest, ViewportAndScissorFromTheTopLeftArePixelRectangles) {
  const int w = 40, h = 30;
  const Target target = MakeTarget(w, h);
  const Id shader = MakeProgram("uniform sampler2D tex;", kSolid);
  PipelineSetup scissored = PipelineSetup::FromLayoutAndShader(MeshSetup::FullScreenQuad(false).Layout, shader);
  // The scissor test is pipeline state, so the rectangle set below limits the drawing of this
  // pipeline and not that of the viewport pipeline.
  scissored.RasterizerState.ScissorTestEnabled = 1;
  const Id scissorPipeline = gfx().CreatePipelineResource(scissored);
  const Id viewportPipeline = MakePipeline(shader);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
  const std::vector<uint8_t> dummy(4, 255);
  const Id tex = MakeTexture(gfx(), 1, 1, PixelFormat::RGBA8, dummy.data(), 4);

  gfx().BeginPassWithAction(target.pass, PassAction::Clear(Color{0, 0, 0, 1}));
  DrawState ds;
  ds.Mesh[0] = Quad();
  ds.FSTexture[0] = tex;
  ds.Pipeline = viewportPipeline;
  // The last argument makes y count from the top. In GL's bottom-up rows this viewport starts at
  // 30 - 3 - 7 = 20.
  gfx().ApplyViewPort(5, 3, 10, 7, true);
  gfx().ApplyDrawState(ds);
  gfx().ApplyUniformBlock(ShaderStage::FS, 0, 1, red, 16);
  gfx().Draw();
  // Back to the whole target, so that the scissor rectangle alone bounds the second quad.
  gfx().ApplyViewPort(0, 0, w, h, false);
  ds.Pipeline = scissorPipeline;
  gfx().ApplyScissorRect(20, 10, 12, 6, true);
  gfx().ApplyDrawState(ds);
  // Set again after the second draw state, because the new color has to reach the program before
  // its draw.
  gfx().ApplyUniformBlock(ShaderStage::FS, 0, 1, green, 16);
  gfx().Draw();
  gfx().EndPass();

  const std::vector<uint8_t> px = Read(target);
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Rows are read bottom first, so y = 29 is row 0 from the top.
      const int top = h - 1 - y;  // row counted from the top
      const bool inRed = x >= 5 && x < 15 && top >= 3 && top < 10;
      const bool inGreen = x >= 20 && x < 32 && top >= 10 && top < 16;
      const uint8_t* p = &px[size_t((y * w + x) * 4)];
      // Counts each bad pixel once, outside the rectangles too, where the opaque black of the
      // clear must remain. That catches a rectangle that is too large as well as one that is
      // misplaced.
      wrong += p[0] != (inRed ? 255 : 0) || p[1] != (inGreen ? 255 : 0) || p[2] != 0 || p[3] != 255;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GfxTest, MultisampledPassResolves) {
  const Target target = MakeTarget(33, 21, PixelFormat::RGBA8, 4);
  EXPECT_TRUE(gfx().QueryResourceNativeInfo(target.pass).IsMSAA);
  const std::vector<uint8_t> dummy(4, 255);
  const Id tex = MakeTexture(gfx(), 1, 1, PixelFormat::RGBA8, dummy.data(), 4);
  PipelineSetup p = PipelineSetup::FromLayoutAndShader(MeshSetup::FullScreenQuad(false).Layout,
                                                       MakeProgram("uniform sampler2D tex;", kSolid));
  // The pipeline's sample count has to match the four samples of the target.
  p.RasterizerState.SampleCount = 4;
  const Id pip = gfx().CreatePipelineResource(p);
  // Each component times 255 is a whole number, 51, 102, 153 and 255, and all samples of a pixel
  // get the same color, so the resolved bytes can be compared exactly.
  const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
  DrawQuad(target, pip, tex, colour);
  const std::vector<uint8_t> px = Read(target);
  int wrong = 0;
  for (size_t i = 0; i < px.size(); i += 4)
    wrong += px[i] != 51 || px[i + 1] != 102 || px[i + 2] != 153 || px[i + 3] != 255;
  EXPECT_EQ(wrong, 0);
}

TEST_F(GfxTest, Bgra8R8AndRgba16fTexturesSample) {
  const int w = 6, h = 5;
  const std::vector<uint8_t> rgba = Pattern(w, h, 4, 9);
  std::vector<uint8_t> bgra(rgba.size());
  // Swaps red and blue for the upload. Sampling must return them in RGBA order, so the read-back
  // equals the original pattern and not the swapped one.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    bgra[i] = rgba[i + 2];
    bgra[i + 1] = rgba[i + 1];
    bgra[i + 2] = rgba[i];
    bgra[i + 3] = rgba[i + 3];
  }
  const Id shader = MakeProgram("uniform sampler2D tex;", kCopy);
  const Id pip = MakePipeline(shader);
  const Target target = MakeTarget(w, h);

  DrawQuad(target, pip, MakeTexture(gfx(), w, h, PixelFormat::BGRA8, bgra.data(), int(bgra.size())));
  EXPECT_EQ(Read(target), rgba);

  // A row of six one-byte texels is not a multiple of 4. With GL's default unpack alignment the
  // upload would step 8 bytes per row and skew the image, so this also checks the alignment.
  const std::vector<uint8_t> r8 = Pattern(w, h, 1, 10);
  DrawQuad(target, pip, MakeTexture(gfx(), w, h, PixelFormat::R8, r8.data(), int(r8.size())));
  std::vector<uint8_t> px = Read(target);
  int wrong = 0;
  // A one-channel texture fills red and leaves green at 0.
  for (int i = 0; i < w * h; ++i) wrong += px[size_t(i * 4)] != r8[size_t(i)] || px[size_t(i * 4 + 1)] != 0;
  EXPECT_EQ(wrong, 0);

  std::vector<uint16_t> half(size_t(w * h * 4));
  // Cutting the mantissa loses less than 2^-11 for values below 1, about an eighth of a byte step,
  // which is why a difference of one is enough below.
  for (size_t i = 0; i < half.size(); ++i) half[i] = ToHalf(rgba[i] / 255.0f);
  DrawQuad(target, pip, MakeTexture(gfx(), w, h, PixelFormat::RGBA16F, half.data(), int(half.size() * 2)));
  px = Read(target);
  int worst = 0;
  for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(px[i]) - int(rgba[i])));
  EXPECT_LE(worst, 1);
}

TEST_F(GfxTest, CubeVolumeAndArrayTexturesSample) {
  const int n = 4;
  // Lays count images of n by n pixels end to end, each in one color that depends on its index: k
  // = 2 gives 90, 140, 14. For k up to 5 the components stay within a byte.
  auto solidLevels = [&](int count) {
    std::vector<uint8_t> data;
    for (int k = 0; k < count; ++k)
      for (int i = 0; i < n * n; ++i) {
        data.push_back(uint8_t(40 * k + 10));
        data.push_back(uint8_t(200 - 30 * k));
        data.push_back(uint8_t(k * 7));
        data.push_back(255);
      }
    return data;
  };
  const Target target = MakeTarget(8, 8);
  const int face = n * n * 4;
  // Returns the number of pixels in the target that differ from the color of image k; alpha is not
  // compared.
  auto expectSolid = [&](int k) {
    const std::vector<uint8_t> px = Read(target);
    int wrong = 0;
    for (size_t i = 0; i < px.size(); i += 4)
      wrong += px[i] != 40 * k + 10 || px[i + 1] != 200 - 30 * k || px[i + 2] != k * 7;
    return wrong;
  };

  const std::vector<uint8_t> cubeData = solidLevels(6);
  TextureSetup cube = TextureSetup::FromPixelDataCube(n, n, 1, PixelFormat::RGBA8, TextureSetup());
  for (int f = 0; f < 6; ++f) {
    // The faces lie one after another in a single block, 64 bytes each, so face 3 starts at byte
    // 192.
    cube.ImageData.Offsets[f][0] = f * face;
    cube.ImageData.Sizes[f][0] = face;
  }
  const Id cubeTex = gfx().CreateTextureResource(cube, cubeData.data(), int(cubeData.size()));
  const Id cubePip = MakePipeline(
      MakeProgram("uniform samplerCube tex;", "fragColor = texture(tex, FSParam[0].xyz);", TextureType::TextureCube));
  // One direction along each axis, in GL's face order: +X, -X, +Y, -Y, +Z, -Z. The direction is
  // the same for every pixel, so the whole target shows a single face.
  const float dirs[6][4] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    DrawQuad(target, cubePip, cubeTex, dirs[f]);
    EXPECT_EQ(expectSolid(f), 0) << "cube face " << f;
  }

  const std::vector<uint8_t> slices = solidLevels(3);
  TextureSetup vol = TextureSetup::FromPixelData3D(n, n, 3, 1, PixelFormat::RGBA8, TextureSetup());
  // One size covers all three slices, 192 bytes, unlike the cube, which gives a size for each
  // face.
  vol.ImageData.Sizes[0][0] = int(slices.size());
  const Id volTex = gfx().CreateTextureResource(vol, slices.data(), int(slices.size()));
  const Id volPip = MakePipeline(MakeProgram("uniform sampler3D tex;",
                                             "fragColor = texture(tex, vec3(uv, FSParam[0].x));", TextureType::Texture3D));
  TextureSetup arr = TextureSetup::FromPixelDataArray(n, n, 3, 1, PixelFormat::RGBA8, TextureSetup());
  arr.ImageData.Sizes[0][0] = int(slices.size());
  const Id arrTex = gfx().CreateTextureResource(arr, slices.data(), int(slices.size()));
  const Id arrPip = MakePipeline(MakeProgram("uniform sampler2DArray tex;",
                                             "fragColor = texture(tex, vec3(uv, FSParam[0].x));", TextureType::TextureArray));
  for (int k = 0; k < 3; ++k) {
    // A volume takes a normalized depth, so the center of slice 1 is 1.5 / 3 = 0.5. An array takes
    // the layer number itself, here 1.0; mixing up the two would select another image.
    const float w3[4] = {(k + 0.5f) / 3.0f, 0, 0, 0};
    DrawQuad(target, volPip, volTex, w3);
    EXPECT_EQ(expectSolid(k), 0) << "3-D slice " << k;
    const float layer[4] = {float(k), 0, 0, 0};
    DrawQuad(target, arrPip, arrTex, layer);
    EXPECT_EQ(expectSolid(k), 0) << "array layer " << k;
  }
}

// The flip swaps the rows actually read: one byte per component, for float
// formats too, and never past the buffer.
TEST_F(GfxTest, ReadFrameWithAndWithoutFlip) {
  const Id shader = MakeProgram("uniform sampler2D tex;", kCopy);
  const Id pip = MakePipeline(shader);
  for (PixelFormat::Code fmt : {PixelFormat::RGBA8, PixelFormat::RGBA16F, PixelFormat::RGBA32F}) {
    // With five rows the middle one stays in place, with four each row has a partner, and with one
    // there is nothing to swap.
    for (int h : {5, 4, 1}) {
      const int w = 7;
      const std::vector<uint8_t> pattern = Pattern(w, h, 4, unsigned(h));
      const Id tex = MakeTexture(gfx(), w, h, PixelFormat::RGBA8, pattern.data(), int(pattern.size()));
      const Target target = MakeTarget(w, h, fmt);
      DrawQuad(target, pip, tex);
      const size_t bytes = size_t(w * h * 4);
      // The 64 extra bytes hold a marker value, so that a flip using the wrong row size shows up
      // as a changed marker.
      std::vector<uint8_t> plain(bytes + 64, 0xAB), flipped(bytes + 64, 0xAB);
      gfx().SetReadFrameFlip(false);
      gfx().ReadFrame(0, 0, w, h, fmt, plain.data(), target.pass, 0);
      // The flip is a setting that lasts across reads, so it is turned off again after this one.
      gfx().SetReadFrameFlip(true);
      gfx().ReadFrame(0, 0, w, h, fmt, flipped.data(), target.pass, 0);
      gfx().SetReadFrameFlip(false);
      // The target is as large as the texture, and a byte divided by 255 survives the float
      // formats well enough to return as the same byte.
      EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + long(bytes), pattern.begin())) << fmt << " h " << h;
      // Flipped row r must equal plain row h - 1 - r; for h = 5, row 0 equals row 4 and row 2
      // equals itself.
      for (int r = 0; r < h; ++r)
        EXPECT_EQ(0, std::memcmp(&flipped[size_t(r * w * 4)], &plain[size_t((h - 1 - r) * w * 4)], size_t(w * 4)))
            << fmt << " h " << h << " row " << r;
      for (size_t i = bytes; i < flipped.size(); ++i) ASSERT_EQ(flipped[i], 0xAB) << "written past the rows";
    }
  }
}

namespace {
// Each rectangle is given by two corners, x0, y0, x1, y1, and not by a size. Destination corners
// in reverse order ask for a mirrored copy.
struct BlitCase {
  const char* name;
  int src[4], dst[4];
};
}  // namespace

// Both blit paths against a CPU crop, scale and mirror.
TEST_F(GfxTest, BlitBothPathsMatchCpuCropScaleAndMirror) {
  const int w = 16, h = 12;
  // 2x2 blocks, so that halving with linear filtering is exact.
  std::vector<uint8_t> pattern = Pattern(w / 2, h / 2, 4, 21), blocks(size_t(w * h * 4));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      std::memcpy(&blocks[size_t((y * w + x) * 4)], &pattern[size_t(((y / 2) * (w / 2) + x / 2) * 4)], 4);
  // Nearest filtering at equal size puts the blocks into the source target unchanged, so the CPU
  // side can sample blocks in place of that target.
  const Id tex = MakeTexture(gfx(), w, h, PixelFormat::RGBA8, blocks.data(), int(blocks.size()));
  const Target source = MakeTarget(w, h);
  DrawQuad(source, MakePipeline(MakeProgram("uniform sampler2D tex;", kCopy)), tex);

  const BlitCase cases[] = {
      {"copy", {0, 0, 16, 12}, {0, 0, 16, 12}},
      {"vertical flip", {0, 0, 16, 12}, {0, 12, 16, 0}},
      {"mirror", {0, 0, 16, 12}, {16, 0, 0, 12}},
      {"sub-rectangle", {4, 2, 12, 10}, {3, 1, 11, 9}},
      {"sub-rectangle flipped", {2, 4, 10, 12}, {0, 8, 8, 0}},
      {"half scale", {0, 0, 16, 12}, {0, 0, 8, 6}},
  };
  auto& blitter = gfx().PrivateState()->renderer.Blitter();
  for (bool drawn : {false, true}) {
    // The first round uses the framebuffer blit, the second turns it off to force the drawn path.
    // Both must give the same bytes.
    blitter.SetFastPathEnabled(!drawn);
    for (const BlitCase& c : cases) {
      // A fresh target, cleared to zero, makes a write outside the destination rectangle visible.
      const Target dest = MakeTarget(w, h);
      gfx().BeginPassWithAction(dest.pass, PassAction::Clear(Color{0, 0, 0, 0}));
      gfx().EndPass();
      gfx().Blit(c.src[0], c.src[1], c.src[2], c.src[3], c.dst[0], c.dst[1], c.dst[2], c.dst[3], source.pass,
                 dest.pass);
      const std::vector<uint8_t> got = Read(dest);
      std::vector<uint8_t> expected(got.size(), 0);
      const int dx0 = std::min(c.dst[0], c.dst[2]), dx1 = std::max(c.dst[0], c.dst[2]);
      const int dy0 = std::min(c.dst[1], c.dst[3]), dy1 = std::max(c.dst[1], c.dst[3]);
      // Source pixels per destination pixel, negative when the destination corners are reversed.
      // For the vertical flip sy is -1, and pixel row 0 reads from (0.5 - 12) * -1 = 11.5, which
      // is source row 11.
      const double sx = double(c.src[2] - c.src[0]) / (c.dst[2] - c.dst[0]);
      const double sy = double(c.src[3] - c.src[1]) / (c.dst[3] - c.dst[1]);
      for (int y = dy0; y < dy1; ++y)
        for (int x = dx0; x < dx1; ++x) {
          const double srcX = c.src[0] + (x + 0.5 - c.dst[0]) * sx, srcY = c.src[1] + (y + 0.5 - c.dst[1]) * sy;
          // At half scale, pixel 0 maps to 1.0, the middle of the first 2 by 2 block. Linear
          // filtering averages four equal texels there, so taking any one of them gives the exact
          // value.
          const int px = std::min(int(std::floor(srcX)), w - 1), py = std::min(int(std::floor(srcY)), h - 1);
          std::memcpy(&expected[size_t((y * w + x) * 4)], &blocks[size_t((py * w + px) * 4)], 4);
        }
      EXPECT_EQ(got, expected) << c.name << (drawn ? " (drawn)" : " (framebuffer blit)");
    }
  }
  // Restores the setting changed inside the loop.
  blitter.SetFastPathEnabled(true);
}

TEST_F(GfxTest, BlitOfAnEmptyRegionDrawsNothing) {
  const Target source = MakeTarget(8, 8), dest = MakeTarget(8, 8);
  gfx().BeginPassWithAction(source.pass, PassAction::Clear(Color{1, 1, 1, 1}));
  gfx().EndPass();
  gfx().BeginPassWithAction(dest.pass, PassAction::Clear(Color{0, 0, 0, 0}));
  gfx().EndPass();
  // Takes the drawn path, the one that issues a quad of its own.
  gfx().PrivateState()->renderer.Blitter().SetFastPathEnabled(false);
  // The source is 0 wide, from x = 2 to x = 2, while the destination covers the whole target.
  // White over a black target would reveal a draw that was not skipped.
  gfx().Blit(2, 2, 2, 6, 0, 0, 8, 8, source.pass, dest.pass);
  EXPECT_EQ(Read(dest), std::vector<uint8_t>(8 * 8 * 4, 0));
}
