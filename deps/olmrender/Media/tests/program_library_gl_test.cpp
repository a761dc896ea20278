// The program library on llvmpipe: every desktop program builds, and the
// remap, Gaussian and radial blur programs draw what their formulas give,
// computed here on the CPU from nearest fetches of a pattern.
#include "Media/ProgramLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "Util/geometry_builder.h"
#include "gl_fixture.h"

namespace olmrender {
namespace {

using namespace Kestrel;
namespace lib = program_library;

// Draws each program into a 16 x 16 target and compares the bytes read back with a value per
// pixel. Most expected values come from a C++ lambda that repeats the program's arithmetic on
// texels looked up in a CPU copy of the source; the last two tests compare whole pictures or raw
// plane samples instead. Uniform blocks are plain float arrays whose positions have to match what
// the programs read. A lambda's lookups go through the fixture, which records when one lands too
// close to a texel edge to predict, and that pixel is then left out.
constexpr int kSize = 16;

// Channels are in byte units, 0 to 255, and held as doubles so that blends and weighted sums stay
// unrounded until they are compared.
struct Rgba {
  double c[4];
};

// Nearest fetch with clamped edges from a bottom-up RGBA8 picture;
// `onEdge` is set when the point lies on a texel edge, where the GPU's
// rounding may pick either neighbour.
Rgba Fetch(const std::vector<uint8_t>& pixels, int w, int h, double u, double v, bool* onEdge) {
  // The point is in texel units here, so an edge is a whole number: 5.0004 counts as one, while a
  // texel centre such as 5.5 does not.
  const auto edge = [](double t) { return std::fabs(t - std::round(t)) < 1e-3; };
  // The flag is only ever raised here, so one doubtful fetch among the several behind a pixel is
  // enough to mark it. The caller has to clear it before the next pixel.
  if (edge(u * w) || edge(v * h)) *onEdge = true;
  // Clamping comes after the floor, as with clamp-to-edge wrapping: u = 1.2 on 16 texels gives 19
  // and then column 15, and a negative u gives column 0.
  const int x = std::min(w - 1, std::max(0, int(std::floor(u * w))));
  const int y = std::min(h - 1, std::max(0, int(std::floor(v * h))));
  const uint8_t* p = &pixels[size_t(y * w + x) * 4];
  return {{double(p[0]), double(p[1]), double(p[2]), double(p[3])}};
}

// The arguments of one uniform upload. The data is counted in floats, and Draw turns the count
// into bytes, so 32 floats become 128.
struct Block {
  ShaderStage::Code stage;
  int32_t slot;
  uint32_t hash;
  std::vector<float> data;
};

// Holds what the tests share: the quad mesh, the source picture as both bytes and texture, and the
// edge flag that links the lookups to the comparison.
class ProgramLibraryTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    auto plane = BuildPlane(1, 1, graphics_program::QuadLayout());
    quad4_ = gfx().CreateMeshResource(plane.Setup, plane.Data.Data(), plane.Data.Size());
    picture_ = kestrel_test::Pattern(kSize, kSize, 4, 7);
    // Alpha sits at bytes 3, 7, 11 and so on. It is made opaque before the upload, so the texture
    // and the CPU copy agree.
    for (size_t i = 3; i < picture_.size(); i += 4) picture_[i] = 255;
    pictureTexture_ = Texture(picture_.data(), kSize, kSize, PixelFormat::RGBA8, 4);
  }

  // The data must be tightly packed, with bytesPerPixel matching the format (8 for RG32F), because
  // the upload size is computed from it. Nearest filtering and clamped edges are what Fetch
  // models, so a texture made with another filter can't be checked through it.
  Id Texture(const void* data, int w, int h, PixelFormat::Code format, int bytesPerPixel,
             TextureFilterMode::Code filter = TextureFilterMode::Nearest) {
    TextureSetup setup = TextureSetup::FromPixelData2D(w, h, 1, format, TextureSetup());
    setup.Sampler.MinFilter = setup.Sampler.MagFilter = filter;
    setup.Sampler.WrapU = setup.Sampler.WrapV = TextureWrapMode::ClampToEdge;
    const int32_t bytes = w * h * bytesPerPixel;
    setup.ImageData.NumFaces = setup.ImageData.NumMipMaps = 1;
    setup.ImageData.Sizes[0][0] = bytes;
    return gfx().CreateTextureResource(setup, data, bytes);
  }

