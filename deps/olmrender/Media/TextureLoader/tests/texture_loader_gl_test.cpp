// The NV12, YUV and RGB loaders on Mesa's GL: which samples they take, which
// recycled frames fit, and uploads read back byte for byte against the
// source planes, with odd sizes and padded lines.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/ColorFormat.h"
#include "Gfx/private/gl/gl.h"
#include "Media/STex.h"
#include "Media/TextureFrame.h"
#include "Media/TextureLoader/Nv12TextureLoader.h"
#include "Media/TextureLoader/RgbTextureLoader.h"
#include "Media/TextureLoader/Yuv420pTextureLoader.h"
#include "av_toolbox/frame_util.h"
#include "editor2/MediaSample.h"
#include "frame_fixture.h"

extern "C" {
#include <libavutil/pixdesc.h>
}
#include "gl_fixture.h"

extern "C" {
// Lets the last test ask GL whether a texture name still exists after its frame is gone.
GLAPI GLboolean APIENTRY glIsTexture(GLuint texture);
}

namespace olmrender {
namespace {

namespace fixture = loader_test;
using loader_test::Lines;
using loader_test::MakePicture;
using loader_test::MakeSample;

// One plane as the loader should define it.
struct ExpectedPlane {
  // Sizes are in texels of the texture, not in samples of the plane; width times bytesPerTexel is
  // the row length that gets compared.
  int width, height;
  GLint internalFormat;
  GLenum format, type;
  int bytesPerTexel;
};

ExpectedPlane R8(int w, int h) { return {w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1}; }
// One texel holds a Cb and Cr pair, so the chroma plane of a 64 x 48 NV12 picture is RG8(32, 24),
// again 64 bytes a row.
ExpectedPlane RG8(int w, int h) { return {w, h, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2}; }
ExpectedPlane R16(int w, int h) { return {w, h, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2}; }
ExpectedPlane RG16(int w, int h) { return {w, h, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4}; }

GLint GLState(GLenum name) {
  // Starts at -1 so that a query GL refuses, which writes nothing, can't pass for the 0 the tests
  // expect.
  GLint value = -1;
  glGetIntegerv(name, &value);
  return value;
}

// Creates one loader per format family on the app context of the GL environment. The base class
// has to be set up first, since the context comes from it, and the loaders are dropped before it
// is torn down.
class TextureLoaderTest : public kestrel_test::GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    Kestrel::AppContext* context = env->appContext;
    nv12 = std::make_shared<Nv12TextureLoader>(context, false);
    // The last argument selects the chroma subsampling: 0 for 4:2:0, 1 for 4:2:2 and 2 for 4:4:4,
    // as the accepted formats below show.
    yuv420 = std::make_shared<Yuv420pTextureLoader>(context, false, 0);
    yuv422 = std::make_shared<Yuv420pTextureLoader>(context, false, 1);
    yuv444 = std::make_shared<Yuv420pTextureLoader>(context, false, 2);
    // The only loader built with true; the last test expects that value back from GetFrameFlag().
    rgb = std::make_shared<RgbTextureLoader>(context, true);
  }
  void TearDown() override {
    nv12.reset();
    yuv420.reset();
    yuv422.reset();
    yuv444.reset();
    rgb.reset();
    GfxTest::TearDown();
  }
  // The order is a contract: Case::loader in the upload test and the `taken` columns of the format
  // test index into it. The pointers are borrowed from the members below.
  std::vector<TextureLoader*> Loaders() {
    return {nv12.get(), yuv420.get(), yuv422.get(), yuv444.get(), rgb.get()};
  }

  std::shared_ptr<TextureLoader> nv12, yuv420, yuv422, yuv444, rgb;
};

