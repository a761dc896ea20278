// The photo source on Mesa's GL: prepared once, decoded and uploaded once,
// then the same group on every frame.
#include "Source/image_asset_source.h"

#include <gtest/gtest.h>

#include <fstream>

#include <exiv2/exiv2.hpp>

#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "Core/tests/kestrel_death.h"
#include "Gfx/tests/gl_fixture.h"
#include "editor2/MediaSample.h"
#include "image_fixture.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace olmrender {
namespace {

using Kestrel::Id;
using kestrel_test::Pattern;
using testing::ImagePath;
using testing::WithAlpha;
using testing::WriteImage;

// A JPEG made by ffmpeg, then given an Exif orientation of that type and text.
std::string OrientedPhoto(Exiv2::TypeId type, const std::string& orientation) {
  // The tag is built as a Value of the requested type because assigning plain text would let Exiv2
  // choose the type, and the damaged case needs a text value where a number belongs.
  const std::string path = ImagePath("oriented.jpg");
  EXPECT_TRUE(WriteImage(path, Pattern(16, 16, 3, 2), 16, 16, "rgb24"));
  auto image = Exiv2::ImageFactory::open(path);
  image->readMetadata();
  Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
  value->read(orientation);
  // ExifData::add stores a copy, so the AutoPtr goes on owning the value and frees it on return.
  image->exifData().add(Exiv2::ExifKey("Exif.Image.Orientation"), value.get());
  image->writeMetadata();
  return path;
}

class ImageAssetSourceTest : public kestrel_test::GfxTest {
 protected:
  // Draws the texture unchanged into a target of the same size and reads that target back. The
  // result is RGBA whatever the texture's format, which is why RGB pixels are compared after
  // WithAlpha.
  std::vector<uint8_t> ReadTexture(const Id& texture, int width, int height) {
    const Id copy = MakePipeline(MakeProgram("uniform sampler2D tex;", "fragColor = texture(tex, uv);"));
    const kestrel_test::Target target = MakeTarget(width, height);
    DrawQuad(target, copy, texture);
    return Read(target);
  }
};

TEST_F(ImageAssetSourceTest, PhotoIsUploadedOnceTopRowFirst) {
  // A row of 13 RGB pixels takes 39 bytes, which is not a multiple of 4. An upload that assumed
  // GL's default row alignment of 4 would shift each row against the one before.
  const int w = 13, h = 7;
  const std::vector<uint8_t> pixels = Pattern(w, h, 3, 4);
  const std::string path = ImagePath("photo.png");
  ASSERT_TRUE(WriteImage(path, pixels, w, h, "rgb24"));
  ImageAssetSource source(path, kNoNetworkId);
  // Update needs the engine context, so it is set before the first call; the last test shows what
  // happens without it.
  source.appContext = env->appContext;
  int calls = 0;
  std::shared_ptr<MediaTextureGroup> handed;
  source.SetUpdateCallback([&](std::shared_ptr<MediaTextureGroup>& group) {
    ++calls;
    handed = group;
  });

  // Not prepared: nothing to take, Update does nothing.
  EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  source.Update();
  EXPECT_EQ(source.GetTextureGroup(), nullptr);
  EXPECT_EQ(calls, 0);

  source.Prepare();
  // A value no one sets, to show that a successful check leaves the caller's status as it was.
  int status = 7;
  EXPECT_TRUE(source.PrepareAndCheckUpdate(&status));
  EXPECT_EQ(status, 7);
  source.Update();
  const std::shared_ptr<MediaTextureGroup> group = source.GetTextureGroup();
  ASSERT_NE(group, nullptr);
  // The earlier Update, made before Prepare, did not reach the callback, so this one call belongs
  // to the real upload.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(handed, group);
  // With the photo taken there is no further update to announce, while the group stays available
  // for later frames.
  EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  EXPECT_EQ(source.GetTextureGroup(), group);

  const std::vector<std::shared_ptr<MediaTexture>> textures = group->GetMediaTextures();
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures[0]->GetWidth(), w);
  EXPECT_EQ(textures[0]->GetHeight(), h);
  EXPECT_TRUE(textures[0]->IsVerticalFlip());
  EXPECT_EQ(textures[0]->GetFormatName(), "RGB");
  // Rows as decoded: the first data row is the photo's top row.
  EXPECT_EQ(ReadTexture(textures[0]->GetTexture(), w, h), WithAlpha(pixels));

