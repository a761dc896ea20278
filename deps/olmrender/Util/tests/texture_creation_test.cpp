// Textures made from image files and pixels on Mesa's GL, read back by
// drawing them 1:1 into a render target; and the CPU decode functions.
#include "Util/texture_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Base/ColorFormat.h"
#include "Base/ImageCPUData.h"
#include "Gfx/tests/gl_fixture.h"
#include "Source/image_asset.h"
#include "Util/image_utils.h"
#include "av_toolbox/frame_util.h"
#include "image_fixture.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace {

using Kestrel::Id;
using Kestrel::PixelFormat;
using Kestrel::TextureSetup;
using kestrel_test::Pattern;
using testing::FlipRows;
using testing::ImagePath;
using testing::WithAlpha;
using testing::WriteImage;

// Bytes that can be handed to an asset as loaded data but do not decode, which separates decoding
// failures from loading failures.
std::vector<uint8_t> kBroken = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02};

// A PNG of the pattern, the asset over its path (bytes not loaded).
struct PhotoFile {
  // The default name is shared, so a second PhotoFile in the same place overwrites the first one's
  // file. Pass a name of its own when both must exist together.
  PhotoFile(int width, int height, int channels, unsigned seed, const char* name = "photo.png")
      : width(width), height(height), pixels(Pattern(width, height, channels, seed)), path(ImagePath(name)) {
    // EXPECT and not ASSERT, because a fatal assertion returns from the function and gtest does
    // not allow that in a constructor.
    EXPECT_TRUE(WriteImage(path, pixels, width, height, channels == 4 ? "rgba" : "rgb24"));
  }
  int width, height;
  std::vector<uint8_t> pixels;
  std::string path;
};

// Nearest filtering keeps a 1:1 read-back exact. WrapU and WrapV differ so that a mix-up would
// show, and WrapW is left unset to test its default.
TextureSetup Hint(PixelFormat::Code format, Kestrel::Usage::Code usage = Kestrel::Usage::Immutable) {
  TextureSetup hint;
  hint.ColorFormat = format;
  hint.TextureUsage = usage;
  hint.Sampler.MinFilter = Kestrel::TextureFilterMode::Nearest;
  hint.Sampler.MagFilter = Kestrel::TextureFilterMode::Nearest;
  hint.Sampler.WrapU = Kestrel::TextureWrapMode::ClampToEdge;
  hint.Sampler.WrapV = Kestrel::TextureWrapMode::MirroredRepeat;
  return hint;
}

class TextureCreationTest : public kestrel_test::GfxTest {
 protected:
  // The texture's data rows in upload order (first row = bottom row).
  std::vector<uint8_t> ReadTexture(const Id& texture, int width, int height) {
    // The pipeline is built on the first read and reused by later reads of the same test; gtest
    // gives each test a new fixture, so it is not shared between tests.
    if (!copy.IsValid()) copy = MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = texture(tex, uv);"));
    const kestrel_test::Target target = MakeTarget(width, height);
    DrawQuad(target, copy, texture);
    // The result has four bytes per pixel whatever the texture's format. An RGB8 texture samples
    // with alpha 1, so callers compare it with WithAlpha of their pixels.
    return Read(target);
  }
  Id copy;
};