// Takes each picture through CanLoad, CreateTextureFrame, IsCompatible and LoadFrame, then
// compares each texture with the plane it came from. An ASSERT that fails ends the whole test, so
// later cases don't run; a failed EXPECT lets them go on.
TEST_F(TextureLoaderTest, UploadsReadBackAsTheSourcePlanes) {
  struct Case {
    const char* what;
    int loader;  // index into Loaders()
    AVPixelFormat format;
    int width, height;
    Lines lines;
    AVColorRange range;
    // Goes into AVFrame::flags. The two P010 rows show its effect: with 0 the samples are expected
    // in the low bits, with 0x10000 they aren't.
    int flags;
    unsigned colorFormat;
    bool lowBitsPacked;
    // One entry per texture, in the order of the frame's planes.
    std::vector<ExpectedPlane> planes;
  };
  const AVColorRange tv = AVCOL_RANGE_MPEG, pc = AVCOL_RANGE_JPEG;
  // Chroma sizes are expected rounded down, 1921 x 1081 giving 960 x 540, although FFmpeg's own
  // planes are 961 x 541; the last chroma column and row are therefore not compared. The yuvj
  // formats expect a full-range colour format even though their range field says video range.
  const Case cases[] = {
      {"nv12 odd size, padded", 0, AV_PIX_FMT_NV12, 1921, 1081, Lines::kAligned64, tv, 0, NV12, false,
       {R8(1921, 1081), RG8(960, 540)}},
      {"nv12 full range, tight", 0, AV_PIX_FMT_NV12, 64, 48, Lines::kTight, pc, 0, NV12_FULL_RANGE, false,
       {R8(64, 48), RG8(32, 24)}},
      {"p010 from software: low bits", 0, AV_PIX_FMT_P010LE, 1921, 1081, Lines::kAligned64, tv, 0, P010, true,
       {R16(1921, 1081), RG16(960, 540)}},
      {"p010 from the QSV path", 0, AV_PIX_FMT_P010LE, 64, 48, Lines::kTight, pc, 0x10000, P010_FULL_RANGE, false,
       {R16(64, 48), RG16(32, 24)}},
      {"yuv420p odd size, padded", 1, AV_PIX_FMT_YUV420P, 1921, 1081, Lines::kAligned64, tv, 0, YUV420P, false,
       {R8(1921, 1081), R8(960, 540), R8(960, 540)}},
      {"yuvj420p, odd lines", 1, AV_PIX_FMT_YUVJ420P, 65, 49, Lines::kOdd, tv, 0, YUV420P_FULL_RANGE, false,
       {R8(65, 49), R8(32, 24), R8(32, 24)}},
      {"yuv420p stored bottom up", 1, AV_PIX_FMT_YUV420P, 65, 49, Lines::kBottomUp, tv, 0, YUV420P, false,
       {R8(65, 49), R8(32, 24), R8(32, 24)}},
      {"yuv420p10le", 1, AV_PIX_FMT_YUV420P10LE, 1921, 1081, Lines::kAligned64, tv, 0, YUV420P10, true,
       {R16(1921, 1081), R16(960, 540), R16(960, 540)}},
      {"yuv422p full range", 2, AV_PIX_FMT_YUV422P, 1921, 1081, Lines::kAligned64, pc, 0, YUV422P_FULL_RANGE,
       false, {R8(1921, 1081), R8(960, 1081), R8(960, 1081)}},
      {"yuvj422p", 2, AV_PIX_FMT_YUVJ422P, 64, 48, Lines::kTight, tv, 0, YUV422P_FULL_RANGE, false,
       {R8(64, 48), R8(32, 48), R8(32, 48)}},
      {"yuv422p10le", 2, AV_PIX_FMT_YUV422P10LE, 1921, 1081, Lines::kAligned64, tv, 0, YUV422P10, true,
       {R16(1921, 1081), R16(960, 1081), R16(960, 1081)}},
      {"yuv422p video range", 2, AV_PIX_FMT_YUV422P, 65, 49, Lines::kAligned64, tv, 0, YUV422P, false,
       {R8(65, 49), R8(32, 49), R8(32, 49)}},
      {"yuv444p video range", 3, AV_PIX_FMT_YUV444P, 64, 48, Lines::kTight, tv, 0, YUV444P, false,
       {R8(64, 48), R8(64, 48), R8(64, 48)}},
      {"yuv444p full range", 3, AV_PIX_FMT_YUV444P, 1921, 1081, Lines::kAligned64, pc, 0, YUV444P_FULL_RANGE,
       false, {R8(1921, 1081), R8(1921, 1081), R8(1921, 1081)}},
      {"yuv444p10le", 3, AV_PIX_FMT_YUV444P10LE, 66, 50, Lines::kAligned64, tv, 0, YUV444P10, true,
       {R16(66, 50), R16(66, 50), R16(66, 50)}},
      {"rgb24, rows padded to 64 bytes", 4, AV_PIX_FMT_RGB24, 1921, 1081, Lines::kAligned64, tv, 0, RGB24, false,
       {{1921, 1081, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3}}},
      {"rgb24, odd lines", 4, AV_PIX_FMT_RGB24, 65, 49, Lines::kOdd, tv, 0, RGB24, false,
       {{65, 49, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3}}},
      {"rgb24 stored bottom up", 4, AV_PIX_FMT_RGB24, 65, 49, Lines::kBottomUp, tv, 0, RGB24, false,
       {{65, 49, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3}}},
      {"rgba", 4, AV_PIX_FMT_RGBA, 1921, 1081, Lines::kAligned64, tv, 0, RGBA32, false,
       {{1921, 1081, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}}},
      {"rgb48le", 4, AV_PIX_FMT_RGB48LE, 1921, 1081, Lines::kAligned64, tv, 0, RGB48, false,
       {{1921, 1081, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, 6}}},
      {"rgba64le", 4, AV_PIX_FMT_RGBA64LE, 65, 49, Lines::kTight, tv, 0, RGBA64, false,
       {{65, 49, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The vector is a temporary, but the loader it points to is owned by the fixture and stays
    // alive.
    TextureLoader* loader = Loaders()[static_cast<size_t>(c.loader)];
    std::shared_ptr<AVFrame> picture = MakePicture(c.format, c.width, c.height, c.lines);
    ASSERT_NE(picture, nullptr);
    // Overrides what MakePicture left, and has to happen before the loader sees the sample, since
    // the colour format and colour space expected below follow from these fields.
    picture->color_range = c.range;
    picture->flags = c.flags;
    picture->colorspace = AVCOL_SPC_BT709;
    // The sample shares the frame, so `picture` can still serve as the reference once the upload
    // is done.
    const auto sample = MakeSample(picture, 270.0);

    ASSERT_TRUE(loader->CanLoad(sample));
    const auto frame = loader->CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetWidth(), c.width);
    EXPECT_EQ(frame->GetHeight(), c.height);
    EXPECT_EQ(frame->GetColorFormat(), c.colorFormat);
    // The sample says BT.709, which the YUV loaders report as 1; the RGB loader (index 4) reports
    // 0 whatever the sample says.
    EXPECT_EQ(frame->GetColorSpace(), c.loader == 4 ? 0 : 1);
    EXPECT_EQ(frame->IsLowBitsPacked(), c.lowBitsPacked);
    // Expected for every case, the pictures stored bottom up included: the direction of the rows
    // in memory doesn't change it.
    EXPECT_TRUE(frame->GetVerticalFlip());
    EXPECT_TRUE(loader->IsCompatible(frame, sample));
    // Checked before the upload as well, so that creating the textures is known to leave the
    // binding and row length at their defaults, and a later failure points to LoadFrame.
    EXPECT_EQ(GLState(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(GLState(GL_UNPACK_ROW_LENGTH), 0);
    ASSERT_TRUE(loader->LoadFrame(sample, frame));
    // Read only after LoadFrame, which has to carry the sample's rotation over to the frame.
    EXPECT_EQ(frame->GetRotation(), 270.0f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // What the loader leaves behind: no texture bound, rows read tightly.
    EXPECT_EQ(GLState(GL_TEXTURE_BINDING_2D), 0);
    EXPECT_EQ(GLState(GL_UNPACK_ROW_LENGTH), 0);
    EXPECT_EQ(GLState(GL_UNPACK_ALIGNMENT), 1);

    const auto& textures = frame->GetNativeTextures();
    // Has to be an ASSERT: the loop below indexes the textures by the expected planes.
    ASSERT_EQ(textures.size(), c.planes.size());
    for (size_t p = 0; p < c.planes.size(); ++p) {
      SCOPED_TRACE(testing::Message() << "plane " << p);
      const ExpectedPlane& expected = c.planes[p];
      const GLuint name = textures[p]->GetNativeId();
      const fixture::TextureLevel level = fixture::QueryTexture(name);
      EXPECT_EQ(level.width, expected.width);
      EXPECT_EQ(level.height, expected.height);
      EXPECT_EQ(level.internalFormat, expected.internalFormat);
      // Leaves the padding out. An rgb24 row of 1921 pixels has 5763 bytes but lies 5824 apart in
      // the 64-byte layout, which is no multiple of 3, so GL_UNPACK_ROW_LENGTH, counted in pixels,
      // can't describe that distance.
      const int rowBytes = expected.width * expected.bytesPerTexel;
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the contents of two large
      // vectors.
      EXPECT_TRUE(fixture::ReadTexture(name, expected.format, expected.type, rowBytes, expected.height) ==
                  fixture::PlaneRows(*picture, static_cast<int>(p), rowBytes, expected.height));
    }
  }
}

// Loads two different pictures into one texture frame. The seeds differ, so textures still holding
// the first picture would fail the comparison with the second.
TEST_F(TextureLoaderTest, ARecycledFrameTakesTheNextPicture) {
  struct Case {
    TextureLoader* loader;
    AVPixelFormat format;
    std::vector<ExpectedPlane> planes;
  };
  const Case cases[] = {
      {nv12.get(), AV_PIX_FMT_NV12, {R8(96, 64), RG8(48, 32)}},
      {yuv420.get(), AV_PIX_FMT_YUV420P, {R8(96, 64), R8(48, 32), R8(48, 32)}},
      {rgb.get(), AV_PIX_FMT_RGBA, {{96, 64, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    const auto first = MakeSample(MakePicture(c.format, 96, 64, Lines::kTight, 0));
    // The line layout changes too: the 96-byte luma rows of NV12 lie 96 apart in the first picture
    // and 128 in the second, so a row distance kept from the first upload would show.
    const auto second = MakeSample(MakePicture(c.format, 96, 64, Lines::kAligned64, 1), 90.0);
    const auto frame = c.loader->CreateTextureFrame(first);
    ASSERT_TRUE(c.loader->LoadFrame(first, frame));
    ASSERT_TRUE(c.loader->IsCompatible(frame, second));
    ASSERT_TRUE(c.loader->LoadFrame(second, frame));
    // The first sample had a rotation of 0, so 90 can only come from the second load.
    EXPECT_EQ(frame->GetRotation(), 90.0f);
    for (size_t p = 0; p < c.planes.size(); ++p) {
      const ExpectedPlane& expected = c.planes[p];
      const int rowBytes = expected.width * expected.bytesPerTexel;
      // The reference is the second sample's own frame, read through its line sizes.
      EXPECT_TRUE(fixture::ReadTexture(frame->GetNativeTextures()[p]->GetNativeId(), expected.format,
                                       expected.type, rowBytes, expected.height) ==
                  fixture::PlaneRows(*second->GetFrame(), static_cast<int>(p), rowBytes, expected.height))
          << "plane " << p;
    }
  }
}

// A frame of that format with no pixels: what CanLoad and IsCompatible read.
std::shared_ptr<cvn::MediaSample> Described(AVPixelFormat format, int width = 64, int height = 48,
                                            AVColorRange range = AVCOL_RANGE_MPEG,
                                            AVColorSpace space = AVCOL_SPC_BT470BG) {
  // The planes stay null, so these samples suit the checks of format, size and colour, but not an
  // upload that should succeed. The defaults describe BT.601 video range at 64 x 48.
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->format = format;
  frame->width = width;
  frame->height = height;
  frame->color_range = range;
  frame->colorspace = space;
  return MakeSample(frame);
}

// Asks every loader about every sample, so a format taken by two loaders fails just as one taken
// by none.
TEST_F(TextureLoaderTest, EachLoaderTakesItsFormats) {
  struct Case {
    const char* what;
    std::shared_ptr<cvn::MediaSample> sample;
    // Same order as Loaders(), since the loop uses one index for both.
    std::vector<bool> taken;  // nv12, yuv 4:2:0, 4:2:2, 4:4:4, rgb
  };
  const AVColorRange pc = AVCOL_RANGE_JPEG;
  // CUDA frames are judged by the software format in their frames context: the same nv12 is taken
  // behind CUDA and refused behind VAAPI. The last two rows make sure a null frame and a null
  // sample are answered with false.
  const Case cases[] = {
      {"nv12", Described(AV_PIX_FMT_NV12), {true, false, false, false, false}},
      {"p010le", Described(AV_PIX_FMT_P010LE), {true, false, false, false, false}},
      {"yuv420p", Described(AV_PIX_FMT_YUV420P), {false, true, false, false, false}},
      {"yuvj420p", Described(AV_PIX_FMT_YUVJ420P), {false, true, false, false, false}},
      {"yuv420p10le", Described(AV_PIX_FMT_YUV420P10LE), {false, true, false, false, false}},
      {"yuv422p full range", Described(AV_PIX_FMT_YUV422P, 64, 48, pc), {false, false, true, false, false}},
      {"yuvj422p", Described(AV_PIX_FMT_YUVJ422P), {false, false, true, false, false}},
      {"yuv422p10le", Described(AV_PIX_FMT_YUV422P10LE), {false, false, true, false, false}},
      {"yuv444p full range", Described(AV_PIX_FMT_YUV444P, 64, 48, pc), {false, false, false, true, false}},
      {"yuvj444p", Described(AV_PIX_FMT_YUVJ444P), {false, false, false, true, false}},
      {"yuv444p10le", Described(AV_PIX_FMT_YUV444P10LE), {false, false, false, true, false}},
      // 8-bit 4:2:2 and 4:4:4 in video range (x264's High 4:2:2 and 4:4:4 output).
      {"yuv422p video range", Described(AV_PIX_FMT_YUV422P), {false, false, true, false, false}},
      {"yuv444p video range", Described(AV_PIX_FMT_YUV444P), {false, false, false, true, false}},
      {"rgb24", Described(AV_PIX_FMT_RGB24), {false, false, false, false, true}},
      {"rgba", Described(AV_PIX_FMT_RGBA), {false, false, false, false, true}},
      {"rgb48le", Described(AV_PIX_FMT_RGB48LE), {false, false, false, false, true}},
      {"rgba64le", Described(AV_PIX_FMT_RGBA64LE), {false, false, false, false, true}},
      {"bgra", Described(AV_PIX_FMT_BGRA), {false, false, false, false, false}},
      {"nv21", Described(AV_PIX_FMT_NV21), {false, false, false, false, false}},
      {"cuda nv12",
       MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, 64, 48)),
       {true, false, false, false, false}},
      {"cuda yuv444p10le",
       MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_YUV444P10LE, 64,
                                             48)),
       {false, false, false, true, false}},
      {"vaapi nv12",
       MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_VAAPI, AV_PIX_FMT_VAAPI, AV_PIX_FMT_NV12, 64, 48)),
       {false, false, false, false, false}},
      {"sample without a frame", MakeSample(nullptr), {false, false, false, false, false}},
      {"no sample", nullptr, {false, false, false, false, false}},
  };
  // Captures across the whole loop, so one search afterwards covers all the answers of all
  // loaders.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<TextureLoader*> loaders = Loaders();
    for (size_t i = 0; i < loaders.size(); ++i) EXPECT_EQ(loaders[i]->CanLoad(c.sample), c.taken[i]) << i;
  }
  const std::string log = testing::internal::GetCapturedStderr();
  // Being asked about a foreign format is normal when a loader is chosen, so a refusal mustn't log
  // a missing colour format.
  EXPECT_EQ(log.find("no texture colour format"), std::string::npos) << log;
  // A sample without a software format gets no texture frame either.
  EXPECT_EQ(nv12->CreateTextureFrame(MakeSample(fixture::MakeHardwareFrame(
                AV_HWDEVICE_TYPE_VAAPI, AV_PIX_FMT_VAAPI, AV_PIX_FMT_NV12, 64, 48))),
            nullptr);
  // A missing frame and, on the next line, a missing sample have to give a null result instead of
  // being dereferenced.
  EXPECT_EQ(yuv420->CreateTextureFrame(MakeSample(nullptr)), nullptr);
  EXPECT_EQ(rgb->CreateTextureFrame(nullptr), nullptr);
}

// Decides by description alone whether an existing texture frame can be reused; nothing is
// uploaded, so samples without pixels are enough.
TEST_F(TextureLoaderTest, CompatibleFramesMatchSizeColourSpaceAndFormat) {
  // The three frames take the defaults of Described(), video range and BT.470BG, and each case
  // below varies one property against them.
  const auto nv12Frame = nv12->CreateTextureFrame(Described(AV_PIX_FMT_NV12, 1920, 1080));
  const auto yuvFrame = yuv420->CreateTextureFrame(Described(AV_PIX_FMT_YUV420P, 1920, 1080));
  const auto rgbFrame = rgb->CreateTextureFrame(Described(AV_PIX_FMT_RGB24, 1920, 1080));
  ASSERT_NE(nv12Frame, nullptr);
  ASSERT_NE(yuvFrame, nullptr);
  ASSERT_NE(rgbFrame, nullptr);
  const AVColorRange tv = AVCOL_RANGE_MPEG;
  struct Case {
    const char* what;
    TextureLoader* loader;
    std::shared_ptr<TextureFrame> frame;
    std::shared_ptr<cvn::MediaSample> sample;
    bool compatible;
  };
  // The colour space counts by its meaning, so unspecified matches BT.470BG while BT.709 doesn't.
  // A CUDA frame fits a texture frame made for software nv12, since its software format is what is
  // compared. The RGB loader accepts rgba for a frame made from rgb24, as long as the size is the
  // same.
  const Case cases[] = {
      {"nv12: the same kind", nv12.get(), nv12Frame, Described(AV_PIX_FMT_NV12, 1920, 1080), true},
      {"nv12: unspecified colour space is BT.601 too", nv12.get(), nv12Frame,
       Described(AV_PIX_FMT_NV12, 1920, 1080, tv, AVCOL_SPC_UNSPECIFIED), true},
      {"nv12: BT.709", nv12.get(), nv12Frame, Described(AV_PIX_FMT_NV12, 1920, 1080, tv, AVCOL_SPC_BT709), false},
      {"nv12: full range", nv12.get(), nv12Frame, Described(AV_PIX_FMT_NV12, 1920, 1080, AVCOL_RANGE_JPEG), false},
      {"nv12: p010", nv12.get(), nv12Frame, Described(AV_PIX_FMT_P010LE, 1920, 1080), false},
      {"nv12: other height", nv12.get(), nv12Frame, Described(AV_PIX_FMT_NV12, 1920, 1088), false},
      {"nv12: a CUDA frame of nv12", nv12.get(), nv12Frame,
       MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_NV12, 1920, 1080)),
       true},
      {"nv12: no frame", nv12.get(), nv12Frame, MakeSample(nullptr), false},
      {"yuv: yuvj420p is another range", yuv420.get(), yuvFrame, Described(AV_PIX_FMT_YUVJ420P, 1920, 1080),
       false},
      {"yuv: the same kind", yuv420.get(), yuvFrame, Described(AV_PIX_FMT_YUV420P, 1920, 1080), true},
      {"rgb: rgba into an rgb24 frame of the same size", rgb.get(), rgbFrame,
       Described(AV_PIX_FMT_RGBA, 1920, 1080), true},
      {"rgb: other width", rgb.get(), rgbFrame, Described(AV_PIX_FMT_RGB24, 1280, 1080), false},
      {"rgb: no frame", rgb.get(), rgbFrame, MakeSample(nullptr), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.loader->IsCompatible(c.frame, c.sample), c.compatible);
  }
}