  // Builds shader, pipeline and target afresh for each call and returns the target's pixels. The
  // position of a texture in the list is its fragment slot, so the order has to follow the
  // program's samplers.
  std::vector<uint8_t> Draw(const ShaderSetup& program, const VertexLayout& layout, bool fullScreenQuad,
                            const std::vector<Id>& textures, const std::vector<Block>& blocks) {
    const Id shader = gfx().CreateShaderResource(program);
    // An ASSERT can't be used in a function that returns a value, so a failed build is recorded
    // with the program's name and the draw still goes ahead.
    EXPECT_TRUE(shader.IsValid()) << program.Locator.Location().AsCStr();
    const Id pipeline = gfx().CreatePipelineResource(PipelineSetup::FromLayoutAndShader(layout, shader));
    const kestrel_test::Target target = MakeTarget(kSize, kSize);
    gfx().BeginPassWithAction(target.pass, PassAction::Clear(Color{0, 0, 0, 0}));
    DrawState ds;
    ds.Pipeline = pipeline;
    ds.Mesh[0] = fullScreenQuad ? Quad() : quad4_;
    for (size_t i = 0; i < textures.size(); ++i) ds.FSTexture[i] = textures[i];
    gfx().ApplyDrawState(ds);
    // The blocks follow the draw state, since they are meant for the shader of the pipeline it has
    // just applied.
    for (const Block& b : blocks) {
      gfx().ApplyUniformBlock(b.stage, b.slot, b.hash, b.data.data(), int32_t(b.data.size() * sizeof(float)));
    }
    gfx().Draw(0, 1);
    gfx().EndPass();
    return Read(target);
  }

  // Every output pixel against `expected` at its centre (bottom-up uv).
  void ExpectPixels(const std::vector<uint8_t>& got, const std::function<Rgba(double, double)>& expected,
                    double tolerance, const char* what) {
    int bad = 0;
    int compared = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        // Cleared for each pixel, because the lookups made by `expected` can only raise it.
        onEdge_ = false;
        const Rgba want = expected((x + 0.5) / kSize, (y + 0.5) / kSize);
        if (onEdge_) continue;
        ++compared;
        // Alpha is not compared, so an expected value may leave it at whatever its formula gives.
        for (int c = 0; c < 3; ++c) {
          const double g = got[size_t(y * kSize + x) * 4 + size_t(c)];
          // The count goes up only on a mismatch, and reporting stops after five, which is enough
          // to fail the test without flooding the log.
          if (std::fabs(g - want.c[c]) > tolerance && ++bad <= 5) {
            ADD_FAILURE() << what << " at " << x << "," << y << " channel " << c << ": " << g << " want "
                          << want.c[c];
          }
        }
      }
    }
    // More than 192 of the 256 pixels must have been compared. Without this, a formula whose
    // lookups keep landing on texel edges would skip its pixels and pass without testing anything.
    EXPECT_GT(compared, kSize * kSize * 3 / 4) << what;
  }

  // Expected-value lambdas look texels up through this, so that a lookup near an edge reaches
  // ExpectPixels by way of onEdge_.
  Rgba At(double u, double v) { return Fetch(picture_, kSize, kSize, u, v, &onEdge_); }

  // Two 4 x 4 identity matrices back to back. A diagonal step is 5 floats, so the ones are at 0,
  // 5, 10, 15 and again at 16, 21, 26, 31.
  static std::vector<float> Identity2() {
    std::vector<float> m(32, 0.0f);
    for (int k = 0; k < 4; ++k) m[size_t(k * 5)] = m[size_t(16 + k * 5)] = 1.0f;
    return m;
  }

  Id quad4_;
  // Raised by At and cleared by ExpectPixels before each pixel.
  bool onEdge_ = false;
  std::vector<uint8_t> picture_;
  Id pictureTexture_;
};