// Decoded rows stay top row first; the upload reverses them unless the
// caller says they are bottom row first already.
TEST_F(TextureCreationTest, AssetBecomesTextureWithAndWithoutRowReversal) {
  struct Case {
    int channels;
    PixelFormat::Code format;
    bool rowsFlipped;
  } cases[] = {{3, PixelFormat::RGB8, false}, {3, PixelFormat::RGB8, true},
               {4, PixelFormat::RGBA8, false}, {4, PixelFormat::RGBA8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, rows flipped " << c.rowsFlipped);
    // Odd sizes: rows of RGB8 pixels are not 4-byte aligned, the middle row stays.
    const PhotoFile photo(13, 7, c.channels, 3);
    ImageAsset asset(photo.path, kNoNetworkId);
    llog::testing::LogCapture log;
    TextureSetup created;
    // The asset has no bytes yet: the call has to load them itself and log that it did, which the
    // checks below confirm through the log and GetData.
    const Id texture = CreateTextureWithAsset(gfx(), &asset, Hint(c.format), &created, c.rowsFlipped);
    ASSERT_TRUE(texture.IsValid());
    EXPECT_TRUE(log.Contains("image asset use to create texture must be loaded."));
    EXPECT_FALSE(asset.GetData().empty());

    const std::vector<uint8_t> rgba = c.channels == 4 ? photo.pixels : WithAlpha(photo.pixels);
    // ReadTexture returns rows in upload order. With rowsFlipped the file's rows go up as they are
    // and come back unchanged; without it they come back reversed.
    const std::vector<uint8_t> expected = c.rowsFlipped ? rgba : FlipRows(rgba, photo.width, photo.height, 4);
    EXPECT_EQ(ReadTexture(texture, photo.width, photo.height), expected);

    EXPECT_EQ(created.Width, 13);
    EXPECT_EQ(created.Height, 7);
    EXPECT_EQ(created.ColorFormat, c.format);
    EXPECT_EQ(created.NumMipMaps, 1u);
    EXPECT_EQ(created.TextureUsage, Kestrel::Usage::Immutable);
    EXPECT_EQ(created.Sampler.WrapU, Kestrel::TextureWrapMode::ClampToEdge);
    EXPECT_EQ(created.Sampler.WrapV, Kestrel::TextureWrapMode::MirroredRepeat);
    // The hint never set WrapW, so this is the default and not a copied value.
    EXPECT_EQ(created.Sampler.WrapW, Kestrel::TextureWrapMode::Repeat);
    EXPECT_EQ(created.ImageData.NumFaces, 1);
    EXPECT_EQ(created.ImageData.NumMipMaps, 1);
    // Size of the one mip level of the one face, without row padding: 273 bytes for three
    // channels, 364 for four.
    EXPECT_EQ(created.ImageData.Sizes[0][0], 13 * 7 * c.channels);
    EXPECT_EQ(gfx().QueryTextureSetup(texture).Width, 13);
  }
}

TEST_F(TextureCreationTest, CameraJpegAndGreyPngExpandToTheHintsChannels) {
  // A JPEG of four flat quadrants on whole 16 x 16 blocks decodes close to them.
  const int w = 64, h = 32;
  std::vector<uint8_t> quadrants;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool right = x >= w / 2, low = y >= h / 2;
      // Red changes between left and right, green between top and bottom, and blue is constant, so
      // swapped channels or mirrored sides exceed the tolerance below.
      quadrants.insert(quadrants.end(), {uint8_t(right ? 220 : 30), uint8_t(low ? 200 : 60), uint8_t(120)});
    }
  const std::string jpg = ImagePath("photo.jpg");
  ASSERT_TRUE(WriteImage(jpg, quadrants, w, h, "rgb24"));
  ImageAsset jpeg(jpg, kNoNetworkId);
  ASSERT_TRUE(jpeg.LoadData());
  // The rows are declared flipped already, so the texture reads back in the picture's own order
  // and can be compared with the quadrants directly.
  const Id texture = CreateTextureWithAsset(gfx(), &jpeg, Hint(PixelFormat::RGBA8), nullptr, true);
  ASSERT_TRUE(texture.IsValid());
  const std::vector<uint8_t> got = ReadTexture(texture, w, h), want = WithAlpha(quadrants);
  // Chroma is interpolated across the quadrant edges; away from them it is flat.
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Twice the distance from the pixel's centre to the middle line, which keeps it in whole
      // numbers. For w = 64 this skips x = 28 to 35, four columns on either side of the edge, and
      // for h = 32 it skips y = 12 to 19.
      if (std::abs(2 * x + 1 - w) < 8 || std::abs(2 * y + 1 - h) < 8) continue;
      for (int k = 0; k < 4; ++k) {
        const size_t i = size_t((y * w + x) * 4 + k);
        worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      }
    }
  // JPEG is lossy, so a channel may be off by up to 8 levels; a lost or swapped channel is off by
  // far more.
  EXPECT_LE(worst, 8);

  const std::vector<uint8_t> grey = Pattern(5, 3, 1, 8);
  const std::string png = ImagePath("grey.png");
  ASSERT_TRUE(WriteImage(png, grey, 5, 3, "gray"));
  ImageAsset greyAsset(png, kNoNetworkId);
  const Id expanded = CreateTextureWithAsset(gfx(), &greyAsset, Hint(PixelFormat::RGBA8), nullptr, true);
  std::vector<uint8_t> expected;
  // One grey value fills red, green and blue, and alpha becomes opaque.
  for (uint8_t v : grey) expected.insert(expected.end(), {v, v, v, 255});
  EXPECT_EQ(ReadTexture(expanded, 5, 3), expected);
}

