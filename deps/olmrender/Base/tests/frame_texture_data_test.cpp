// The frame texture, its entries and side data, and the texture group built
// from a sample group; no GL: the media textures here own nothing.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "Base/FrameTextureData.h"
#include "Base/MediaTexture.h"
#include "Base/MediaTextureGroup.h"
#include "editor2/MediaSample.h"
#include "llog/llog.h"

namespace olmrender {
namespace {

using Samples = std::vector<cvn::MediaSamplePtr>;
using Textures = std::vector<std::shared_ptr<MediaTexture>>;

// A sample with a decoded frame of the size and the times given.
cvn::MediaSamplePtr MakeSample(int width, int height, double ptsMs = -1.0, double mediaMs = -1.0,
                               int serialId = -1) {
  // av_frame_free takes the address of the pointer, so the deleter passes its own parameter. No
  // pixel buffer is allocated, because the tests read only the size and the times.
  std::shared_ptr<AVFrame> frame(av_frame_alloc(), [](AVFrame* f) { av_frame_free(&f); });
  frame->width = width;
  frame->height = height;
  auto sample = std::make_shared<cvn::MediaSample>(frame);
  sample->GetMeta()->srcTimeMs = ptsMs;
  sample->GetMeta()->mediaTimeMs = mediaMs;
  sample->GetMeta()->auxInt2 = serialId;
  // The fixed index 3 lets a test tell a sample's own time from a default one, whose index is
  // expected to be 0.
  sample->GetMeta()->sampleTime = cvn::MediaSampleTime(3, ptsMs);
  return sample;
}

// Distinct media textures of the given widths that own no engine resources.
Textures MakeTextures(const std::vector<int>& widths) {
  // The height is half the width, so 64 gives a 64 by 32 texture. All of them carry the same id,
  // so tests must tell them apart by pointer or width. With a null gfx and a default label there
  // is nothing to destroy.
  Textures textures;
  for (int width : widths) {
    textures.push_back(std::make_shared<MediaTexture>(
        nullptr, width, width / 2, std::vector<Kestrel::Id>{Kestrel::Id(1, 0, 7)},
        Kestrel::ResourceLabel(), nullptr));
  }
  return textures;
}

// An image with a size, a colour format and a usage but no buffer, enough for tests that look only
// at usage and object identity.
std::shared_ptr<ImageCPUData> SideData(int usage) {
  return std::make_shared<ImageCPUData>(4, 2, 16, usage);
}

// Probes the usages in rising numeric order, so the result is sorted by value whatever order they
// were added in. A usage above ROTATION_QUAT would not be seen.
std::vector<int> Usages(const FrameTextureData& frame) {
  std::vector<int> usages;
  for (int usage = 0; usage <= ROTATION_QUAT; ++usage) {
    if (frame.HasSideData(usage)) usages.push_back(usage);
  }
  return usages;
}

// A lone sample is tagged 0, as a whole picture, while a pair is tagged 1 and 2, as the parts of
// one picture. The tag depends on the number of samples, not on the position in the texture list.
TEST(WrapToTextureDataTest, TagsSubImagesAndTakesTexturesFromFirst) {
  const Textures textures = MakeTextures({10, 20, 30, 40});
  struct Case {
    size_t samples;
    int first;
    std::vector<int> subImages;
  };
  // In the last case the two samples start at texture 2 and take textures 2 and 3, the ones 30 and
  // 40 wide, which uses the list up exactly.
  const Case cases[] = {{0, 0, {}}, {1, 0, {0}}, {1, 3, {0}}, {2, 0, {1, 2}}, {2, 2, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples from " << c.first);
    Samples samples;
    for (size_t i = 0; i < c.samples; ++i) samples.push_back(MakeSample(8, 8));
    std::vector<TextureData> out(1);  // entries already there stay
    EXPECT_TRUE(WrapToTextureData(samples, textures, c.first, out));
    // The entry present before the call stays at index 0, so sample i is found at 1 + i.
    ASSERT_EQ(out.size(), 1 + c.samples);
    for (size_t i = 0; i < c.samples; ++i) {
      EXPECT_EQ(out[1 + i].mediaSample, samples[i]);
      EXPECT_EQ(out[1 + i].mediaTexture, textures[static_cast<size_t>(c.first) + i]);
      EXPECT_EQ(out[1 + i].subImage, c.subImages[i]);
    }
  }
}

TEST(WrapToTextureDataDeathTest, RefusesThreeSamplesAndTooFewTextures) {
  const Textures textures = MakeTextures({10, 20, 30});
  const Samples three = {MakeSample(8, 8), MakeSample(8, 8), MakeSample(8, 8)};
  std::vector<TextureData> out;
  // Three textures are at hand for the three samples, so it is the number of samples that is
  // refused here, not a lack of textures.
  EXPECT_DEATH(WrapToTextureData(three, textures, 0, out),
               R"(Check failed \(false\) .*more than 2 sub image of a virutal texture is not support yet: 3)");
  const Samples two = {MakeSample(8, 8), MakeSample(8, 8)};
  // Two samples from index 2 would need textures 2 and 3, but the list ends at 2.
  EXPECT_DEATH(WrapToTextureData(two, textures, 2, out), "Check failed");
}

TEST(FrameTextureDataTest, SideDataIsOnePerUsageAndKeepsItsOrder) {
  FrameTextureData frame({});
  for (int usage : {STITCH_UV_MAP, FUSION_LEFT_MAP, STITCH_ALPHA_MAP, COLOR_ADJUST_MAP})
    frame.AddSideData(SideData(usage));
  EXPECT_EQ(frame.GetSideData(FUSION_LEFT_MAP)->GetUsage(), FUSION_LEFT_MAP);
  // A missing usage is an ordinary answer, null, while a bad index to GetTextureData is fatal.
  EXPECT_EQ(frame.GetSideData(REMAP_MAP), nullptr);

  frame.RemoveSideData({STITCH_UV_MAP, STITCH_ALPHA_MAP});
  EXPECT_EQ(Usages(frame), (std::vector<int>{FUSION_LEFT_MAP, COLOR_ADJUST_MAP}));
  // A usage removed may come back.
  frame.AddSideData(SideData(STITCH_UV_MAP));
  EXPECT_TRUE(frame.HasSideData(STITCH_UV_MAP));
  frame.ClearSideData();
  EXPECT_TRUE(Usages(frame).empty());
}

TEST(FrameTextureDataDeathTest, FatalChecks) {
  // The single entry has neither texture nor sample, so the width and height getters below have
  // nothing to answer from.
  FrameTextureData frame({TextureData{}});
  frame.AddSideData(SideData(REMAP_MAP));
  // The first REMAP_MAP image is already in the frame. Replacing one takes a RemoveSideData first,
  // since a second add of the same usage is fatal.
  EXPECT_DEATH(frame.AddSideData(SideData(REMAP_MAP)),
               R"(Check failed \(!HasSideData\(sidedata->GetUsage\(\)\)\) .*sidedata with usage: 6)");
  EXPECT_DEATH(frame.GetTextureData(1),
               R"(Check failed \(index >= 0 && index < textureDatas_.size\(\)\) .*bad index: 1)");
  EXPECT_DEATH(frame.GetTextureData(-1), "bad index: -1");
  EXPECT_DEATH(frame.GetStabQuatFromGlidelock(),
               R"(Check failed \(stabQuatFromGlidelock_.has_value\(\)\))");
  EXPECT_DEATH(frame.GetTextureWidth(),
               "get texture width fail, FrameTextureData both no MediaTexture and no MediaSample");
  EXPECT_DEATH(frame.GetTextureHeight(),
               "get texture height fail, FrameTextureData both no MediaTexture and no MediaSample");
  // Two entries make 0 and 1 the valid indices. Index 0 passes and index 2, equal to the count,
  // trips the check.
  auto source = std::make_shared<FrameTextureData>(std::vector<TextureData>(2));
  EXPECT_DEATH(FrameTextureData::MakeWithSubParts(source, {0, 2}), R"(Check failed \(index < count\))");
}

TEST(FrameTextureDataTest, MakeWithSubPartsCopiesEntriesAndSharesSideData) {
  const Textures textures = MakeTextures({10, 20});
  const Samples samples = {MakeSample(8, 8), MakeSample(8, 8)};
  std::vector<TextureData> entries;
  WrapToTextureData(samples, textures, 0, entries);
  auto source = std::make_shared<FrameTextureData>(entries);
  source->AddSideData(SideData(STITCH_UV_MAP));
  // Set on the source so that the test can tell the two ways of deriving a frame apart: the
  // sub-part frame drops the quaternion, the copy constructor keeps it.
  source->stabQuatFromGlidelock_ = std::array<float, 4>{1, 0, 0, 0};

  const auto part = FrameTextureData::MakeWithSubParts(source, {1});
  ASSERT_EQ(part->GetTextureDataCount(), 1u);
  EXPECT_EQ(part->GetTextureData(0).mediaTexture, textures[1]);
  // The entry keeps the tag it had in the source, 2, although it is now the only entry of its
  // frame.
  EXPECT_EQ(part->GetTextureData(0).subImage, 2);
  // The pointers are equal, so both frames refer to one side data object and a change made to it
  // through one is seen through the other.
  EXPECT_EQ(part->GetSideData(STITCH_UV_MAP), source->GetSideData(STITCH_UV_MAP));
  EXPECT_FALSE(part->stabQuatFromGlidelock_.has_value());

  // The order of the indices sets the order of the entries, so {1, 0} reverses them.
  const auto swapped = FrameTextureData::MakeWithSubParts(source, {1, 0});
  EXPECT_EQ(swapped->GetMediaTextures(), (Textures{textures[1], textures[0]}));

  // The copy shares side data objects and keeps the quaternion.
  const FrameTextureData copy(*source);
  EXPECT_EQ(copy.GetSideData(STITCH_UV_MAP), source->GetSideData(STITCH_UV_MAP));
  EXPECT_EQ(copy.GetStabQuatFromGlidelock()[0], 1.0f);
}

TEST(FrameTextureDataTest, FirstEntryAnswersSizeAndTimes) {
  const Textures textures = MakeTextures({64});
  // Source time 40 and media time 1040 differ, so a getter that read the wrong one would fail. The
  // frame size also differs from the 64 by 32 of the texture.
  const auto sample = MakeSample(320, 240, 40.0, 1040.0, 5);
  struct Case {
    const char* what;
    TextureData entry;
    int width, height;
    double ptsMs;
    int serialId;
    double sampleTimeMs;
  };
  const Case cases[] = {
      {"texture and sample: the texture's size", {textures[0], sample, 0}, 64, 32, 40.0, 5, 40.0},
      {"sample only: its frame's size", {nullptr, sample, 0}, 320, 240, 40.0, 5, 40.0},
      {"texture only: no times", {textures[0], nullptr, 0}, 64, 32, 0.0, -1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The empty second entry must not influence the answers, which come from the first entry
    // alone.
    const FrameTextureData frame({c.entry, TextureData{}});
    EXPECT_EQ(frame.GetTextureWidth(), c.width);
    EXPECT_EQ(frame.GetTextureHeight(), c.height);
    EXPECT_EQ(frame.GetPtsMs(), c.ptsMs);
    EXPECT_EQ(frame.GetSrcSerialId(), c.serialId);
    EXPECT_EQ(frame.GetSampleTime().timeMs, c.sampleTimeMs);
    // Without a sample the sample time is a default one with index 0.
    EXPECT_EQ(frame.GetSampleTime().index, c.entry.mediaSample ? 3 : 0);
  }
}

TEST(MediaTextureGroupTest, OneFrameTextureWithoutCutsceneSamples) {
  // The second sample's times are one millisecond later, which shows that the group answers with
  // those of its first sample.
  const Samples samples = {MakeSample(8, 8, 33.0, 1033.0), MakeSample(8, 8, 34.0, 1034.0)};
  auto group = std::make_shared<cvn::VideoSampleGroup>(samples);
  const Textures textures = MakeTextures({10, 20});
  MediaTextureGroup textureGroup(group, textures);

  ASSERT_EQ(textureGroup.GetFrameTextureCount(), 1u);
  EXPECT_EQ(textureGroup.GetSampleGroup(), group);
  EXPECT_EQ(textureGroup.GetMediaTextures(), textures);
  EXPECT_EQ(textureGroup.GetFrameTexture(0)->GetTextureData(1).subImage, 2);
  EXPECT_EQ(textureGroup.GetPtsMs(), 33.0);
  EXPECT_EQ(textureGroup.GetMediaTimeMs(), 1033.0);
  EXPECT_EQ(textureGroup.GetSampleTime().timeMs, 33.0);

  // Capturing has to begin before the call, as the missing cutscene is reported only by a log line
  // and a result of 0.
  testing::internal::CaptureStderr();
  EXPECT_EQ(textureGroup.GetTransMediaTimeMs(), 0.0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no cutscene samples, GetTransMediaTimeMs failed."), std::string::npos);
}

TEST(MediaTextureGroupTest, CutsceneSamplesTakeTheTexturesAfterTheSamples) {
  const Samples samples = {MakeSample(8, 8, 33.0, 1033.0)};
  const Samples cutscene = {MakeSample(8, 8, 90.0, 5090.0), MakeSample(8, 8, 91.0, 5091.0)};
  auto group = std::make_shared<cvn::VideoSampleGroup>(samples, cutscene);
  const Textures textures = MakeTextures({10, 20, 30});
  // Without textures the group starts with no frame textures; SetTextures builds them later.
  MediaTextureGroup textureGroup(group);
  EXPECT_EQ(textureGroup.GetFrameTextureCount(), 0u);
  textureGroup.SetTextures(textures);

  ASSERT_EQ(textureGroup.GetFrameTextureCount(), 2u);
  EXPECT_EQ(textureGroup.GetFrameTexture(0)->GetMediaTextures(), (Textures{textures[0]}));
  const auto& second = textureGroup.GetFrameTexture(1);
  // The one plain sample uses texture 0, so the cutscene's pair begins at texture 1.
  EXPECT_EQ(second->GetMediaTextures(), (Textures{textures[1], textures[2]}));
  EXPECT_EQ(second->GetTextureData(0).mediaSample, cutscene[0]);
  // Tags are counted anew in each frame texture: the first cutscene sample is 1 although it uses
  // the second texture.
  EXPECT_EQ(second->GetTextureData(0).subImage, 1);
  EXPECT_EQ(textureGroup.GetMediaTextures(), textures);
  EXPECT_EQ(textureGroup.GetTransMediaTimeMs(), 5090.0);
  EXPECT_EQ(textureGroup.GetMediaTimeMs(), 1033.0);
}

TEST(MediaTextureGroupDeathTest, FatalChecks) {
  EXPECT_DEATH(MediaTextureGroup(nullptr), R"(Check failed \(sampleGroup != nullptr\))");
  auto group = std::make_shared<cvn::VideoSampleGroup>(Samples{MakeSample(8, 8)});
  MediaTextureGroup textureGroup(group, MakeTextures({10}));
  // The constructor has already built the frame textures, and they can be set only once.
  EXPECT_DEATH(textureGroup.SetTextures(MakeTextures({10})),
               R"(Check failed \(frameTextures_.empty\(\)\))");
  EXPECT_DEATH(textureGroup.GetFrameTexture(1),
               R"(Check failed \(index >= 0 && index < frameTextures_.size\(\)\) .*bad index: 1)");
}

TEST(ImageCPUDataTest, AnEmptyImageTakesItsFilledBufferLater) {
  ImageCPUData image(2, 1, 16, FISHEYE_ALPHA_MAP);
  // The size in bytes is that of the buffer held, not one worked out from width, height and
  // format, so it is 0 until SetBuffer.
  EXPECT_EQ(image.DataSize(), 0);
  const float alpha[2] = {0.25f, 1.0f};
  image.SetBuffer(awl::ReadOnlyBufferRef(reinterpret_cast<const uint8_t*>(alpha), sizeof(alpha)));
  // Two floats of 4 bytes each.
  EXPECT_EQ(image.DataSize(), 8);
  EXPECT_EQ(reinterpret_cast<const float*>(image.Data())[1], 1.0f);
  EXPECT_EQ(image.Width(), 2);
  EXPECT_EQ(image.Height(), 1);
  EXPECT_EQ(image.GetColorFormat(), 16);
  EXPECT_EQ(image.GetUsage(), FISHEYE_ALPHA_MAP);
}

}  // namespace
}  // namespace olmrender