// A 10-bit CUDA frame holds its samples in the high bits: the NV12 loader,
// which downloads it, scales it as the CUDA loader does, not by 64.
TEST_F(TextureLoaderTest, ADownloadedP010CudaFrameIsNotLowBitsPacked) {
  // Only the description is needed: the loader reads P010 from the frames context, and the test
  // stops before LoadFrame.
  const auto sample =
      MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_P010LE, 64, 48));
  ASSERT_TRUE(nv12->CanLoad(sample));
  const auto frame = nv12->CreateTextureFrame(sample);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->GetColorFormat(), static_cast<unsigned>(P010));
  // The counterpart of the software P010 case in the upload test, where the same colour format is
  // expected to be packed low.
  EXPECT_FALSE(frame->IsLowBitsPacked());
  EXPECT_FLOAT_EQ(frame->GetChromaOffset(), 0.50196f);
}

// The device behind these frames was never opened, so the description passes CanLoad and
// CreateTextureFrame and only the download in LoadFrame can fail. It has to return false and log
// the reason.
TEST_F(TextureLoaderTest, ACudaFrameThatCannotBeDownloadedIsNotLoaded) {
  struct Case {
    TextureLoader* loader;
    AVPixelFormat swFormat;
  };
  for (const Case& c : {Case{nv12.get(), AV_PIX_FMT_NV12}, Case{yuv420.get(), AV_PIX_FMT_YUV420P}}) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.swFormat));
    const auto sample =
        MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, c.swFormat, 64, 48));
    ASSERT_TRUE(c.loader->CanLoad(sample));
    const auto frame = c.loader->CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    // Starts right before the load, so the message found below can't come from creating the frame.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(c.loader->LoadFrame(sample, frame));
    // The size in the text is the sample's own, 64 x 48.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("copy cuda frame error, width:64, height:48"),
              std::string::npos);
  }
}

