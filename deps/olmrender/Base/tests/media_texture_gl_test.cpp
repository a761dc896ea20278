// Media textures on Mesa's GL: plain engine textures, and views of texture
// frames whose native planes the media texture wraps as engine textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Base/ColorFormat.h"
#include "Base/MediaTexture.h"
#include "ColorConvert/YuvToRgbConverterFactory.h"
#include "ColorConvert/ColorConverter.h"
#include "Gfx/private/gl/gl.h"
#include "Media/STex.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/Nv12TextureLoader.h"
#include "Media/TextureLoader/Yuv420pTextureLoader.h"
#include "editor2/MediaSample.h"
#include "Util/GPUSyncEvent.h"
#include "gl_fixture.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

// GL 1.1, beside the engine's list.
extern "C" {
// A name counts as a texture from its first binding until it is deleted, which lets a test ask
// whether a frame's own textures outlived their wrappers.
GLAPI GLboolean APIENTRY glIsTexture(GLuint texture);
}

namespace olmrender {
namespace {

using Kestrel::PixelFormat;
using Kestrel::TextureType;

// A texture frame over fresh GL texture names (no storage: the media texture
// only wraps the names).
std::shared_ptr<TextureFrame> MakeFrame(int planes, int width, int height, unsigned colorFormat,
                                        int colorSpace = 2, bool lowBitsPacked = false,
                                        int textureType = TextureType::Texture2D) {
  // The number of planes is independent of the colour format, so a test can also build a frame
  // whose planes do not fit its format.
  std::vector<std::unique_ptr<STex>> textures;
  for (int i = 0; i < planes; ++i) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);  // a name becomes a texture when first bound
    textures.push_back(std::make_unique<STex>(name, textureType, 0));
  }
  return std::make_shared<TextureFrame>(std::move(textures), width, height, colorFormat, colorSpace,
                                        0, lowBitsPacked, true);
}

class MediaTextureTest : public kestrel_test::GfxTest {
 protected:
  Kestrel::TextureSetup Setup(const Kestrel::Id& id) { return gfx().QueryTextureSetup(id); }
  // Asking has a side effect: the collection run here carries out whatever destruction is pending,
  // for other resources too. Without it a texture just destroyed could still be reported as valid.
  bool Alive(const Kestrel::Id& id) {
    gfx().GarbageCollect();  // destruction is deferred to the next collection
    return gfx().QueryResourceInfo(id).State == Kestrel::ResourceState::Valid;
  }
};