TEST_F(ProgramLibraryTest, EveryDesktopProgramBuilds) {
  for (const ShaderSetup& setup :
       {lib::NormalProgram2(), lib::SimipleLine(), lib::Remap(), lib::PlaneRemap(), lib::PlaneRemapNV12(),
        lib::PlaneRemapYUV(), lib::GaussianProgram(), lib::RadialBlurProgram0(), lib::RadialBlurProgram1(),
        lib::BlurBackgroundProgram()}) {
    EXPECT_TRUE(gfx().CreateShaderResource(setup).IsValid()) << setup.Locator.Location().AsCStr();
  }
}

// The picture and the target have the same size, so every pixel centre falls on the centre of its
// own texel and the copy has to be exact. The flat colour is 0.2, 0.4 and 0.6 times 255, that is
// 51, 102 and 153, with one step allowed for rounding.
TEST_F(ProgramLibraryTest, NormalProgram2AndALineDrawTheirInputs) {
  ExpectPixels(Draw(lib::NormalProgram2(), graphics_program::QuadLayout(), false, {pictureTexture_},
                    {{ShaderStage::VS, 0, graphics_program::kVSParam128.hash, Identity2()}}),
               [&](double u, double v) { return At(u, v); }, 0, "NormalProgram2");
  const std::vector<float> color = {0.2f, 0.4f, 0.6f, 1.0f};
  ExpectPixels(Draw(lib::SimipleLine(), graphics_program::QuadLayout(), false, {},
                    {{ShaderStage::FS, 0, lib::kColorParams.hash, color}}),
               [](double, double) { return Rgba{{51, 102, 153, 255}}; }, 1, "SimipleLine");
}

// The warp and the hand-made bilinear blend, with a vertical margin.
TEST_F(ProgramLibraryTest, RemapWarpsAndBlendsItsFourFetches) {
  const float m = 0.1f;
  const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<float> params = {float(kSize), float(kSize), m, 0.0f};
  // Both shifts vanish at the borders and along the middle lines, where x or y is -1, 0 or 1. The
  // horizontal one peaks at x = 0.5 (u = 0.75) with about 0.033, roughly half a texel of this
  // picture.
  const auto warp = [](float u, float v) {
    const float x = 2 * u - 1, y = 2 * v - 1;
    return std::pair<float, float>(u + 0.5f * 0.06597166f * std::sin(3.1415927f * x),
                                   v + 0.5f * y * (y + 1) * (y - 1) * (0.07823719f * x * x + 0.05808549f));
  };
  const auto expected = [&](double du, double dv) {
    const float u = float(du), v = float(dv), t = 1.0f / kSize;
    const auto p = warp(u, v);
    const auto w10 = warp(u + t, v), w01 = warp(u, v + t), w11 = warp(u + t, v + t);
    float c[2] = {p.first * kSize, p.second * kSize}, w[2], q[2];
    // Finds, for each axis, the lower of the two texel centres around the warped point and the
    // weight of the upper one. At 5.3 the fraction is below a half, so the centre is 4.5 and the
    // weight 0.8; at 5.7 the centre is 5.5 and the weight 0.2.
    for (int a = 0; a < 2; ++a) {
      const float f = c[a] - std::floor(c[a]);
      float i = c[a] - f;
      if (f < 0.5f) {
        i -= 1;
        w[a] = 0.5f + f;
      } else {
        w[a] = f - 0.5f;
      }
      q[a] = (i + 0.5f) * t;
    }
    // The margin is applied after the warp and squeezes y from 0..1 into 0.1..0.9, so the points
    // fetched are in general no longer texel centres vertically.
    const auto fetch = [&](float x, float y) { return At(x, (1 - 2 * m) * y + m); };
    const Rgba p00 = fetch(q[0], q[1]);
    // The other three fetches are offset by the difference between warped neighbours, not by
    // exactly one texel, so they follow the local stretch of the warp.
    const Rgba p10 = fetch(q[0] + w10.first - p.first, q[1] + w10.second - p.second);
    const Rgba p01 = fetch(q[0] + w01.first - p.first, q[1] + w01.second - p.second);
    const Rgba p11 = fetch(q[0] + w11.first - p.first, q[1] + w11.second - p.second);
    Rgba out;
    for (int k = 0; k < 4; ++k) {
      const double bottom = p00.c[k] + (p10.c[k] - p00.c[k]) * w[0];
      const double top = p01.c[k] + (p11.c[k] - p01.c[k]) * w[0];
      out.c[k] = bottom + (top - bottom) * w[1];
    }
    return out;
  };
  ExpectPixels(Draw(lib::Remap(), lib::Position3Layout(), true, {pictureTexture_},
                    {{ShaderStage::VS, 0, graphics_program::kVSParam64.hash, identity},
                     {ShaderStage::FS, 0, lib::kRemapParams.hash, params}}),
               expected, 2, "Remap");
}