// The feedback image is the decoded picture before any row reversal, kept
// only when the file holds as many channels as the texture.
TEST_F(TextureCreationTest, FeedbackImageCopiesTheDecodedPicture) {
  struct Case {
    const char* name;
    const char* pixelFormat;
    int fileChannels;
    PixelFormat::Code hint;
    bool kept;
  } cases[] = {{"rgb file, RGB8", "rgb24", 3, PixelFormat::RGB8, true},
               {"rgba file, RGBA8", "rgba", 4, PixelFormat::RGBA8, true},
               {"rgb file, RGBA8", "rgb24", 3, PixelFormat::RGBA8, false},
               {"grey file, RGBA8", "gray", 1, PixelFormat::RGBA8, false},
               {"grey and alpha file, RGBA8", "ya8", 2, PixelFormat::RGBA8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = 5, h = 4;
    const std::vector<uint8_t> pixels = Pattern(w, h, c.fileChannels, 6);
    const std::string path = ImagePath("feedback.png");
    ASSERT_TRUE(WriteImage(path, pixels, w, h, c.pixelFormat));
    ImageAsset asset(path, kNoNetworkId);
    // A stale image from before is replaced or reset.
    auto feedback = std::make_shared<ImageCPUData>(1, 1, 0, 0);
    TextureSetup created;
    const Id texture =
        CreateTextureWithAssetFeedbackImage(gfx(), &asset, Hint(c.hint), &created, &feedback, false);
    ASSERT_TRUE(texture.IsValid());
    EXPECT_EQ(created.ColorFormat, c.hint);
    if (!c.kept) {
      // The stale 1 x 1 image must be gone: a caller that finds a pointer may rely on it being
      // this picture.
      EXPECT_EQ(feedback, nullptr);
      continue;
    }
    ASSERT_NE(feedback, nullptr);
    EXPECT_EQ(feedback->Width(), w);
    EXPECT_EQ(feedback->Height(), h);
    EXPECT_EQ(feedback->GetColorFormat(), c.hint == PixelFormat::RGB8 ? ColorFormat::RGB24 : ColorFormat::RGBA32);
    EXPECT_EQ(feedback->GetUsage(), NOT_SIDE_DATA);
    // The feedback holds the file's rows top row first, although the texture made by the same call
    // has them reversed, as the last check of the loop shows. The copy therefore has to be taken
    // before an in-place reversal.
    EXPECT_EQ(std::vector<uint8_t>(feedback->Data(), feedback->Data() + feedback->DataSize()), pixels);
    const std::vector<uint8_t> rgba = c.fileChannels == 4 ? pixels : WithAlpha(pixels);
    EXPECT_EQ(ReadTexture(texture, w, h), FlipRows(rgba, w, h, 4));
  }

  // A file that does not decode leaves the feedback image as it was.
  ImageAsset broken(kBroken);
  auto before = std::make_shared<ImageCPUData>(1, 1, 0, 0);
  std::shared_ptr<ImageCPUData> feedback = before;
  EXPECT_FALSE(
      CreateTextureWithAssetFeedbackImage(gfx(), &broken, Hint(PixelFormat::RGB8), nullptr, &feedback, false).IsValid());
  // Compares pointers: on a failed decode the caller keeps the very same image object, unlike the
  // reset to null after a successful decode with other channels.
  EXPECT_EQ(feedback, before);
}

TEST_F(TextureCreationTest, AssetsThatGiveNoTexture) {
  {
    llog::testing::LogCapture log;
    // A null asset is an ordinary "no texture" answer without a log line, for creating and for
    // updating alike.
    EXPECT_FALSE(CreateTextureWithAsset(gfx(), nullptr, Hint(PixelFormat::RGB8), nullptr, false).IsValid());
    EXPECT_FALSE(UpdateTextureContentWithAsset(gfx(), Id(), Hint(PixelFormat::RGB8), nullptr, false));
    EXPECT_EQ(log.Text(), "");
  }
  {
    // No test may write a file of this name, since the case depends on loading to fail.
    ImageAsset missing(ImagePath("missing.png"), kNoNetworkId);
    llog::testing::LogCapture log;
    EXPECT_FALSE(CreateTextureWithAsset(gfx(), &missing, Hint(PixelFormat::RGB8), nullptr, false).IsValid());
    EXPECT_TRUE(log.Contains("failed load data"));
  }
  {
    ImageAsset broken(kBroken);
    llog::testing::LogCapture log;
    EXPECT_FALSE(CreateTextureWithAsset(gfx(), &broken, Hint(PixelFormat::RGB8), nullptr, false).IsValid());
    EXPECT_TRUE(log.Contains("failed to load image with error: "));
    // The asset was given its bytes, so the call must go straight to decoding without asking for a
    // load.
    EXPECT_FALSE(log.Contains("must be loaded"));
  }
}

// A picture wider than the GPU's largest texture is a picture this GPU
// cannot show, not a broken call: no texture, one E line, no abort.
TEST_F(TextureCreationTest, PictureLargerThanTheGpuTakesGivesNoTexture) {
  // The limit is asked of the running GL, so each case is exactly one pixel over it on whatever
  // device runs the test.
  const int side = gfx().QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  ASSERT_GT(side, 0);
  const struct {
    const char* name;
    int width, height;
  } cases[] = {{"too wide", side + 1, 2}, {"too high", 2, side + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> pixels = Pattern(c.width, c.height, 3, 3);
    {
      llog::testing::LogCapture log;
      EXPECT_FALSE(
          CreateTextureWithRgbData(gfx(), pixels.data(), c.width, c.height, Hint(PixelFormat::RGB8), nullptr, false)
              .IsValid());
      EXPECT_TRUE(log.Contains("larger than the largest texture")) << log.Text();
    }
    // data() of a non-const vector picks the overload for writable pixels, so together with the
    // call above both overloads are checked against the size limit.
    std::vector<uint8_t> writable = pixels;
    EXPECT_FALSE(
        CreateTextureWithRgbData(gfx(), writable.data(), c.width, c.height, Hint(PixelFormat::RGB8), nullptr, true)
            .IsValid());
  }
  const PhotoFile wide(side + 1, 2, 3, 4, "wide.png");
  ImageAsset asset(wide.path, kNoNetworkId);
  std::shared_ptr<ImageCPUData> feedback;
  // The same limit has to hold when the size is known only after the file is decoded, through both
  // asset functions.
  EXPECT_FALSE(CreateTextureWithAsset(gfx(), &asset, Hint(PixelFormat::RGB8), nullptr, false).IsValid());
  EXPECT_FALSE(
      CreateTextureWithAssetFeedbackImage(gfx(), &asset, Hint(PixelFormat::RGB8), nullptr, &feedback, false).IsValid());
}

TEST_F(TextureCreationTest, ReadOnlyPixelsStayWritablePixelsAreReversedInPlace) {
  const int w = 6, h = 5;
  const std::vector<uint8_t> original = Pattern(w, h, 4, 11);
  const std::vector<uint8_t> readOnly = original;
  // A const pointer selects the overload that must leave the caller's pixels alone, so the
  // reversal has to happen elsewhere.
  const Id fromConst = CreateTextureWithRgbData(gfx(), readOnly.data(), w, h, Hint(PixelFormat::RGBA8), nullptr, false);
  EXPECT_EQ(readOnly, original);
  EXPECT_EQ(ReadTexture(fromConst, w, h), FlipRows(original, w, h, 4));

  std::vector<uint8_t> writable = original;
  // A non-const pointer selects the overload that reverses the rows in the caller's memory.
  // Dropping or adding a const at a call site thus changes what happens to the buffer, though the
  // texture is the same.
  const Id fromMutable = CreateTextureWithRgbData(gfx(), writable.data(), w, h, Hint(PixelFormat::RGBA8), nullptr, false);
  EXPECT_EQ(writable, FlipRows(original, w, h, 4));
  EXPECT_EQ(ReadTexture(fromMutable, w, h), FlipRows(original, w, h, 4));
}

TEST_F(TextureCreationTest, UpdateReplacesPixelsOfAnEqualSetupOnly) {
  const int w = 8, h = 6;
  const std::vector<uint8_t> first = Pattern(w, h, 3, 1), second = Pattern(w, h, 3, 2);
  TextureSetup setup;
  // Dynamic usage is what permits the later updates. The setup filled in here is passed back with
  // each of them as the description of the texture.
  const Id texture = CreateTextureWithRgbData(gfx(), first.data(), w, h, Hint(PixelFormat::RGB8, Kestrel::Usage::Dynamic),
                                              &setup, false);
  ASSERT_TRUE(texture.IsValid());

  EXPECT_TRUE(UpdateTextureContentWithRgbData(gfx(), texture, setup, second.data(), w, h, false));
  EXPECT_EQ(ReadTexture(texture, w, h), WithAlpha(FlipRows(second, w, h, 3)));
  // A frame is committed after each successful update and its read-back, so no two of them fall
  // into one frame.
  gfx().CommitFrameNoPresent();
  // With the rows declared flipped, the pixels arrive in the order given, hence no FlipRows in the
  // next check.
  EXPECT_TRUE(UpdateTextureContentWithRgbData(gfx(), texture, setup, first.data(), w, h, true));
  EXPECT_EQ(ReadTexture(texture, w, h), WithAlpha(first));
  gfx().CommitFrameNoPresent();

  // A photo file of the same size replaces it too.
  const PhotoFile photo(w, h, 3, 9);
  ImageAsset asset(photo.path, kNoNetworkId);
  EXPECT_TRUE(UpdateTextureContentWithAsset(gfx(), texture, setup, &asset, false));
  EXPECT_EQ(ReadTexture(texture, w, h), WithAlpha(FlipRows(photo.pixels, w, h, 3)));
  gfx().CommitFrameNoPresent();

  struct Refused {
    const char* name;
    int width, height;
    Kestrel::Usage::Code usage;
    const char* line;
  } refused[] = {
      {"smaller picture", 4, 3, Kestrel::Usage::Dynamic,
       "update texture content, size not match, texture size: 8x6, data size: 4x3"},
      {"immutable texture", w, h, Kestrel::Usage::Immutable, "can't update content for immutable texture"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    // Only the description changes; the texture itself stays dynamic. The immutable case is
    // therefore refused on the strength of the setup passed in.
    TextureSetup changed = setup;
    changed.TextureUsage = r.usage;
    const std::vector<uint8_t> other = Pattern(r.width, r.height, 3, 5);
    llog::testing::LogCapture log;
    EXPECT_FALSE(UpdateTextureContentWithRgbData(gfx(), texture, changed, other.data(), r.width, r.height, false));
    EXPECT_TRUE(log.Contains(r.line)) << log.Text();
    // A refused update must leave the last accepted picture, the photo, in the texture.
    EXPECT_EQ(ReadTexture(texture, w, h), WithAlpha(FlipRows(photo.pixels, w, h, 3)));
  }

  ImageAsset broken(kBroken);
  llog::testing::LogCapture log;
  EXPECT_FALSE(UpdateTextureContentWithAsset(gfx(), texture, setup, &broken, false));
  EXPECT_TRUE(log.Contains("failed to decode image, error: "));
}

TEST_F(TextureCreationTest, FormatsOtherThanRgb8AndRgba8AreAContractBreach) {
  // A fresh process: a fork of this one, with the GL and Qt threads running, may stall in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Eight bytes per pixel, enough for 4 x 4 pixels of RGBA16, so that the format is the only thing
  // wrong with the call.
  std::vector<uint8_t> pixels(4 * 4 * 8);
  // The pattern is a regular expression, so the parentheses and bars of the check's text are
  // escaped.
  EXPECT_DEATH(CreateTextureWithRgbData(gfx(), pixels.data(), 4, 4, Hint(PixelFormat::RGBA16), nullptr, false),
               "Check failed \\(hint.ColorFormat == PixelFormat::RGB8 \\|\\| hint.ColorFormat == PixelFormat::RGBA8");
}

TEST(FlipRowsTest, RowsMirrorAboutTheMiddle) {
  struct Case {
    int height;
    std::vector<uint8_t> rows, flipped;
  } cases[] = {
      {1, {1, 1, 1}, {1, 1, 1}},
      {2, {1, 1, 1, 2, 2, 2}, {2, 2, 2, 1, 1, 1}},
      {3, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {3, 3, 3, 2, 2, 2, 1, 1, 1}},
      {4, {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}, {4, 4, 4, 3, 3, 3, 2, 2, 2, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<uint8_t> inPlace = c.rows;
    FlipRowsInPlace(inPlace.data(), 1, c.height, PixelFormat::RGB8);
    EXPECT_EQ(inPlace, c.flipped);
    // The buffer starts empty and FlipRowsToBuffer has to size it: for height 4 it ends with 12
    // bytes.
    awl::WritableBufferRef buffer;
    FlipRowsToBuffer(c.rows.data(), 1, c.height, PixelFormat::RGB8, &buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), c.flipped);
  }
  // RGBA8 rows are four bytes per pixel.
  std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};
  FlipRowsInPlace(rgba.data(), 1, 2, PixelFormat::RGBA8);
  EXPECT_EQ(rgba, (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(ImageUtilsTest, DecodeToFramePicksTheFirstProducibleFormat) {
  const std::vector<uint8_t> rgba = Pattern(7, 5, 4, 4);
  const std::string path = ImagePath("rgba.png");
  ASSERT_TRUE(WriteImage(path, rgba, 7, 5, "rgba"));
  const std::vector<uint8_t> file = testing::ReadFile(path);

  struct Case {
    std::vector<int> accept;
    int format;
    int channels;
  } cases[] = {{{AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGB24}, AV_PIX_FMT_RGBA, 4},
               {{AV_PIX_FMT_RGB24, AV_PIX_FMT_RGBA}, AV_PIX_FMT_RGB24, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::shared_ptr<AVFrame> frame;
    // The accept list is in order of preference. In the first case YUV420P comes first but cannot
    // be produced, so RGBA is used; in the second RGB24 wins although the file has alpha.
    ASSERT_TRUE(ImageUtils::DecodeToFrame(file.data(), int(file.size()), c.accept, frame));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->format, c.format);
    EXPECT_EQ(frame->width, 7);
    EXPECT_EQ(frame->height, 5);
    // Rows are packed, 21 bytes for RGB24 and 28 for RGBA. The comparison below reads the plane as
    // one run and would pick up padding otherwise.
    EXPECT_EQ(frame->linesize[0], 7 * c.channels);
    std::vector<uint8_t> want;
    // Takes the first c.channels bytes of every four, so for RGB24 the alpha is dropped and the
    // colour is not blended with it.
    for (size_t i = 0; i < rgba.size(); i += 4) want.insert(want.end(), rgba.begin() + long(i), rgba.begin() + long(i) + c.channels);
    EXPECT_EQ(std::vector<uint8_t>(frame->data[0], frame->data[0] + want.size()), want);

    int width = 0, height = 0;
    awl::WritableBufferRef buffer;
    ASSERT_TRUE(ImageUtils::DecodeToBuffer(file.data(), int(file.size()), c.accept, &width, &height, &buffer));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), want);
  }
}

void PutBig(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  // Most significant byte first: 8193 in four bytes becomes 0, 0, 0x20, 0x01.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

// The header of an 8-bit RGB PSD of that size, with no pixel data: stb_image
// reads missing data as zeros, so it decodes whatever size it claims.
std::vector<uint8_t> PsdHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  // Height comes before width in this header, the reverse of the parameters.
  PutBig(out, height, 4);
  PutBig(out, width, 4);
  out.insert(out.end(), {0, 8, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

// A 24-bit BMP of that size, its pixels black.
std::vector<uint8_t> Bmp(int32_t width, int32_t height) {
  std::vector<uint8_t> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0};
  for (int32_t v : {width, height}) {
    // BMP fields are least significant byte first, the opposite of PutBig.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(uint32_t(v) >> (8 * i)));
  }
  out.insert(out.end(), {1, 0, 24, 0});
  // A 24-bit row is padded to a multiple of four bytes, which never takes more than four bytes per
  // pixel, so this always holds enough. A width of 0 adds nothing: even with 1 << 24 rows the file
  // is 54 bytes.
  out.resize(54 + size_t(width) * 4 * size_t(height), 0);
  return out;
}

// A 2 x 1 BMP of 8-bit indices into `colours` grey colours; its pixels
// after the palette start at `offset` (from the colour count when 0).
std::vector<uint8_t> PalettedBmp(uint32_t colours, uint8_t index, uint32_t offset = 0, uint32_t compression = 0) {
  // The palette follows the 54 header bytes with four bytes per colour, so two colours put the
  // pixels at 62. A caller's own offset can contradict the palette, which one refusal case uses.
  if (offset == 0) offset = 54 + 4 * colours;
  std::vector<uint8_t> out = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t v : {offset, 40u, 2u, 1u}) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  }
  out.insert(out.end(), {1, 0, 8, 0});
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(compression >> (8 * i)));
  out.resize(54, 0);
  // Entry c is the grey of value c, so a decoded pixel shows directly which index was looked up.
  for (uint32_t c = 0; c < colours; ++c) out.insert(out.end(), {uint8_t(c), uint8_t(c), uint8_t(c), 0});
  // The row of two pixels: index 0, then the index under test, then two bytes of padding up to
  // four.
  out.insert(out.end(), {0, index, 0, 0});
  return out;
}

// A JPEG start and a Huffman table segment whose 16 code counts add up to
// more than the 256 codes a table has room for.
const std::vector<uint8_t> kHuffmanOverrun = {0xff, 0xd8, 0xff, 0xc4, 0x01, 0x13, 0x10, 0x20, 0x20, 0x20, 0x20,
                                             0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

std::vector<uint8_t> CameraJpeg() {
  const std::string path = ImagePath("camera.jpg");
  // A function that returns a value cannot use ASSERT, so a failed write is only recorded here and
  // the test goes on.
  EXPECT_TRUE(WriteImage(path, Pattern(32, 16, 3, 5), 32, 16, "rgb24"));
  return testing::ReadFile(path);
}

// The JPEG with its Huffman table segments before the first scan left out.
std::vector<uint8_t> WithoutHuffmanTables(const std::vector<uint8_t>& jpeg) {
  // The two bytes of the start marker have no length field, so they are copied before the walk
  // over the segments.
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  size_t pos = 2;
  // Stops at the first scan (0xda), because the compressed data after it is not laid out as
  // segments with lengths.
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xff && jpeg[pos + 1] != 0xda) {
    // The length field counts its own two bytes but not the two of the marker. A length of 20 at
    // pos 100 therefore ends the segment at 122.
    const size_t end = pos + 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (jpeg[pos + 1] != 0xc4) out.insert(out.end(), jpeg.begin() + long(pos), jpeg.begin() + long(end));
    pos = end;
  }
  // Everything from the scan on is copied unchanged, so the missing tables are the only
  // difference.
  out.insert(out.end(), jpeg.begin() + long(pos), jpeg.end());
  return out;
}

// Pixels a truncated file does not hold come out black, whatever memory the
// decoder was given.
TEST(ImageUtilsTest, MissingPixelsOfATruncatedFileAreBlack) {
  // A raw 24-bit TGA of 64 x 64 pixels, top row first, holding one pixel.
  std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 0x20, 10, 20, 30};
  {
    // Leave used memory behind for the decoder's allocation of the pixels.
    std::vector<uint8_t> used(64 * 64 * 3, 0xAB);
  }
  int width = 0, height = 0;
  awl::WritableBufferRef buffer;
  ASSERT_TRUE(ImageUtils::DecodeToBuffer(tga.data(), int(tga.size()), {AV_PIX_FMT_RGB24}, &width, &height, &buffer));
  ASSERT_EQ(buffer.Size(), 64 * 64 * 3);
  // The file stores blue first, so its pixel 10, 20, 30 comes out as 30, 20, 10.
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + 3), (std::vector<uint8_t>{30, 20, 10}));
  // The other 12285 of the 12288 bytes must be zero; leftovers of the 0xAB block would lower the
  // count.
  EXPECT_EQ(std::count(buffer.Data() + 3, buffer.Data() + buffer.Size(), 0), long(buffer.Size()) - 3);
}

