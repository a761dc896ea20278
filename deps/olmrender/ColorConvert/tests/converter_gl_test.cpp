// The converters on Mesa's GL through the engine: known planes in, RGB out,
// compared with the BT.601 / BT.709 formulas evaluated per pixel here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/OpenGLOESToRgbConverterFactory.h"
#include "ColorConvert/OpenGLTextureRectNV12ToRgbConverterFactory.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"
#include "Gfx/private/gl/gl.h"
#include "gl_fixture.h"

namespace olmrender {
namespace {

using Kestrel::Id;
using Kestrel::PixelFormat;

// The colour standards as their coefficients: R = Y + rv V,
// G = Y - gu U - gv V, B = Y + bu U.
struct Standard {
  const char* name;
  double rv, gu, gv, bu;
};
constexpr Standard kBT601{"BT601", 1.402, 0.344, 0.714, 1.772};
constexpr Standard kBT709{"BT709", 1.5748, 0.1873, 0.4681, 1.8556};
constexpr double kLumaScale = 1.1643835, kLumaBlack = 0.0627451, kChromaScale = 1.1383928;

struct Rgb {
  double r, g, b;
};

// Samples normalised to 0..1; the chroma offset already subtracted.
Rgb Formula(const Standard& s, bool fullRange, double y, double u, double v) {
  if (!fullRange) {
    y = kLumaScale * (y - kLumaBlack);
    u *= kChromaScale;
    v *= kChromaScale;
  }
  return {y + s.rv * v, y - s.gu * u - s.gv * v, y + s.bu * u};
}

// The same formulas as the column-major matrix the converters apply to
// (Y, U - o, V - o, 1).
glm::mat4 Matrix(const Standard& s, bool fullRange) {
  const float ys = fullRange ? 1.0f : float(kLumaScale), cs = fullRange ? 1.0f : float(kChromaScale);
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(ys, ys, ys, 0.0f);
  m[1] = glm::vec4(0.0f, float(-s.gu) * cs, float(s.bu) * cs, 0.0f);
  m[2] = glm::vec4(float(s.rv) * cs, float(-s.gv) * cs, 0.0f, 0.0f);
  const float lift = fullRange ? 0.0f : float(-kLumaScale * kLumaBlack);
  m[3] = glm::vec4(lift, lift, lift, 1.0f);
  return m;
}

// One picture: luma w x h, chroma (w / 2) x (h / 2), 8-bit.
struct Picture {
  int width, height;
  std::vector<uint8_t> y, u, v;
  std::vector<uint8_t> Interleaved() const {
    std::vector<uint8_t> uv(u.size() * 2);
    for (size_t i = 0; i < u.size(); ++i) {
      uv[2 * i] = u[i];
      uv[2 * i + 1] = v[i];
    }
    return uv;
  }
  // Sample (x, y) of the picture through the formulas.
  Rgb Expected(const Standard& s, bool fullRange, int x, int row, double chromaOffset = 0.50196) const {
    const size_t c = size_t(row / 2) * size_t(width / 2) + size_t(x / 2);
    return Formula(s, fullRange, y[size_t(row * width + x)] / 255.0, u[c] / 255.0 - chromaOffset,
                   v[c] / 255.0 - chromaOffset);
  }
};

Picture MakePicture(int width, int height, unsigned seed) {
  Picture p{width, height, {}, {}, {}};
  const std::vector<uint8_t> luma = kestrel_test::Pattern(width, height, 1, seed);
  const std::vector<uint8_t> chroma = kestrel_test::Pattern(width / 2, height / 2, 2, seed + 1);
  for (uint8_t b : luma) p.y.push_back(uint8_t(16 + b * 219 / 255));
  for (size_t i = 0; i < chroma.size(); i += 2) {
    p.u.push_back(uint8_t(16 + chroma[i] * 224 / 255));
    p.v.push_back(uint8_t(16 + chroma[i + 1] * 224 / 255));
  }
  return p;
}

// A rectangle texture made with GL, as a loader would make it, lent to the
// engine; deleted here.
class NativeRectTexture {
 public:
  NativeRectTexture(Kestrel::Gfx& gfx, int w, int h, bool twoChannels, const std::vector<uint8_t>& data) {
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_RECTANGLE, name_);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, twoChannels ? GL_RG8 : GL_R8, w, h, 0, twoChannels ? GL_RG : GL_RED,
                 GL_UNSIGNED_BYTE, data.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    gfx.ResetStateCache();
    id_ = gfx.CreateTextureResource(Kestrel::TextureSetup::FromNativeTexture(
        w, h, 1, Kestrel::TextureType::TextureRectangle, twoChannels ? PixelFormat::RG8 : PixelFormat::R8,
        Kestrel::Usage::Immutable, name_));
  }
  ~NativeRectTexture() { glDeleteTextures(1, &name_); }
  NativeRectTexture(const NativeRectTexture&) = delete;
  NativeRectTexture& operator=(const NativeRectTexture&) = delete;
  Id id() const { return id_; }