// Off, the picture is drawn as it is; on, through a map that mirrors it
// left to right (values in pixels of a 32-wide picture: the divisor).
TEST_F(ProgramLibraryTest, PlaneRemapSamplesThroughItsMapOnlyWhenOn) {
  const int k = 8;
  std::vector<float> map(size_t(k * k * 2));
  for (int j = 0; j < k; ++j) {
    for (int i = 0; i < k; ++i) {
      const float x = (i + 0.5f) / k;
      const float y = (j + 0.5f) / k;
      // The first texel has x = 0.0625 and stores 0.9375 * 32 = 30; dividing by 32 gives back the
      // mirrored coordinate.
      map[size_t(j * k + i) * 2] = (1.0f - x) * 32.0f;
      map[size_t(j * k + i) * 2 + 1] = y * 32.0f;
    }
  }
  const Id mapTexture = Texture(map.data(), k, k, PixelFormat::RG32F, 8);
  // Two identity matrices in floats 0 to 31, then eight more, of which 34 and 35 are the box in
  // texels and 36 and 37 the picture size.
  std::vector<float> format(40, 0.0f);
  for (int a = 0; a < 4; ++a) format[size_t(a * 5)] = format[size_t(16 + a * 5)] = 1.0f;
  format[34] = format[35] = 1.0f;  // box of one texel: a single fetch
  format[36] = format[37] = float(kSize);
  for (const float on : {0.0f, 1.0f}) {
    const std::vector<float> params = {float(k), float(k), 32.0f, 32.0f, on, 0, 0, 0};
    const auto expected = [&](double u, double v) {
      if (on <= 0) return At(u, v);
      // The map is linear in its texel centres, so the hand-made bilinear
      // blend gives the linear function at the looked-up point.
      const double at_x = u * (k - 1.0) / k + 0.5 / k;
      const double at_y = 1.0 - (v * (k - 1.0) / k + 0.5 / k);
      // The map is read at a flipped y and the y it yields is flipped again, so the two cancel and
      // only the left-right mirroring shows.
      return At(1.0 - at_x, 1.0 - at_y);
    };
    ExpectPixels(Draw(lib::PlaneRemap(), graphics_program::QuadLayout(), false,
                      {mapTexture, pictureTexture_, pictureTexture_},
                      {{ShaderStage::VS, 0, graphics_program::kVSParam128.hash, Identity2()},
                       {ShaderStage::FS, 0, graphics_program::kTexFormatParam.hash, format},
                       {ShaderStage::FS, 1, lib::kPlaneRemapParams.hash, params}}),
                 expected, 0, on > 0 ? "PlaneRemap on" : "PlaneRemap off");
  }
}