// A picture larger than GL takes: the refusal is warned and no frame is
// made (one without its planes would draw black); every loader alike.
TEST_F(TextureLoaderTest, PlanesGLRefusesAreWarnedAndNoFrameIsMade) {
  GLint maxSize = 0;
  // Asks the driver for its limit, because a fixed size might be accepted on another one.
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  struct Case {
    TextureLoader* loader;
    AVPixelFormat format;
    // Searched for in the log, to show that the warning names the loader that met the error and
    // not a shared helper.
    const char* file;  // the loader's own source
  };
  for (const Case& c : {Case{nv12.get(), AV_PIX_FMT_NV12, "Nv12TextureLoader.cc"},
                        Case{yuv420.get(), AV_PIX_FMT_YUVJ420P, "Yuv420pTextureLoader.cc"},
                        Case{rgb.get(), AV_PIX_FMT_RGBA, "RgbTextureLoader.cc"}}) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.format));
    testing::internal::CaptureStdout();
    // Only the width is out of range. With a limit of 16384 the picture is 16386 wide, and its
    // chroma planes at 8193 would still fit, so for yuvj420p the luma plane is the one refused.
    const auto frame = c.loader->CreateTextureFrame(Described(c.format, maxSize + 2, 16));
    // Ends the capture before the checks, so their own failure messages reach the console.
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frame, nullptr);
    EXPECT_NE(log.find("glGetError: GL_INVALID_VALUE, file: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.file), std::string::npos) << log;
    // The loader has to have fetched the error itself; one left in GL would be blamed on the next
    // call that checks.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// Frames whose planes do not hold the picture their size and format claim
// are refused before GL reads them: without data they drew an empty
// texture, with overlapping rows a picture torn apart, and rows past their
// buffer were read until the process crashed.
TEST_F(TextureLoaderTest, FramesWhosePlanesDoNotHoldThePictureAreNotLoaded) {
  // Makes a frame with real buffers and fills them with one value, so that an accepted upload
  // reads defined bytes. The loop ends at the first missing buffer, as planes may share one.
  const auto buffered = [](AVPixelFormat format, int width, int height) {
    std::shared_ptr<AVFrame> frame = cvn::NewVideoAVFrame(width, height, format, 32);
    for (int plane = 0; plane < 4 && frame->buf[plane]; ++plane)
      std::memset(frame->buf[plane]->data, 0x40, frame->buf[plane]->size);
    return frame;
  };
  struct Case {
    const char* input;
    TextureLoader* loader;
    std::shared_ptr<AVFrame> frame;
    bool loaded;
  };
  std::vector<Case> cases;
  // The control case: an untouched frame from the same helper has to load, so the refusals below
  // are due to the changes made to it.
  cases.push_back({"nv12 with its rows", nv12.get(), buffered(AV_PIX_FMT_NV12, 64, 48), true});
  {
    auto frame = buffered(AV_PIX_FMT_RGBA, 64, 48);
    // Moves to the last of the 48 rows, 47 * 256 = 12032 bytes in for rows of 256 bytes, and then
    // walks backwards. Every row still lies inside the buffer, so a negative line size by itself
    // is no ground for refusal.
    frame->data[0] += frame->linesize[0] * 47;
    frame->linesize[0] = -frame->linesize[0];
    cases.push_back({"rgba stored bottom-up", rgb.get(), frame, true});
  }
  {
    auto frame = buffered(AV_PIX_FMT_NV12, 64, 48);
    // Unreferencing drops the planes and also resets the fields, so format and size are set again;
    // otherwise CanLoad would already refuse the frame.
    av_frame_unref(frame.get());
    frame->format = AV_PIX_FMT_NV12;
    frame->width = 64;
    frame->height = 48;
    cases.push_back({"nv12 without planes", nv12.get(), frame, false});
  }
  {
    auto frame = buffered(AV_PIX_FMT_NV12, 64, 48);
    // Each row would start 16 bytes after the last while 64 are read, so neighbouring rows
    // overlap.
    frame->linesize[0] = 16;
    cases.push_back({"nv12 luma rows of 16 bytes for 64 pixels", nv12.get(), frame, false});
  }
  {
    auto frame = buffered(AV_PIX_FMT_RGB24, 64, 48);
    // All 48 rows would be the same bytes.
    frame->linesize[0] = 0;
    cases.push_back({"rgb24 of line size 0", rgb.get(), frame, false});
  }
  {
    auto frame = buffered(AV_PIX_FMT_RGBA, 64, 48);
    // The buffer needs 64 * 4 * 48 = 12288 bytes for the picture, so row 1 already starts far
    // outside it.
    frame->linesize[0] = 1 << 24;
    cases.push_back({"rgba rows 16 MiB apart in a 12 KiB buffer", rgb.get(), frame, false});
  }
  {
    auto frame = buffered(AV_PIX_FMT_YUV420P, 64, 48);
    // Changes the claim after the allocation: the buffers and line sizes still belong to 64 x 48.
    frame->width = 4000;
    frame->height = 4000;
    cases.push_back({"yuv420p claiming 4000 x 4000 on 64 x 48 planes", yuv420.get(), frame, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto sample = MakeSample(c.frame);
    // CanLoad and CreateTextureFrame go by format and size and succeed for every case; looking at
    // the planes is left to LoadFrame.
    ASSERT_TRUE(c.loader->CanLoad(sample));
    const auto frame = c.loader->CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(c.loader->LoadFrame(sample, frame), c.loaded);
    // Holds for refused frames as well: the refusal has to come before a GL call that would raise
    // an error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

using TextureLoaderDeathTest = TextureLoaderTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is what the alias
// of the fixture is for.
TEST_F(TextureLoaderDeathTest, TheNv12LoaderDownloadsOnlyTwoPlaneCudaFrames) {
  const auto planar =
      MakeSample(fixture::MakeHardwareFrame(AV_HWDEVICE_TYPE_CUDA, AV_PIX_FMT_CUDA, AV_PIX_FMT_YUV420P, 64, 48));
  // Made from a genuine NV12 picture, so that the frame is valid and the mismatch first appears in
  // LoadFrame.
  const auto frame = nv12->CreateTextureFrame(MakeSample(MakePicture(AV_PIX_FMT_NV12, 64, 48, Lines::kTight)));
  ASSERT_NE(frame, nullptr);
  // The load runs in a child process, and its stderr has to match the pattern: yuv420p has 3
  // planes where the loader requires 2, hence "(3 , 2)".
  EXPECT_DEATH(nv12->LoadFrame(planar, frame), R"(Check failed \(CHECK_EQ\(planeCount , 2\)\) .* \(3 , 2\))");
}

TEST_F(TextureLoaderTest, FramesCarryTheLoaderFlagAndOwnTheirTextures) {
  const auto sample = MakeSample(MakePicture(AV_PIX_FMT_RGB24, 16, 8, Lines::kTight));
  // Declared outside the inner scope, because the names are needed after the frame that owned the
  // textures is gone.
  std::vector<GLuint> names;
  {
    const auto frame = rgb->CreateTextureFrame(sample);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(rgb->GetFrameFlag());
    EXPECT_FALSE(nv12->GetFrameFlag());
    for (const auto& plane : frame->GetNativeTextures()) {
      EXPECT_EQ(plane->GetTextureType(), Kestrel::TextureType::Texture2D);
      EXPECT_EQ(plane->GetOwnership(), 0);
      // Keeps the bare GL name and not the plane, as holding the plane would keep its texture
      // alive.
      names.push_back(plane->GetNativeId());
    }
    rgb->Finish();
  }
  // The frame was released at the end of the scope above, so GL must no longer know its names. The
  // check needs the context to be current still, which is why it runs before TearDown.
  for (GLuint name : names) EXPECT_FALSE(glIsTexture(name));
}

}  // namespace
}  // namespace olmrender
