// Texture frames on Mesa's GL: plane lifetime, the external-image converter
// behind the GPU limits, and planes made as a loader makes them drawn to RGB
// through the frame's own converter.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdlib>
#include <memory>
#include <vector>

#include "Base/ColorFormat.h"
#include "ColorConvert/ColorConverter.h"
#include "ColorConvert/ColorConverterFactory.h"
#include "ColorConvert/OpenGLOESToRgbConverterFactory.h"
#include "Gfx/private/gl/gl.h"
#include "Gfx/tests/gl_fixture.h"
#include "Media/TextureFrame.h"
#include "Util/GPULimits.h"
#include "editor2/MediaSample.h"

// Runs texture frames against a live GL context. The fixture uploads planes of one flat colour and
// hands their names to STex planes, and the lifetime tests then ask GL whether a name still exists
// once its holder has gone. The draw cases take such planes the whole way: frame, factory,
// converter, render target, then pixels read back. A texture made here is deleted either by an
// owning plane or by the test itself.
extern "C" GLboolean APIENTRY glIsTexture(GLuint texture);

namespace olmrender {
namespace {

using Kestrel::PixelFormat;

// Describes one plane both to GL, for the upload, and to the engine, which later wraps the same
// texture. bytesPerPixel covers all channels together, so kRG16 has 4.
struct PlaneFormat {
  GLint internal;
  GLenum format;
  GLenum type;
  PixelFormat::Code engine;
  int bytesPerPixel;
};
constexpr PlaneFormat kR8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, PixelFormat::R8, 1};
constexpr PlaneFormat kRG8{GL_RG8, GL_RG, GL_UNSIGNED_BYTE, PixelFormat::RG8, 2};
constexpr PlaneFormat kR16{GL_R16, GL_RED, GL_UNSIGNED_SHORT, PixelFormat::R16, 2};
constexpr PlaneFormat kRG16{GL_RG16, GL_RG, GL_UNSIGNED_SHORT, PixelFormat::RG16, 4};

class TextureFrameGLTest : public kestrel_test::GfxTest {
 protected:
  // A 2-D texture filled with one value per channel, as the loaders make them.
  GLuint MakeTexture(int w, int h, const PlaneFormat& f, std::vector<uint16_t> channels) {
    // Channel values are stored low byte first, as a little-endian machine lays out
    // GL_UNSIGNED_SHORT: 324 (0x0144) becomes 0x44, 0x01.
    std::vector<uint8_t> bytes;
    // Bytes per channel: kRG16 with two channels gives 4 / 2 = 2. The channel list is the divisor
    // and must not be empty.
    const int n = f.bytesPerPixel / int(channels.size());
    for (int i = 0; i < w * h; ++i)
      for (uint16_t c : channels)
        for (int b = 0; b < n; ++b) bytes.push_back(uint8_t(c >> (8 * b)));
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Rows are packed tight. Under the default alignment of 4, GL would step 4 bytes for a 2-pixel
    // R8 row and read past the end of the vector.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, w, h, 0, f.format, f.type, bytes.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The calls above went straight to GL, so the state the engine has cached may no longer match
    // the context.
    gfx().ResetStateCache();
    return name;
  }
};

TEST_F(TextureFrameGLTest, PlanesDeleteTheirTexturesOnce) {
  const GLuint a = MakeTexture(2, 2, kR8, {1});
  const GLuint b = MakeTexture(2, 2, kR8, {2});
  {
    STex owner(a, STex::kTexture2D, STex::kOwned);
    STex moved(std::move(owner));
    {
      STex emptied = std::move(moved);
      EXPECT_EQ(emptied.GetNativeId(), a);
    }
    // Asked while owner and moved are still alive, so the delete can only have come from emptied,
    // the last holder of the name.
    EXPECT_EQ(glIsTexture(a), GL_FALSE);
  }
  // A borrowed plane let go before it ends leaves the texture alone.
  {
    STex borrowed(b, STex::kTexture2D, STex::kBorrowed);
    borrowed = STex();
  }
  EXPECT_EQ(glIsTexture(b), GL_TRUE);
  // No plane owns this name, so the test deletes it.
  glDeleteTextures(1, &b);
}

TEST_F(TextureFrameGLTest, FrameDeletesItsPlaneTexturesAndLetsGoOfItsSample) {
  const GLuint y = MakeTexture(4, 4, kR8, {16});
  const GLuint uv = MakeTexture(2, 2, kRG8, {128, 128});
  // av_frame_free takes the address of the pointer, so it needs the lambda to serve as a deleter.
  std::shared_ptr<AVFrame> avFrame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  auto sample = std::make_shared<cvn::MediaSample>(avFrame);
  // A weak reference watches without keeping the sample alive. The strong one is moved into the
  // frame below, so the sample should end with the frame.
  const std::weak_ptr<cvn::MediaSample> watched = sample;
  std::weak_ptr<GPUSyncEvent> event;
  {
    std::vector<std::unique_ptr<STex>> planes;
    planes.push_back(std::make_unique<STex>(y, STex::kTexture2D, STex::kOwned));
    planes.push_back(std::make_unique<STex>(uv, STex::kTexture2D, STex::kOwned));
    TextureFrame frame(std::move(planes), 4, 4, NV12, 2, 0, false, true);
    frame.SetSourceSample(std::move(sample));
    event = frame.GetSyncEvent();
    EXPECT_EQ(glIsTexture(y), GL_TRUE);
    EXPECT_FALSE(watched.expired());
  }
  EXPECT_EQ(glIsTexture(y), GL_FALSE);
  EXPECT_EQ(glIsTexture(uv), GL_FALSE);
  EXPECT_TRUE(watched.expired());
  EXPECT_TRUE(event.expired());
}

// External-image frames need the engine's YUV-target feature.
TEST_F(TextureFrameGLTest, ExternalImageConverterFollowsTheGpuLimits) {
  auto external = [] {
    std::vector<std::unique_ptr<STex>> planes;
    // The name 0 means no GL texture lies behind the plane; the choice of converter needs none.
    planes.push_back(std::make_unique<STex>(0, STex::kExternalImage, STex::kOwned));
    return std::make_unique<TextureFrame>(std::move(planes), 8, 8, 21u, 2, 0, false, true);
  };
  if (GPULimits::IsFeatureSupport(Kestrel::GfxFeature::YUVTarget)) {
    const auto frame = external();
    const auto factory = frame->GetConverterFactory();
    // ASSERT leaves the test on failure, because the next line calls through the factory.
    ASSERT_NE(std::dynamic_pointer_cast<OpenGLOESToRgbConverterFactory>(factory), nullptr);
    EXPECT_TRUE(frame->IsConverterReusable(factory->Create().get()));
  } else {
    // Without the feature, asking for the factory must end the process. The frame is made inside
    // the death statement, so this happens in the child process.
    EXPECT_DEATH(external()->GetConverterFactory(),
                 "Check failed \\(GPULimits::IsFeatureSupport\\(Kestrel::GfxFeature::YUVTarget\\)\\)");
  }
}

// One picture to draw. samples runs parallel to planes, with one value per channel: {{81}, {90,
// 240}} is luma 81, then Cb 90 and Cr 240 in one two-channel texel.
struct DrawCase {
  const char* name;
  unsigned format;
  int colorSpace;
  bool lowBitsPacked;
  std::vector<PlaneFormat> planes;              // luma first
  std::vector<std::vector<uint16_t>> samples;   // per plane, per channel
};
// gtest finds this by argument-dependent lookup and prints the name instead of the raw bytes of
// the struct.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class TextureFrameDrawTest : public TextureFrameGLTest, public ::testing::WithParamInterface<DrawCase> {};

// A picture of one colour (red in each standard and layout) comes out red.
TEST_P(TextureFrameDrawTest, FrameConverterDrawsThePlanesAsRgb) {
  const DrawCase& c = GetParam();
  const int w = 8, h = 4;
  std::vector<std::unique_ptr<STex>> planes;
  std::vector<Kestrel::Id> ids;
  for (size_t i = 0; i < c.planes.size(); ++i) {
    // Planes after the first are half size both ways, 4 x 2 here. The 4:4:4 case gets the same
    // small planes, which does no harm since each plane is one flat colour.
    const int pw = i == 0 ? w : w / 2, ph = i == 0 ? h : h / 2;
    const GLuint name = MakeTexture(pw, ph, c.planes[i], c.samples[i]);
    planes.push_back(std::make_unique<STex>(name, STex::kTexture2D, STex::kOwned));
    // The engine wraps the name that the STex above already owns, so both refer to one texture.
    // The ids keep the order of the planes.
    ids.push_back(gfx().CreateTextureResource(Kestrel::TextureSetup::FromNativeTexture(
        pw, ph, 1, Kestrel::TextureType::Texture2D, c.planes[i].engine, Kestrel::Usage::Immutable, name)));
  }
  TextureFrame frame(std::move(planes), w, h, c.format, c.colorSpace, 0, c.lowBitsPacked, true);
  const std::shared_ptr<ColorConverterFactory> factory = frame.GetConverterFactory();
  ASSERT_NE(factory, nullptr);
  const std::shared_ptr<ColorConverter> converter = factory->Create();
  converter->Init(env->appContext);
  EXPECT_EQ(frame.SetConverterInputs(converter.get(), ids), 0);

  const kestrel_test::Target target = MakeTarget(w, h);
  // Cleared to alpha 0, so a pixel the draw misses fails the alpha check below and not only the
  // red one.
  gfx().BeginPassWithAction(target.pass, Kestrel::PassAction::Clear(Kestrel::Color{0, 0, 0, 0}));
  gfx().ApplyViewPort(0, 0, w, h);
  converter->Convert();
  gfx().EndPass();
  const std::vector<uint8_t> px = Read(target);
  for (size_t i = 0; i < px.size(); i += 4) {
    // Whole-number codes only come close to pure red, hence the slack of three steps. Alpha does
    // not depend on them and must be exact.
    EXPECT_GE(px[i], 252) << "pixel " << i / 4;
    EXPECT_LE(px[i + 1], 3) << "pixel " << i / 4;
    EXPECT_LE(px[i + 2], 3) << "pixel " << i / 4;
    EXPECT_EQ(px[i + 3], 255) << "pixel " << i / 4;
  }
}

// Each row holds the codes for red. In BT.601 video range luma is 16 + 219 * 0.299 = 81; the
// 10-bit codes are four times the 8-bit ones (81 * 4 = 324, 240 * 4 = 960), and the high-bits
// layout shifts them up by 6.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TextureFrameDrawTest,
    ::testing::Values(DrawCase{"NV12_BT601_Video", NV12, 2, false, {kR8, kRG8}, {{81}, {90, 240}}},
                      DrawCase{"YUV420P_BT709_Full", YUV420P_FULL_RANGE, 1, false, {kR8, kR8, kR8},
                               {{54}, {99}, {255}}},
                      DrawCase{"P010_LowBits_BT601_Video", P010, 2, true, {kR16, kRG16}, {{324}, {360, 960}}},
                      DrawCase{"P010_HighBits_BT601_Video", P010, 2, false, {kR16, kRG16},
                               {{324 << 6}, {360 << 6, 960 << 6}}},
                      DrawCase{"YUV444P10_LowBits_BT709_Video", YUV444P10, 1, true, {kR16, kR16, kR16},
                               {{250}, {409}, {960}}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace olmrender