TEST_F(ProgramLibraryTest, GaussianIsANineTapPassAlongItsDirection) {
  const double weights[5] = {0.382928, 0.241732, 0.060598, 0.005977, 0.000229};
  // The centre weight counts once and the others twice, for both sides. A sum of one means that an
  // evenly coloured area keeps its brightness.
  EXPECT_NEAR(weights[0] + 2 * (weights[1] + weights[2] + weights[3] + weights[4]), 1.0, 1e-6);
  for (const auto& direction : {std::pair<float, float>(1, 0), std::pair<float, float>(0, 1)}) {
    const float texel = 1.0f / kSize;
    const std::vector<float> params = {direction.first, direction.second, texel, texel, 1.0f, 0, 0, 0};
    const auto expected = [&](double u, double v) {
      Rgba out{{0, 0, 0, 255}};
      for (int t = -4; t <= 4; ++t) {
        // Taps are whole texels apart, so they stay on texel centres. In column 0 of the
        // horizontal pass the four taps to the left are all clamped to column 0.
        const Rgba c = At(u + t * texel * direction.first, v + t * texel * direction.second);
        for (int ch = 0; ch < 3; ++ch) out.c[ch] += weights[std::abs(t)] * c.c[ch];
      }
      return out;
    };
    ExpectPixels(Draw(lib::GaussianProgram(), graphics_program::QuadLayout(), false, {pictureTexture_},
                      {{ShaderStage::VS, 0, lib::kGaussianParams.hash, params}}),
                 expected, 1, "Gaussian");
  }
}

TEST_F(ProgramLibraryTest, RadialBlursAverageAlongTheRayAndTheCircle) {
  const float texel = 1.0f / kSize;
  struct Case {
    const char* name;
    ShaderSetup program;
    float amount;
    bool spin;
  };
  const Case cases[] = {{"zoom", lib::RadialBlurProgram0(), 3, false},
                        {"zoom, amount 0", lib::RadialBlurProgram0(), 0, false},
                        {"spin", lib::RadialBlurProgram1(), 5, true}};
  for (const Case& c : cases) {
    const float cx = 0.3f, cy = 0.6f, size = 2.0f;
    const std::vector<float> params = {cx, cy, texel, texel, size, c.amount, 0, 0};
    const auto expected = [&](double u, double v) {
      const double dx = (u - cx) / texel, dy = (v - cy) / texel;
      double len = std::hypot(dx, dy);
      // An amount of 3 means four samples, the first at the pixel itself, so an amount of 0 has to
      // reproduce the picture.
      double n = c.amount + 1.0;
      // At the blur's centre the ray has no direction; a length of 1 keeps the divisions below
      // defined, and a single sample is taken.
      if (len == 0) len = n = 1;
      Rgba sum{{0, 0, 0, 0}};
      double counted = 0;
      for (double i = 0; i < n; i += 1) {
        double px, py;
        if (c.spin) {
          // Each step turns by 0.01 * 2 = 0.02 radians, so the six samples span 0.1 radians, an
          // arc of one texel at a radius of ten.
          const double a = std::atan2(dy, dx) + 0.01 * i * size;
          px = cx + len * std::cos(a) * texel;
          py = cy + len * std::sin(a) * texel;
        } else {
          // Each step moves two texels away from the centre, so with an amount of 3 the last
          // sample lies six texels further out.
          px = u + i * dx / len * texel * size;
          py = v + i * dy / len * texel * size;
        }
        const bool outside = px < 0 || px > 1 || py < 0 || py > 1;
        // The two programs treat samples beyond the picture differently: the spin drops them and
        // averages the rest, while the zoom puts the pixel's own colour in their place and still
        // divides by n. The spin's first sample is the pixel itself, so its count is never zero.
        if (outside && c.spin) continue;
        const Rgba f = outside ? At(u, v) : At(px, py);
        for (int ch = 0; ch < 4; ++ch) sum.c[ch] += f.c[ch];
        counted += 1;
      }
      for (double& ch : sum.c) ch /= c.spin ? counted : n;
      return sum;
    };
    ExpectPixels(Draw(c.program, graphics_program::QuadLayout(), false, {pictureTexture_},
                      {{ShaderStage::FS, 0, lib::kRadialBlurParams.hash, params}}),
                 expected, 2, c.name);
  }
}