  const std::vector<cvn::MediaSamplePtr> samples = group->GetSampleGroup()->GetSamples();
  ASSERT_EQ(samples.size(), 1u);
  EXPECT_TRUE(group->GetSampleGroup()->GetCutsceneSamples().empty());
  const std::shared_ptr<AVFrame> frame = samples[0]->GetFrame();
  EXPECT_EQ(frame->format, AV_PIX_FMT_RGB24);
  // Compares 13 * 7 * 3 = 273 bytes in one run, so the frame's rows must also be packed without
  // padding.
  EXPECT_EQ(std::vector<uint8_t>(frame->data[0], frame->data[0] + pixels.size()), pixels);
  const cvn::MediaSampleMeta& meta = *samples[0]->GetMeta();
  EXPECT_EQ(meta.clipIndex, 0);
  EXPECT_EQ(meta.srcTimeMs, 0.0);
  EXPECT_EQ(meta.mediaTimeMs, 0.0);
  EXPECT_EQ(meta.sampleTime.index, 0);
  EXPECT_EQ(meta.sampleTime.timeMs, 0.0);
  EXPECT_EQ(meta.sampleTime.timelineMs, 0.0);
  EXPECT_EQ(meta.rotate, 0.0);
  EXPECT_EQ(group->GetSampleGroup()->groupIndex, 0);
  EXPECT_EQ(group->GetSampleGroup()->auxIndex, -1);

  // Reset drops both the group and the prepared state. The source can be used again, but needs a
  // new Prepare before it reports an update.
  source.Reset();
  EXPECT_EQ(source.GetTextureGroup(), nullptr);
  EXPECT_FALSE(source.PrepareAndCheckUpdate(nullptr));
  source.Prepare();
  EXPECT_TRUE(source.PrepareAndCheckUpdate(nullptr));
}