 private:
  GLuint name_ = 0;
  Id id_;
};

class ConverterGLTest : public kestrel_test::GfxTest {
 protected:
  Id Plane(int w, int h, PixelFormat::Code format, const std::vector<uint8_t>& data) {
    Kestrel::TextureSetup setup = Kestrel::TextureSetup::FromPixelData2D(w, h, 1, format, Kestrel::TextureSetup());
    setup.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
    setup.Sampler.WrapV = Kestrel::TextureWrapMode::ClampToEdge;
    setup.ImageData.Sizes[0][0] = int32_t(data.size());
    return gfx().CreateTextureResource(setup, data.data(), int32_t(data.size()));
  }

  std::vector<Id> Planes(const Picture& p, bool twoPlane) {
    const int cw = p.width / 2, ch = p.height / 2;
    if (twoPlane) return {Plane(p.width, p.height, PixelFormat::R8, p.y), Plane(cw, ch, PixelFormat::RG8, p.Interleaved())};
    return {Plane(p.width, p.height, PixelFormat::R8, p.y), Plane(cw, ch, PixelFormat::R8, p.u),
            Plane(cw, ch, PixelFormat::R8, p.v)};
  }

  std::shared_ptr<ColorConverter> Make(ColorConverterFactory&& factory) {
    std::shared_ptr<ColorConverter> c = factory.Create();
    c->Init(env->appContext);
    return c;
  }

  void Run(ColorConverter& converter, const kestrel_test::Target& target) {
    gfx().BeginPassWithAction(target.pass, Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
    gfx().ApplyViewPort(0, 0, target.width, target.height);
    converter.Convert();
    gfx().EndPass();
  }

  // RGBA as floats, bottom row first, from a float render target.
  std::vector<float> ReadFloats(const kestrel_test::Target& target) {
    std::vector<float> out(size_t(target.width * target.height * 4));
    const Kestrel::ResourceNativeInfo info = gfx().QueryResourceNativeInfo(target.pass);
    Kestrel::_priv::glBindFramebuffer(GL_FRAMEBUFFER, info.Framebuffer);
    glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_FLOAT, out.data());
    Kestrel::_priv::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gfx().ResetStateCache();
    return out;
  }