// The one-fetch programs draw the box-sampling programs' picture to the bit
// while the box is one texel, unscaled and enlarged, for every source
// format; a box of 1.2 texels takes the loop and draws another picture.
TEST_F(ProgramLibraryTest, SingleFetchProgramsDrawTheBoxProgramsPictureAtOneTexel) {
  namespace gp = graphics_program;
  const std::vector<uint8_t> luma = kestrel_test::Pattern(kSize, kSize, 1, 3);
  const std::vector<uint8_t> u = kestrel_test::Pattern(kSize / 2, kSize / 2, 1, 4);
  const std::vector<uint8_t> v = kestrel_test::Pattern(kSize / 2, kSize / 2, 1, 5);
  std::vector<uint8_t> uv;
  // Interleaves the same U and V samples that the three-plane case uses, so both layouts carry one
  // picture.
  for (size_t i = 0; i < u.size(); ++i) uv.insert(uv.end(), {u[i], v[i]});
  const Id y = Texture(luma.data(), kSize, kSize, PixelFormat::R8, 1);
  const Id cu = Texture(u.data(), kSize / 2, kSize / 2, PixelFormat::R8, 1);
  const Id cv = Texture(v.data(), kSize / 2, kSize / 2, PixelFormat::R8, 1);
  const Id cuv = Texture(uv.data(), kSize / 2, kSize / 2, PixelFormat::RG8, 2);
  const struct {
    const char* name;
    ShaderSetup box, single;
    std::vector<Id> textures;
  } programs[] = {
      {"rgb", gp::NormalProgram(), gp::NormalProgram(gp::Sampling::SingleTexel), {pictureTexture_}},
      {"nv12", gp::NormalProgramNV12(), gp::NormalProgramNV12(gp::Sampling::SingleTexel), {y, cuv}},
      {"yuv", gp::NormalProgramYUV(), gp::NormalProgramYUV(gp::Sampling::SingleTexel), {y, cu, cv}},
  };
  // The texture coordinates the draw covers: all of the source, or its
  // lower left quarter enlarged twice.
  for (const float zoom : {1.0f, 0.5f}) {
    std::vector<float> texFormat(40, 0.0f);
    for (int k = 0; k < 4; ++k) texFormat[size_t(k * 5)] = zoom;
    // The loop above also scaled the matrix's last element; it has to be 1 again, or the zoom
    // would not be a plain scale of the coordinates.
    texFormat[15] = 1.0f;
    for (int k = 0; k < 4; ++k) texFormat[size_t(16 + k * 5)] = 1.0f;
    texFormat[36] = texFormat[37] = kSize;
    std::vector<float> position(16, 0.0f);
    for (int k = 0; k < 4; ++k) position[size_t(k * 5)] = 1.0f;
    const std::vector<float> depth(4, 0.0f);
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(p.name) + (zoom == 1.0f ? " unscaled" : " enlarged"));
      // Writes the box size into the shared texFormat before every draw, so no call depends on the
      // one before it.
      const auto draw = [&](const ShaderSetup& program, float box) {
        texFormat[34] = texFormat[35] = box;
        return Draw(program, gp::QuadLayout(), false, p.textures,
                    {{ShaderStage::VS, 0, gp::kVSParam64.hash, position},
                     {ShaderStage::FS, 0, gp::kTexFormatParam.hash, texFormat},
                     {ShaderStage::FS, 1, gp::kFSParam.hash, depth}});
      };
      const std::vector<uint8_t> boxed = draw(p.box, 1.0f);
      EXPECT_EQ(draw(p.single, 1.0f), boxed);
      // Shows that the box size really reaches the program; if it were ignored, the equality above
      // would prove little.
      EXPECT_NE(draw(p.box, 1.2f), boxed);
    }
  }
}