// Orientations 3, 6 and 8 are pure turns and become 180, 90 and 270 degrees. Orientation 2 is a
// mirror image, which a rotation cannot express, so it gives 0.
TEST_F(ImageAssetSourceTest, ExifOrientationBecomesTheSamplesRotation) {
  struct Case {
    Exiv2::TypeId type;
    const char* orientation;
    double rotate;
  } cases[] = {{Exiv2::unsignedShort, "1", 0},   {Exiv2::unsignedShort, "2", 0},
               {Exiv2::unsignedShort, "3", 180}, {Exiv2::unsignedShort, "6", 90},
               {Exiv2::unsignedShort, "8", 270},
               // A damaged tag whose text is no number is shown unrotated.
               {Exiv2::asciiString, "up", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    ImageAssetSource source(OrientedPhoto(c.type, c.orientation), kNoNetworkId);
    source.appContext = env->appContext;
    source.Prepare();
    ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    source.Update();
    // The turn is carried by the sample's meta, for whoever draws the group to apply.
    EXPECT_EQ(source.GetTextureGroup()->GetSampleGroup()->GetSamples()[0]->GetMeta()->rotate, c.rotate);
  }
  const std::string plain = ImagePath("plain.jpg");
  ASSERT_TRUE(WriteImage(plain, Pattern(16, 16, 3, 2), 16, 16, "rgb24"));
  // The other constructor takes an asset that already exists. This photo has no orientation tag at
  // all, which must give the same 0 as an upright one.
  ImageAssetSource source(std::make_shared<ImageAsset>(plain, kNoNetworkId));
  source.appContext = env->appContext;
  source.Prepare();
  // Update works here without a PrepareAndCheckUpdate before it: the check reports, while Prepare
  // alone makes the photo available.
  source.Update();
  EXPECT_EQ(source.GetTextureGroup()->GetSampleGroup()->GetSamples()[0]->GetMeta()->rotate, 0.0);
}

TEST_F(ImageAssetSourceTest, UnreadablePhotos) {
  // Bytes that do not decode, and a photo wider than the GPU's largest
  // texture: a black 32 x 32 stand-in (never a texture the engine refused)
  // and one E line.
  const std::string broken = ImagePath("broken.jpg");
  {
    std::ofstream out(broken, std::ios::binary);
    // The opening bytes are those of a JPEG and the rest is text, so the file can be read but
    // holds no picture.
    out << "\xff\xd8\xff\xe0 not a picture";
  }
  // The limit is asked from the running GL, so the photo is one pixel too wide on any machine. Two
  // rows keep the file small.
  const int side = gfx().QueryCapability(Kestrel::GfxCapability::MaxTextureSize);
  const std::string wide = ImagePath("wide.png");
  ASSERT_TRUE(WriteImage(wide, Pattern(side + 1, 2, 3, 5), side + 1, 2, "rgb24"));
  std::vector<uint8_t> black;
  // One opaque RGBA pixel per step, 1024 pixels or 4096 bytes in all, the layout ReadTexture
  // returns.
  for (int i = 0; i < 32 * 32; ++i) black.insert(black.end(), {0, 0, 0, 255});
  for (const std::string& path : {broken, wide}) {
    SCOPED_TRACE(path);
    ImageAssetSource source(path, "", kNoNetworkId);
    source.appContext = env->appContext;
    source.Prepare();
    // Both files count as prepared: the failure shows up in Update, when the bytes are turned into
    // a texture.
    ASSERT_TRUE(source.PrepareAndCheckUpdate(nullptr));
    // Capturing starts after Prepare, so the line looked for below must come from Update.
    llog::testing::LogCapture log;
    source.Update();
    const std::string text = log.Text();
    EXPECT_NE(text.find("failed update image to texture: " + path), std::string::npos) << text;
    const std::shared_ptr<MediaTextureGroup> group = source.GetTextureGroup();
    ASSERT_NE(group, nullptr);
    const std::shared_ptr<MediaTexture> standIn = group->GetMediaTextures().at(0);
    EXPECT_EQ(standIn->GetWidth(), 32);
    EXPECT_EQ(standIn->GetHeight(), 32);
    EXPECT_EQ(gfx().QueryResourceInfo(standIn->GetTexture()).State, Kestrel::ResourceState::Valid);
    EXPECT_EQ(ReadTexture(standIn->GetTexture(), 32, 32), black);
    // The sample's frame is replaced together with the texture, so both report 32 and not the
    // width of the wide photo.
    EXPECT_EQ(group->GetSampleGroup()->GetSamples()[0]->GetFrame()->width, 32);
  }

  // A photo that cannot be read never gives a group.
  ImageAssetSource missing(ImagePath("missing.jpg"), kNoNetworkId);
  missing.appContext = env->appContext;
  missing.Prepare();
  EXPECT_FALSE(missing.PrepareAndCheckUpdate(nullptr));
  missing.Update();
  EXPECT_EQ(missing.GetTextureGroup(), nullptr);
}

TEST_F(ImageAssetSourceTest, NoEngineContextIsAContractBreach) {
  // A fresh process: a fork of this one, with the GL and Qt threads running, may stall in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ImagePath("photo.png");
  ASSERT_TRUE(WriteImage(path, Pattern(4, 4, 3, 1), 4, 4, "rgb24"));
  ImageAssetSource source(path, kNoNetworkId);
  // Prepare works without a context; the assertion belongs to Update, which is why it alone is
  // inside the death check.
  source.Prepare();
  EXPECT_KESTREL_DEATH(source.Update(), "KESTREL ASSERT: this->appContext");
}

}  // namespace
}  // namespace olmrender