  // Largest distance, in 8-bit steps, between the target's pixels and the
  // picture through the formulas (clamped, as an 8-bit target stores them).
  int WorstDiff(const kestrel_test::Target& target, const Picture& p, const Standard& s, bool fullRange,
                int* worstAlpha) {
    const std::vector<uint8_t> px = Read(target);
    int worst = 0;
    *worstAlpha = 0;
    for (int row = 0; row < p.height; ++row)
      for (int x = 0; x < p.width; ++x) {
        const Rgb e = p.Expected(s, fullRange, x, row);
        const uint8_t* got = &px[size_t((row * p.width + x) * 4)];
        const double want[3] = {e.r, e.g, e.b};
        for (int k = 0; k < 3; ++k)
          worst = std::max(worst, int(std::lround(std::fabs(got[k] - std::clamp(want[k], 0.0, 1.0) * 255.0))));
        *worstAlpha = std::max(*worstAlpha, 255 - got[3]);
      }
    return worst;
  }
};

struct YuvCase {
  const char* name;
  bool twoPlane;
  const Standard* standard;
  bool fullRange;
};
void PrintTo(const YuvCase& c, std::ostream* os) { *os << c.name; }

class YuvToRgbGLTest : public ConverterGLTest, public ::testing::WithParamInterface<YuvCase> {};

TEST_P(YuvToRgbGLTest, MatchesTheFormulasPerPixel) {
  const YuvCase& c = GetParam();
  const Picture picture = MakePicture(8, 6, 7);
  std::shared_ptr<ColorConverter> converter =
      Make(YuvToRgbConverterFactory(0, c.twoPlane, Matrix(*c.standard, c.fullRange), 0.50196f));
  converter->SetInputTextures(Planes(picture, c.twoPlane), picture.width, picture.height);
  const kestrel_test::Target target = MakeTarget(picture.width, picture.height);
  Run(*converter, target);
  int worstAlpha = 0;
  EXPECT_LE(WorstDiff(target, picture, *c.standard, c.fullRange, &worstAlpha), 1);
  EXPECT_EQ(worstAlpha, 0) << "alpha comes out 1";
}

INSTANTIATE_TEST_SUITE_P(StandardsAndRanges, YuvToRgbGLTest,
                         ::testing::Values(YuvCase{"NV12_BT601_Video", true, &kBT601, false},
                                           YuvCase{"NV12_BT601_Full", true, &kBT601, true},
                                           YuvCase{"NV12_BT709_Video", true, &kBT709, false},
                                           YuvCase{"NV12_BT709_Full", true, &kBT709, true},
                                           YuvCase{"YUV420P_BT601_Video", false, &kBT601, false},
                                           YuvCase{"YUV420P_BT601_Full", false, &kBT601, true},
                                           YuvCase{"YUV420P_BT709_Video", false, &kBT709, false},
                                           YuvCase{"YUV420P_BT709_Full", false, &kBT709, true}),
                         [](const ::testing::TestParamInfo<YuvCase>& info) { return std::string(info.param.name); });

// The chroma offset comes from the factory: a different one moves the colours.
TEST_F(ConverterGLTest, YuvConverterSubtractsTheFactoryChromaOffset) {
  const Picture picture = MakePicture(4, 2, 3);
  for (bool twoPlane : {true, false}) {
    std::shared_ptr<ColorConverter> converter = Make(YuvToRgbConverterFactory(0, twoPlane, Matrix(kBT709, true), 0.25f));
    converter->SetInputTextures(Planes(picture, twoPlane), picture.width, picture.height);
    const kestrel_test::Target target = MakeTarget(picture.width, picture.height, PixelFormat::RGBA32F);
    Run(*converter, target);
    const std::vector<float> px = ReadFloats(target);
    double worst = 0;
    for (int row = 0; row < picture.height; ++row)
      for (int x = 0; x < picture.width; ++x) {
        const Rgb e = picture.Expected(kBT709, true, x, row, 0.25);
        const float* got = &px[size_t((row * picture.width + x) * 4)];
        // The three-plane program clamps; the two-plane one does not.
        const auto ref = [&](double v) { return twoPlane ? v : std::clamp(v, 0.0, 1.0); };
        worst = std::max({worst, std::fabs(got[0] - ref(e.r)), std::fabs(got[1] - ref(e.g)), std::fabs(got[2] - ref(e.b))});
      }
    EXPECT_LT(worst, 1e-3) << (twoPlane ? "two-plane" : "three-plane");
  }
}

// In a float target the NV12 program's result shows unclamped; the planar
// and rectangle programs clamp red, green and blue to [0, 1].
struct ClampCase {
  const char* name;
  int kind;  // 0 NV12 2-D, 1 three planes 2-D, 2 NV12 rectangle
  bool clamps;
};
void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class ConverterClampGLTest : public ConverterGLTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(ConverterClampGLTest, VideoRangeExtremesInAFloatTarget) {
  const ClampCase& c = GetParam();
  // Luma 0 (below video black) and 255 (above video white), neutral chroma.
  const Picture picture{2, 2, {0, 255, 0, 255}, {128}, {128}};
  const glm::mat4 m = Matrix(kBT601, false);
  std::shared_ptr<ColorConverter> converter;
  std::unique_ptr<NativeRectTexture> rectY, rectUV;
  if (c.kind == 2) {
    converter = Make(OpenGLTextureRectNV12ToRgbConverterFactory(m, 0.50196f));
    rectY = std::make_unique<NativeRectTexture>(gfx(), 2, 2, false, picture.y);
    rectUV = std::make_unique<NativeRectTexture>(gfx(), 1, 1, true, picture.Interleaved());
    converter->SetInputTextures({rectY->id(), rectUV->id()}, 2, 2);
  } else {
    converter = Make(YuvToRgbConverterFactory(0, c.kind == 0, m, 0.50196f));
    converter->SetInputTextures(Planes(picture, c.kind == 0), 2, 2);
  }
  const kestrel_test::Target target = MakeTarget(2, 2, PixelFormat::RGBA32F);
  Run(*converter, target);
  const std::vector<float> px = ReadFloats(target);
  const double dark = kLumaScale * (0.0 - kLumaBlack), bright = kLumaScale * (1.0 - kLumaBlack);
  ASSERT_LT(dark, 0.0);
  ASSERT_GT(bright, 1.0);
  for (int i = 0; i < 4; ++i) {
    const double raw = (i % 2 == 0) ? dark : bright;
    const double want = c.clamps ? std::clamp(raw, 0.0, 1.0) : raw;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[size_t(i * 4 + k)], want, 2e-3) << "pixel " << i << " channel " << k;
    EXPECT_NEAR(px[size_t(i * 4 + 3)], 1.0, 1e-6) << "alpha of pixel " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, ConverterClampGLTest,
                         ::testing::Values(ClampCase{"NV12Unclamped", 0, false}, ClampCase{"YUV420PClamped", 1, true},
                                           ClampCase{"RectangleNV12Clamped", 2, true}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

// Rectangle textures are addressed in pixels: every size change rewrites the
// quad's coordinates once, and the chroma plane is read at half of them.
TEST_F(ConverterGLTest, RectangleConverterFollowsThePictureSize) {
  // The factory's offset (0 here) is ignored: the program subtracts 0.50196.
  std::shared_ptr<ColorConverter> converter = Make(OpenGLTextureRectNV12ToRgbConverterFactory(Matrix(kBT709, false), 0.0f));
  struct Step {
    int width, height;
    int rewrites;
  };
  // Camera sizes too, where a coordinate error of a fraction of a pixel
  // would pick the neighbouring chroma sample.
  const Step steps[] = {{8, 4, 1},       {8, 4, 0},       {16, 10, 1},     {16, 10, 0}, {8, 4, 1},
                        {1920, 1080, 1}, {3840, 2160, 1}, {3840, 2160, 0}, {1, 1, 1}};
  unsigned seed = 11;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.width << "x" << step.height);
    const Picture picture = step.width > 1 ? MakePicture(step.width, step.height, seed++)
                                           : Picture{1, 1, {200}, {60}, {190}};
    const int cw = std::max(1, step.width / 2), ch = std::max(1, step.height / 2);
    NativeRectTexture y(gfx(), step.width, step.height, false, picture.y);
    NativeRectTexture uv(gfx(), cw, ch, true, picture.Interleaved());
    const int before = gfx().FrameInfo().NumUpdateVertices;
    converter->SetInputTextures({y.id(), uv.id()}, step.width, step.height);
    EXPECT_EQ(gfx().FrameInfo().NumUpdateVertices - before, step.rewrites);
    const kestrel_test::Target target = MakeTarget(step.width, step.height);
    Run(*converter, target);
    int worstAlpha = 0;
    EXPECT_LE(WorstDiff(target, picture, kBT709, false, &worstAlpha), 1);
    EXPECT_EQ(worstAlpha, 0);
  }
}

// Converters of one kind share the compiled program, and each owns its quad
// and pipeline: releasing one (as the converter pool does with a converter
// a frame did not reuse) gives back its own resources and leaves the other
// drawing.
TEST_F(ConverterGLTest, ReleasingOneConverterLeavesAnotherOfItsKindWorking) {
  const Picture picture = MakePicture(4, 4, 5);
  const std::vector<Id> planes = Planes(picture, true);
  const auto freeSlots = [this] {
    return std::vector<int>{gfx().QueryFreeSlots(Kestrel::GfxResourceType::Mesh),
                            gfx().QueryFreeSlots(Kestrel::GfxResourceType::Pipeline),
                            gfx().QueryFreeSlots(Kestrel::GfxResourceType::Shader)};
  };
  const std::vector<int> initially = freeSlots();
  std::shared_ptr<ColorConverter> first = Make(YuvToRgbConverterFactory(0, true, Matrix(kBT601, true), 0.50196f));
  const std::vector<int> withOne = freeSlots();
  EXPECT_EQ(withOne, (std::vector<int>{initially[0] - 1, initially[1] - 1, initially[2] - 1}));
  std::shared_ptr<ColorConverter> second = Make(YuvToRgbConverterFactory(0, true, Matrix(kBT601, true), 0.50196f));
  EXPECT_EQ(freeSlots(), (std::vector<int>{initially[0] - 2, initially[1] - 2, initially[2] - 1}));
  first.reset();
  gfx().GarbageCollect();  // the engine frees destroyed resources here
  EXPECT_EQ(freeSlots(), withOne);

  second->SetInputTextures(planes, picture.width, picture.height);
  const kestrel_test::Target target = MakeTarget(picture.width, picture.height);
  Run(*second, target);
  int worstAlpha = 0;
  EXPECT_LE(WorstDiff(target, picture, kBT601, true, &worstAlpha), 1);
  EXPECT_EQ(worstAlpha, 0);
  second.reset();
  gfx().GarbageCollect();
  EXPECT_EQ(freeSlots(), (std::vector<int>{initially[0], initially[1], initially[2] - 1}));
}

// The external-image program is GLSL ES 3.00 only; this desktop context
// compiles none of it. The converter must still build, draw nothing and be
// released without harm.
TEST_F(ConverterGLTest, ExternalImageConverterOnADesktopContextDrawsNothing) {
  kestrel_test::LogCapture log;
  std::shared_ptr<ColorConverter> converter = Make(OpenGLOESToRgbConverterFactory(Matrix(kBT601, true), 0.50196f));
  const Picture picture = MakePicture(2, 2, 9);
  converter->SetInputTextures({Plane(2, 2, PixelFormat::R8, picture.y)}, 2, 2);
  const kestrel_test::Target target = MakeTarget(2, 2);
  Run(*converter, target);
  for (uint8_t b : Read(target)) EXPECT_EQ(b, 0);
  converter.reset();
  EXPECT_NE(log.Text().find("Compile Vertex shader failed"), std::string::npos) << log.Text();
}

}  // namespace
}  // namespace olmrender