// An unscaled draw of three-plane YUV through linearly filtered chroma
// planes: each pixel shows the chroma sample it owns. A 4:2:0 picture's
// 2x2 blocks take their chroma texel, a 4:2:2 picture's pairs too but each
// row its own, and every pixel of a 4:4:4 picture its own sample.
TEST_F(ProgramLibraryTest, ThreePlaneChromaKeepsThePlanesResolution) {
  namespace gp = graphics_program;
  const std::vector<uint8_t> luma = kestrel_test::Pattern(kSize, kSize, 1, 3);
  const Id y = Texture(luma.data(), kSize, kSize, PixelFormat::R8, 1);
  std::vector<float> texFormat(40, 0.0f);
  for (int k = 0; k < 4; ++k) texFormat[size_t(k * 5)] = texFormat[size_t(16 + k * 5)] = 1.0f;
  texFormat[34] = texFormat[35] = 1.0f;
  texFormat[36] = texFormat[37] = kSize;
  std::vector<float> position(16, 0.0f);
  for (int k = 0; k < 4; ++k) position[size_t(k * 5)] = 1.0f;
  const std::vector<float> depth(4, 0.0f);
  const struct {
    const char* name;
    // Right shifts from picture size to chroma size: 4:2:2 has 16 >> 1 = 8 columns and 16 >> 0 =
    // 16 rows.
    int shiftX, shiftY;
  } layouts[] = {{"4:2:0", 1, 1}, {"4:2:2", 1, 0}, {"4:4:4", 0, 0}};
  for (const auto& layout : layouts) {
    const int cw = kSize >> layout.shiftX, ch = kSize >> layout.shiftY;
    const std::vector<uint8_t> u = kestrel_test::Pattern(cw, ch, 1, 4);
    const std::vector<uint8_t> v = kestrel_test::Pattern(cw, ch, 1, 5);
    // Linear filtering makes the position of the fetch visible. In 4:2:0, pixel 1 has its centre
    // at 0.75 of chroma texel 0, so a fetch right there would mix in a quarter of texel 1; only a
    // fetch at the texel's centre returns the sample unmixed.
    const Id cu = Texture(u.data(), cw, ch, PixelFormat::R8, 1, TextureFilterMode::Linear);
    const Id cv = Texture(v.data(), cw, ch, PixelFormat::R8, 1, TextureFilterMode::Linear);
    for (const gp::Sampling sampling : {gp::Sampling::Box, gp::Sampling::SingleTexel}) {
      SCOPED_TRACE(std::string(layout.name) + (sampling == gp::Sampling::Box ? " box" : " single fetch"));
      const std::vector<uint8_t> got = Draw(gp::NormalProgramYUV(sampling), gp::QuadLayout(), false, {y, cu, cv},
                                            {{ShaderStage::VS, 0, gp::kVSParam64.hash, position},
                                             {ShaderStage::FS, 0, gp::kTexFormatParam.hash, texFormat},
                                             {ShaderStage::FS, 1, gp::kFSParam.hash, depth}});
      int bad = 0;
      for (int py = 0; py < kSize; ++py) {
        for (int px = 0; px < kSize; ++px) {
          const size_t at = size_t(py * kSize + px) * 4;
          // Pixel 5,3 owns chroma sample 1 * 8 + 2 = 10 in 4:2:0, 3 * 8 + 2 = 26 in 4:2:2 and 3 *
          // 16 + 5 = 53 in 4:4:4.
          const size_t c = size_t((py >> layout.shiftY) * cw + (px >> layout.shiftX));
          // With identity matrices in the uniforms, the output channels are expected to be the raw
          // Y, U and V samples, without conversion to RGB.
          const int want[3] = {luma[size_t(py * kSize + px)], u[c], v[c]};
          for (int k = 0; k < 3; ++k) {
            if (std::abs(int(got[at + size_t(k)]) - want[k]) > 1 && ++bad <= 4)
              ADD_FAILURE() << "pixel " << px << "," << py << " channel " << k << ": " << int(got[at + size_t(k)])
                            << " want " << want[k];
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace olmrender