// A palette shorter than the index range is sound while every index lies within it.
TEST(ImageUtilsTest, ShortBmpPaletteDecodes) {
  // Two colours and a highest index of 1, the last that fits; index 5 with the same palette is
  // among the refusals below.
  const std::vector<uint8_t> bmp = PalettedBmp(2, 1);
  int width = 0, height = 0;
  awl::WritableBufferRef buffer;
  ASSERT_TRUE(ImageUtils::DecodeToBuffer(bmp.data(), int(bmp.size()), {AV_PIX_FMT_RGB24}, &width, &height, &buffer));
  EXPECT_EQ(std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()), (std::vector<uint8_t>{0, 0, 0, 1, 1, 1}));
}

// The PNG with its first image data chunk cut to `keep` bytes, its length
// field saying so, or left claiming the full length when `claimFull`.
std::vector<uint8_t> CutImageData(const std::vector<uint8_t>& png, uint32_t keep, bool claimFull) {
  // Chunks begin after the eight signature bytes.
  size_t pos = 8;
  while (pos + 8 <= png.size() && std::string(png.begin() + long(pos) + 4, png.begin() + long(pos) + 8) != "IDAT") {
    // A chunk is four bytes of length, four of type, the data and four of checksum, so the next
    // one is 12 bytes plus the data length further on.
    pos += 12 + (uint32_t(png[pos]) << 24 | uint32_t(png[pos + 1]) << 16 | uint32_t(png[pos + 2]) << 8 | png[pos + 3]);
  }
  // Keeps everything up to the cut, including the chunk's length and type. When claimFull is set,
  // the file ends here and the length field still promises the whole data.
  std::vector<uint8_t> out(png.begin(), png.begin() + long(std::min(pos + 8 + keep, png.size())));
  if (!claimFull && pos + 8 <= out.size()) {
    // The length is stored most significant byte first, so keep = 40 is written as 0, 0, 0, 40.
    for (int i = 0; i < 4; ++i) out[pos + size_t(i)] = uint8_t(keep >> (8 * (3 - i)));
    // The first four zeros take the place of the cut chunk's checksum. The next four are the
    // length of an empty end chunk, followed by its type and checksum.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82});
  }
  return out;
}