TEST_F(MediaTextureTest, AGivenTextureWithoutFrameIsAPlainRgbPicture) {
  const Kestrel::Id texture = gfx().CreateTextureResource(
      Kestrel::TextureSetup::RenderTarget2D(16, 8, PixelFormat::RGBA8, PixelFormat::InvalidPixelFormat));
  // A real two-plane converter, made only to show that a plain picture does not accept it.
  auto converter = YuvToRgbConverterFactory(0, true, glm::mat4(1.0f), 0.5f).Create();
  {
    // The inner scope ends the media texture before the last check, which is about what its
    // destructor leaves behind.
    MediaTexture media(&gfx(), 16, 8, nullptr, texture);
    EXPECT_EQ(media.GetTexture(), texture);
    EXPECT_EQ(media.GetFormatName(), "RGB");
    EXPECT_EQ(media.GetTextureMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(media.GetChromaOffset(), 0.0f);
    EXPECT_EQ(media.GetConverterFactory(), nullptr);
    // A plain RGB picture needs no conversion, so having no converter is the matching state and
    // any real converter is a mismatch.
    EXPECT_TRUE(media.IsConverterCompatible(nullptr));
    EXPECT_FALSE(media.IsConverterCompatible(converter.get()));
    EXPECT_EQ(media.Convert(converter.get()), 0);
    EXPECT_FALSE(media.HasResourceLabel());
    EXPECT_EQ(media.GetRotation(), 0.0f);
    EXPECT_FALSE(media.IsVerticalFlip());
    // There is no frame and so no sync event to fence; the call must simply return.
    media.SubmitDraw();
  }
  // The texture came without a label, so it still belongs to the caller.
  EXPECT_TRUE(Alive(texture));
}

TEST_F(MediaTextureTest, ATextureWithItsLabelDestroysTheLabelsResources) {
  // The label must be pushed before the texture is created, since only resources made between push
  // and pop belong to it.
  gfx().PushResourceLabel();
  const Kestrel::Id texture = gfx().CreateTextureResource(
      Kestrel::TextureSetup::RenderTarget2D(16, 8, PixelFormat::RGBA8, PixelFormat::InvalidPixelFormat));
  const Kestrel::ResourceLabel label = gfx().PopResourceLabel();
  {
    // Handing over the label hands over ownership: the destructor destroys everything under it,
    // here the one texture.
    MediaTexture media(&gfx(), 16, 8, texture, label);
    EXPECT_TRUE(media.HasResourceLabel());
    EXPECT_EQ(media.GetTexture(), texture);
    EXPECT_TRUE(Alive(texture));
  }
  EXPECT_FALSE(Alive(texture));
}

TEST_F(MediaTextureTest, FramePlanesBecomeEngineTexturesOfTheirFormat) {
  // The size and pixel format expected of one wrapped plane; the first is the main texture, the
  // others are the sub planes.
  struct Plane {
    int width, height;
    PixelFormat::Code format;
  };
  struct Case {
    const char* what;
    int planes;
    int width, height;
    unsigned colorFormat;
    const char* formatName;
    std::vector<Plane> expected;
  };
  // Halved chroma sizes round down: 1921 by 1081 gives 960 by 540. Formats with more than 8 bits
  // per channel use 16-bit channels, so P010 becomes R16 and RG16 where NV12 becomes R8 and RG8.
  const Case cases[] = {
      {"NV12", 2, 1920, 1080, NV12, "NV12",
       {{1920, 1080, PixelFormat::R8}, {960, 540, PixelFormat::RG8}}},
      {"P010 full range", 2, 1921, 1081, P010_FULL_RANGE, "NV12",
       {{1921, 1081, PixelFormat::R16}, {960, 540, PixelFormat::RG16}}},
      {"YUV 4:2:0", 3, 64, 48, YUV420P, "YUV",
       {{64, 48, PixelFormat::R8}, {32, 24, PixelFormat::R8}, {32, 24, PixelFormat::R8}}},
      {"YUV 4:2:2 10 bit: halved too", 3, 64, 48, YUV422P10, "YUV",
       {{64, 48, PixelFormat::R16}, {32, 24, PixelFormat::R16}, {32, 24, PixelFormat::R16}}},
      {"YUV 4:4:4", 3, 64, 48, YUV444P_FULL_RANGE, "YUV",
       {{64, 48, PixelFormat::R8}, {32, 24, PixelFormat::R8}, {32, 24, PixelFormat::R8}}},
      {"rgb24", 1, 30, 20, RGB24, "RGB", {{30, 20, PixelFormat::RGB8}}},
      {"rgba", 1, 30, 20, RGBA32, "RGB", {{30, 20, PixelFormat::RGBA8}}},
      {"rgb48", 1, 30, 20, RGB48, "RGB", {{30, 20, PixelFormat::RGB16}}},
      {"rgba64", 1, 30, 20, RGBA64, "RGB", {{30, 20, PixelFormat::RGBA16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto frame = MakeFrame(c.planes, c.width, c.height, c.colorFormat);
    frame->SetRotation(90.0f);
    // The invalid id makes the media texture wrap the frame's planes itself, under a label of its
    // own, instead of using a texture given by the caller.
    MediaTexture media(&gfx(), c.width, c.height, frame, Kestrel::Id());
    EXPECT_EQ(media.GetFormatName(), c.formatName);
    EXPECT_TRUE(media.HasResourceLabel());
    EXPECT_EQ(media.GetRotation(), 90.0f);
    EXPECT_TRUE(media.IsVerticalFlip());
    EXPECT_EQ(media.GetFrameHolder(), frame);
    // The sub plane count leaves out the main texture, hence the 1. The assertion also keeps the
    // loop below within the planes that exist.
    ASSERT_EQ(media.GetSubPlaneCount() + 1, static_cast<int>(c.expected.size()));
    for (size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE(i);
      // Plane 0 is the main texture and plane i is sub plane i - 1, so the V plane of a
      // three-plane frame is sub plane 1.
      const Kestrel::Id id = i == 0 ? media.GetTexture() : media.GetSubPlaneTexture(static_cast<int>(i) - 1);
      ASSERT_TRUE(Alive(id));
      const Kestrel::TextureSetup setup = Setup(id);
      EXPECT_EQ(setup.Width, c.expected[i].width);
      EXPECT_EQ(setup.Height, c.expected[i].height);
      EXPECT_EQ(setup.ColorFormat, c.expected[i].format);
      // The engine texture refers to the frame's own GL name, which proves that the plane was
      // wrapped and not copied.
      EXPECT_EQ(gfx().QueryResourceNativeInfo(id).Texture, frame->GetNativeTextures()[i]->GetNativeId());
    }
    // No format here has more than two sub planes, so 2 is past the end in every case. Indices out
    // of range give an invalid id and are not fatal.
    EXPECT_FALSE(media.GetSubPlaneTexture(2).IsValid());
    EXPECT_FALSE(media.GetSubPlaneTexture(-1).IsValid());
    EXPECT_EQ(media.GetTextureMatrix(), frame->GetColorMatrix());
    EXPECT_EQ(media.GetChromaOffset(), frame->GetChromaOffset());
  }
}

TEST_F(MediaTextureTest, AnExternalImageFrameIsOneRgbaPlaneNamedOes) {
  // MakeFrame still binds the name as a 2D texture; only the type recorded in the STex says
  // external, and that is the type the media texture reports.
  auto frame = MakeFrame(1, 32, 16, 21, 1, false, TextureType::TextureExternal);
  MediaTexture media(&gfx(), 32, 16, frame, Kestrel::Id());
  EXPECT_EQ(media.GetFormatName(), "OES");
  EXPECT_EQ(media.GetNativeTextureType(), TextureType::TextureExternal);
  EXPECT_EQ(media.GetSubPlaneCount(), 0);
  EXPECT_EQ(Setup(media.GetTexture()).ColorFormat, PixelFormat::RGBA8);
}

TEST_F(MediaTextureTest, DestructionFreesTheWrappersAndKeepsTheFramesTextures) {
  auto frame = MakeFrame(2, 64, 32, NV12);
  // The ids are copied out because they are looked up after the media texture is gone.
  Kestrel::Id luma, chroma;
  {
    MediaTexture media(&gfx(), 64, 32, frame, Kestrel::Id());
    luma = media.GetTexture();
    chroma = media.GetSubPlaneTexture(0);
  }
  EXPECT_FALSE(Alive(luma));
  EXPECT_FALSE(Alive(chroma));
  // The frame is still held here and keeps its GL names. Only the engine's wrappers around them
  // went with the media texture.
  for (const auto& plane : frame->GetNativeTextures()) EXPECT_TRUE(glIsTexture(plane->GetNativeId()));
}

TEST_F(MediaTextureTest, PlaneTexturesFromACallerAreOwnedThroughItsLabel) {
  auto frame = MakeFrame(3, 64, 32, YUV420P);
  frame->SetRotation(180.0f);
  gfx().PushResourceLabel();
  std::vector<Kestrel::Id> planes;
  // One plane more than a three-plane frame uses, to show that the surplus is ignored yet still
  // cleaned up.
  for (int i = 0; i < 4; ++i) {
    planes.push_back(gfx().CreateTextureResource(
        Kestrel::TextureSetup::RenderTarget2D(8, 8, PixelFormat::R8, PixelFormat::InvalidPixelFormat)));
  }
  const Kestrel::ResourceLabel label = gfx().PopResourceLabel();
  {
    // The planes come from the caller, while the format name and the rotation still come from the
    // frame.
    MediaTexture media(&gfx(), 64, 32, planes, label, frame);
    EXPECT_EQ(media.GetTexture(), planes[0]);
    EXPECT_EQ(media.GetSubPlaneCount(), 2);  // the fourth plane is left out
    EXPECT_EQ(media.GetSubPlaneTexture(1), planes[2]);
    EXPECT_EQ(media.GetFormatName(), "YUV");
    EXPECT_EQ(media.GetRotation(), 180.0f);
  }
  // Destruction goes by label and not by the list of planes in use, so the fourth texture is
  // destroyed as well.
  for (const Kestrel::Id& id : planes) EXPECT_FALSE(Alive(id));
}

TEST_F(MediaTextureTest, SameFormatComparesTypePlanesOffsetAndMatrix) {
  // Each call makes a new frame with its own GL names, so equality can only come from the format
  // and not from shared textures.
  auto make = [&](int planes, unsigned format, int colorSpace, bool lowBits) {
    return std::make_shared<MediaTexture>(&gfx(), 64, 32, MakeFrame(planes, 64, 32, format, colorSpace, lowBits),
                                          Kestrel::Id());
  };
  const auto nv12 = make(2, NV12, 2, false);
  const Kestrel::Id texture = gfx().CreateTextureResource(
      Kestrel::TextureSetup::RenderTarget2D(16, 8, PixelFormat::RGBA8, PixelFormat::InvalidPixelFormat));
  const auto plain = std::make_shared<MediaTexture>(&gfx(), 16, 8, nullptr, texture);
  struct Case {
    const char* what;
    std::shared_ptr<MediaTexture> other;
    bool same;
  };
  // The two P010 cases show what is compared. Packed in the high bits, P010 has the same matrix
  // and chroma offset as 8-bit NV12 and counts as the same format, although its planes are 16 bits
  // wide; packed in the low bits, its offset differs.
  const Case cases[] = {
      {"itself", nv12, true},
      {"null", nullptr, false},
      {"another NV12 frame of the same kind", make(2, NV12, 2, false), true},
      {"another colour space: matrix differs", make(2, NV12, 1, false), false},
      {"full range: matrix differs", make(2, NV12_FULL_RANGE, 2, false), false},
      {"P010 packed in the low bits: offset differs", make(2, P010, 2, true), false},
      {"P010 in the high bits: as 8-bit NV12", make(2, P010, 2, false), true},
      {"three planes", make(3, YUV420P, 2, false), false},
      {"a plain texture", plain, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MediaTexture::IsSameFormat(nv12.get(), c.other.get()), c.same);
    // The comparison has to give the same answer with its arguments swapped, including when one of
    // them is null.
    EXPECT_EQ(MediaTexture::IsSameFormat(c.other.get(), nv12.get()), c.same);
  }
  EXPECT_FALSE(MediaTexture::IsSameFormat(nullptr, nv12.get()));
  EXPECT_TRUE(MediaTexture::IsSameFormat(nullptr, nullptr));
}

TEST_F(MediaTextureTest, SubmitDrawFencesTheFramesSyncEvent) {
  auto frame = MakeFrame(2, 64, 32, NV12);
  MediaTexture media(&gfx(), 64, 32, frame, Kestrel::Id());
  const auto event = frame->GetSyncEvent();
  // A new frame's event starts with one completion, which this wait uses up. Otherwise the wait
  // after SubmitDraw could succeed without any new fence.
  ASSERT_TRUE(event->Wait(0));  // the new frame's completion
  // Keeps whatever is printed between here and GetCapturedStdout out of the test's output.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(event->Wait(0));  // nothing pending
  media.SubmitDraw();
  // Finishing all GL work first means that the fence has been reached, so the wait below does not
  // depend on the driver's timing.
  glFinish();
  EXPECT_TRUE(event->Wait(1000));
  testing::internal::GetCapturedStdout();
}

TEST_F(MediaTextureTest, ConverterOfAFrameTextureFollowsTheFrame) {
  auto frame = MakeFrame(2, 64, 32, NV12);
  MediaTexture media(&gfx(), 64, 32, frame, Kestrel::Id());
  const auto factory = media.GetConverterFactory();
  ASSERT_NE(factory, nullptr);
  const auto converter = factory->Create();
  // The converter has not been through Init, so compatibility is decided from the values it was
  // constructed with and needs no GL resources.
  EXPECT_TRUE(media.IsConverterCompatible(converter.get()));
  // It has the frame's own colour matrix, but its two-plane flag is false, which does not fit
  // NV12.
  auto threePlanes = YuvToRgbConverterFactory(0, false, frame->GetColorMatrix(), 0.5f).Create();
  EXPECT_FALSE(media.IsConverterCompatible(threePlanes.get()));
  EXPECT_EQ(media.Convert(nullptr), 0);
}

// A flat picture of one YUV colour in the format's planes.
std::shared_ptr<cvn::MediaSample> FlatPicture(AVPixelFormat format, int width, int height, uint8_t y,
                                              uint8_t u, uint8_t v) {
  // Only NV12 and planar 4:2:0 are handled: anything that is not NV12 is filled as three separate
  // planes with chroma halved in both directions.
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // Range and colour space must agree with the formula in the conversion test, or the colours
  // expected there would not match.
  frame->color_range = AVCOL_RANGE_MPEG;
  frame->colorspace = AVCOL_SPC_BT470BG;
  // The format and the size must be set before this call, which works out the planes and their
  // line sizes from them.
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  // Rows are filled one at a time because a line may be padded beyond the picture's width.
  for (int row = 0; row < height; ++row) std::memset(frame->data[0] + row * frame->linesize[0], y, width);
  for (int row = 0; row < height / 2; ++row) {
    uint8_t* first = frame->data[1] + row * frame->linesize[1];
    if (format == AV_PIX_FMT_NV12) {
      // NV12 interleaves the chroma samples, U before V, so one row holds width / 2 pairs.
      for (int x = 0; x < width / 2; ++x) {
        first[2 * x] = u;
        first[2 * x + 1] = v;
      }
    } else {
      std::memset(first, u, width / 2);
      std::memset(frame->data[2] + row * frame->linesize[2], v, width / 2);
    }
  }
  return std::make_shared<cvn::MediaSample>(frame);
}

TEST_F(MediaTextureTest, ConvertHandsTheConverterItsPlanesInOrder) {
  // BT.601 video range, the reference formula.
  const double y = 120, u = 60, v = 200;
  const double luma = 1.164383 * (y - 16.0);
  // Luma is 1.164383 * 104 = 121.1. Red is 121.1 + 114.9 = 236.0, green is 121.1 + 26.6 - 58.5 =
  // 89.2, and blue is 121.1 - 137.2 = -16.1, which is clamped to 0 below.
  const double expected[3] = {luma + 1.596027 * (v - 128.0),
                              luma - 0.391762 * (u - 128.0) - 0.812968 * (v - 128.0),
                              luma + 2.017232 * (u - 128.0)};
  Nv12TextureLoader nv12Loader(env->appContext, false);
  Yuv420pTextureLoader yuvLoader(env->appContext, false, 0);
  struct Case {
    TextureLoader* loader;
    AVPixelFormat format;
  };
  for (const Case& c : {Case{&nv12Loader, AV_PIX_FMT_NV12}, Case{&yuvLoader, AV_PIX_FMT_YUV420P}}) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    const auto sample = FlatPicture(c.format, 64, 48, 120, 60, 200);
    const auto frame = c.loader->CreateTextureFrame(sample);
    ASSERT_TRUE(c.loader->LoadFrame(sample, frame));
    MediaTexture media(&gfx(), 64, 48, frame, Kestrel::Id());
    const auto converter = media.GetConverterFactory()->Create();
    // Init builds the converter's resources and has to come before any drawing.
    converter->Init(env->appContext);
    ASSERT_TRUE(media.IsConverterCompatible(converter.get()));

    const kestrel_test::Target target = MakeTarget(64, 48);
    // The converter draws into the pass that is current, so the pass must be open before Convert
    // and ended before the pixels are read.
    gfx().BeginPass(target.pass);
    // This only gives the converter the plane textures; the drawing is done by the converter's own
    // Convert on the next line.
    EXPECT_EQ(media.Convert(converter.get()), 0);
    converter->Convert();
    gfx().EndPass();
    const std::vector<uint8_t> rgba = Read(target);
    for (int channel = 0; channel < 3; ++channel) {
      const double clamped = std::min(255.0, std::max(0.0, expected[channel]));
      // The tolerance of 2 steps out of 255 leaves room for rounding in the 8-bit textures and in
      // the shader.
      EXPECT_NEAR(rgba[static_cast<size_t>(channel)], clamped, 2.0) << "channel " << channel;
      // The last pixel starts at size - 4, which is 12284 for 64 by 48. A flat picture must have
      // the same colour there as in the first pixel, so the quad covers the target from corner to
      // corner.
      EXPECT_EQ(rgba[static_cast<size_t>(channel)], rgba[rgba.size() - 4 + static_cast<size_t>(channel)]);
    }
  }
}

using MediaTextureDeathTest = MediaTextureTest;

TEST_F(MediaTextureDeathTest, FatalChecks) {
  auto nv12 = MakeFrame(2, 64, 32, NV12);
  EXPECT_DEATH(MediaTexture(nullptr, 64, 32, nv12, Kestrel::Id()), R"(Check failed \(gfx_ != nullptr\))");
  // A null frame is refused only because the id is invalid too; with a valid texture it makes a
  // plain RGB picture.
  EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, nullptr, Kestrel::Id()), R"(Check failed \(frame != nullptr\))");
  // The constructor that takes over a label insists on a valid one, since it could not destroy the
  // texture otherwise.
  EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, Kestrel::Id(), Kestrel::ResourceLabel()),
               R"(Check failed \(label_.IsValid\(\)\))");
  EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, std::vector<Kestrel::Id>{}, Kestrel::ResourceLabel(), nv12),
               R"(Check failed \(!texPlanes.empty\(\)\))");
  auto rgbKind = MakeFrame(1, 64, 32, 18);
  EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, rgbKind, Kestrel::Id()),
               R"(Check failed \(false\) .*color format for rgb texture not support: 18)");
  // The undefined code is neither RGB nor external, so a YUV kind, but has no chroma planes.
  auto noPlanes = MakeFrame(1, 64, 32, UNDEFINED_FORMAT);
  // The message prints both compared values: no sub planes found, 2 expected.
  EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, noPlanes, Kestrel::Id()),
               R"(Check failed \(CHECK_EQ\(frame->GetSubPlaneCount\(\) , 2\)\) .* \(0 , 2\))");
  // A frame with fewer planes than its colour format has is refused, not read past.
  const struct {
    int planes;
    unsigned colorFormat;
  } shortFrames[] = {{1, NV12}, {1, P010}, {2, YUV420P}, {1, YUV444P10}};
  // Planes are taken in order, so the first missing index equals the number of planes present.
  // YUV420P with two planes fails at plane 2, and YUV444P10 with one fails at plane 1.
  for (const auto& c : shortFrames) {
    SCOPED_TRACE(c.colorFormat);
    auto frame = MakeFrame(c.planes, 64, 32, c.colorFormat);
    EXPECT_DEATH(MediaTexture(&gfx(), 64, 32, frame, Kestrel::Id()),
                 "Check failed \\(plane < planes.size\\(\\)\\) .*plane " + std::to_string(c.planes) +
                     " of a frame of " + std::to_string(c.planes) + " planes");
  }
}

}  // namespace
}  // namespace olmrender