// The PNG with, before its end chunk, an image data chunk claiming 1 GB.
std::vector<uint8_t> WithLateLongChunk(std::vector<uint8_t> png) {
  // The end chunk has no data and so takes exactly the last 12 bytes. The new chunk claims
  // 0x4441001a bytes, about 1.1 GB, but only four follow its type before the end chunk. The vector
  // is passed by value, so the caller's copy stays whole.
  png.insert(png.end() - 12, {0x44, 0x41, 0x00, 0x1a, 'I', 'D', 'A', 'T', 0, 0, 0, 0});
  return png;
}

std::vector<uint8_t> PatternPng() {
  const std::string path = ImagePath("pattern.png");
  EXPECT_TRUE(WriteImage(path, Pattern(64, 64, 3, 9), 64, 64, "rgb24"));
  return testing::ReadFile(path);
}

TEST(ImageUtilsTest, RefusalsLeaveTheOutputsAlone) {
  const std::string path = ImagePath("rgb.png");
  ASSERT_TRUE(WriteImage(path, Pattern(4, 4, 3, 1), 4, 4, "rgb24"));
  const std::vector<uint8_t> file = testing::ReadFile(path);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<int> accept;
    const char* line;
  } cases[] = {
      {"no producible format", file, {AV_PIX_FMT_NV12}, "formats not support"},
      {"broken bytes", kBroken, {AV_PIX_FMT_RGB24}, "failed to load image with error: "},
      {"no bytes", {}, {AV_PIX_FMT_RGB24}, "failed to load image with error: "},
      // A few bytes must not make the decoder reserve and fill gigabytes.
      {"bomb", PsdHeader(20000, 20000), {AV_PIX_FMT_RGBA}, "failed to load image with error: image too large"},
      {"one row past the largest", PsdHeader(16384, 8193), {AV_PIX_FMT_RGB24}, "error: image too large"},
      {"width 0", Bmp(0, 3), {AV_PIX_FMT_RGB24}, "failed to load image with error: image has no pixels"},
      {"a row too wide for a frame", Bmp(3801090, 1), {AV_PIX_FMT_RGB24}, "error: image too large"},
      {"Netpbm", {'P', '6', '\n', '2', ' ', '2', '\n', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {AV_PIX_FMT_RGB24}, "failed to load image with error: unsupported image type"},
      {"Huffman table overrun", kHuffmanOverrun, {AV_PIX_FMT_RGBA}, "failed to load image with error: bad JPEG tables"},
      {"BMP index past its palette", PalettedBmp(2, 5), {AV_PIX_FMT_RGB24}, "error: bad BMP palette"},
      {"BMP pixels before its palette", PalettedBmp(0, 0, 46), {AV_PIX_FMT_RGB24}, "error: bad BMP palette"},
      {"BMP of negative compression", PalettedBmp(2, 5, 0, 0xcececf00), {AV_PIX_FMT_RGB24}, "error: bad BMP palette"},
      {"PNG chunk past the end", CutImageData(PatternPng(), 40, true), {AV_PIX_FMT_RGB24}, "error: bad PNG data"},
      {"PNG chunk past the end after the stream's end", WithLateLongChunk(PatternPng()), {AV_PIX_FMT_RGB24},
       "error: bad PNG data"},
      {"PNG data ending before its stream", CutImageData(PatternPng(), 40, false), {AV_PIX_FMT_RGB24},
       "error: bad PNG data"},
      {"BMP of no width and many rows", Bmp(0, 1 << 24), {AV_PIX_FMT_RGB24}, "error: image has no pixels"},
      {"JPEG frame no scan writes", {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xff, 0xd9},
       {AV_PIX_FMT_RGB24}, "error: bad JPEG tables"},
      {"scan without Huffman tables", WithoutHuffmanTables(CameraJpeg()), {AV_PIX_FMT_RGB24},
       "failed to load image with error: bad JPEG tables"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A real frame, not null, so that both a replaced and a cleared output would be noticed.
    const std::shared_ptr<AVFrame> before = cvn::NewVideoAVFrame(2, 2, AV_PIX_FMT_RGB24, 1);
    std::shared_ptr<AVFrame> frame = before;
    llog::testing::LogCapture log;
    EXPECT_FALSE(ImageUtils::DecodeToFrame(c.bytes.data(), int(c.bytes.size()), c.accept, frame));
    EXPECT_EQ(frame, before);
    int width = -1, height = -1;
    // Three bytes, and -1 for the sizes above, are values no decode of these inputs would produce,
    // so any write shows.
    awl::WritableBufferRef buffer(3);
    EXPECT_FALSE(ImageUtils::DecodeToBuffer(c.bytes.data(), int(c.bytes.size()), c.accept, &width, &height, &buffer));
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
    EXPECT_EQ(buffer.Size(), 3);
    // The capture spans both decode calls, so this shows that the line was logged by at least one
    // of them.
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
  }
  std::shared_ptr<AVFrame> frame;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An empty accept list is a caller's mistake and ends the process, unlike bad bytes, which give
  // false. The file is valid, so the list alone causes it.
  EXPECT_DEATH(ImageUtils::DecodeToFrame(file.data(), int(file.size()), {}, frame), "Check failed \\(!acceptFormats.empty\\(\\)\\)");
}

// The table check reads only what the decoder reads: tables in the camera's
// segments pass, bytes after the end of the picture (a camera's trailer) and
// inside application segments are not taken for tables.
TEST(ImageUtilsTest, TableCheckLeavesCameraJpegsAlone) {
  const std::vector<uint8_t> jpeg = CameraJpeg();
  ASSERT_GT(jpeg.size(), 4u);
  std::vector<uint8_t> trailer = jpeg;
  // Leaving out the first two bytes drops the start marker, so only the overrunning table segment
  // lands behind the finished picture.
  trailer.insert(trailer.end(), kHuffmanOverrun.begin() + 2, kHuffmanOverrun.end());
  // The length byte covers itself and its partner plus the 21 table bytes: 2 + 23 - 2 = 23. If it
  // did not match, the walk over the segments would land inside the table bytes.
  std::vector<uint8_t> app = {0xff, 0xd8, 0xff, 0xe1, 0x00, uint8_t(2 + kHuffmanOverrun.size() - 2)};
  app.insert(app.end(), kHuffmanOverrun.begin() + 2, kHuffmanOverrun.end());
  // The camera's own segments follow without their start marker, which the new file already has.
  app.insert(app.end(), jpeg.begin() + 2, jpeg.end());
  // Progressive, with restart markers: tables between scans, markers in the data.
  const std::string source = ImagePath("source.png");
  ASSERT_TRUE(WriteImage(source, Pattern(32, 16, 3, 5), 32, 16, "rgb24"));
  const std::string progressivePath = ImagePath("progressive.jpg");
  // Needs the convert command of ImageMagick on the path; without it the command fails and the
  // test stops here.
  ASSERT_EQ(std::system(("convert " + source + " -interlace JPEG -define jpeg:restart-interval=1 " + progressivePath)
                            .c_str()),
            0);
  const std::vector<uint8_t> progressive = testing::ReadFile(progressivePath);
  for (const auto& [name, bytes] : {std::pair{"plain", jpeg}, {"trailer", trailer}, {"app segment", app},
                                    {"progressive", progressive}}) {
    SCOPED_TRACE(name);
    std::shared_ptr<AVFrame> frame;
    // These files must pass the same check that refuses kHuffmanOverrun on its own; the content is
    // not compared, only the size.
    ASSERT_TRUE(ImageUtils::DecodeToFrame(bytes.data(), int(bytes.size()), {AV_PIX_FMT_RGB24}, frame));
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->height, 16);
  }
}

}  // namespace
}  // namespace olmrender
