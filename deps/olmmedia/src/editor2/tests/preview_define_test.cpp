// Preview names, clip tags, frame margins and uri groups.
#include <gtest/gtest.h>

#include <sstream>

#include "editor2/MediaAssetTrack.h"
#include "editor2/UriConfig.h"
#include "editor2/preview3/CommonDefine.h"

namespace cvn {
namespace {

// Streams the value, so the checks below cover the operator<< of each enum.
template <typename T>
std::string Print(T value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

TEST(PreviewDefine, Names) {
  EXPECT_EQ(Print(PreviewPlayerCommand::kSetAmbientSoundAndVoiceWeight), "SetAmbientSoundAndVoiceWeight");
  EXPECT_EQ(Print(PreviewPlayerCommand::kNone), "None");
  // An unnamed command keeps its number in the text, while the unnamed track, source and clip
  // kinds below print a bare "Unknown".
  EXPECT_EQ(Print(static_cast<PreviewPlayerCommand>(18)), "Unknown:18");
  EXPECT_EQ(Print(static_cast<PreviewTrackType>(3)), "Unknown");
  EXPECT_EQ(Print(PreviewTrackType::kBgm), "bgm");
  EXPECT_EQ(Print(static_cast<PreviewMediaType>(5)), "AUDIO");
  EXPECT_EQ(Print(PreviewMediaType::kVideo), "VIDEO");
  EXPECT_EQ(Print(PreviewSourceType::kImage), "IMAGE");
  EXPECT_EQ(Print(static_cast<PreviewSourceType>(0)), "Unknown");
  EXPECT_EQ(Print(PreviewClipKind::kOptionalVideo), "kOptionalVideo");
  EXPECT_EQ(Print(static_cast<PreviewClipKind>(4)), "Unknown");
  EXPECT_EQ(StreamSpecifierOf(0), "v:0");
  EXPECT_EQ(StreamSpecifierOf(2), "a:0");
  EXPECT_EQ(MediaTypeLetterOf(1), "a");
}

TEST(PreviewDefine, TagsMarginsAndRates) {
  // Track type 0 uses both numbers, type 1 with the flag set uses the first and an L, and type 2
  // uses the first alone, whatever the flag is here.
  EXPECT_EQ(BuildClipFileTag(0, 3, 7, false), "C3-7");
  EXPECT_EQ(BuildClipFileTag(1, 3, 7, true), "C3L");
  EXPECT_EQ(BuildClipFileTag(2, 5, 9, true), "BGM5");
  EXPECT_DEATH(BuildClipFileTag(3, 1, 1, false), "unknown trackName: Unknown");
  // The margin is two and a half frames: at 25 fps a frame lasts 40 ms, so 1000 - 2.5 * 40 = 900.
  EXPECT_DOUBLE_EQ(FrameMarginTime(0, 1000.0, 25.0), 900.0);
  // A rate of zero or below counts as 30 fps, which gives a margin of 2500 / 30, about 83.3 ms,
  // and avoids a division by zero.
  EXPECT_DOUBLE_EQ(FrameMarginTime(0, 1000.0, 0.0), 1000.0 - 2500.0 / 30.0);
  EXPECT_DOUBLE_EQ(FrameMarginTime(0, 1000.0, -5.0), 1000.0 - 2500.0 / 30.0);
  // Track type 1 gets no margin, so the duration comes back whole.
  EXPECT_DOUBLE_EQ(FrameMarginTime(1, 1000.0, 25.0), 1000.0);
  // The margin alone would give 900; the 800 passed in is lower and wins.
  EXPECT_DOUBLE_EQ(ClampedFrameMarginTime(0, 1000.0, 800.0, 25.0), 800.0);
  EXPECT_DOUBLE_EQ(FrameRateToFps({30000, 1001}), 30000.0 / 1001.0);
  // A zero on either side of the fraction falls back to 30 fps, so callers get neither a zero rate
  // nor an infinite one.
  EXPECT_DOUBLE_EQ(FrameRateToFps({0, 1}), 30.0);
  EXPECT_DOUBLE_EQ(FrameRateToFps({25, 0}), 30.0);
  EXPECT_EQ(kPreviewError57030004->code, -57030004);
  EXPECT_STREQ(kPreviewError57030004->domain, "com.corvana.dyr.Prvw3");
  EXPECT_EQ(NewPreviewError(-1, "x")->description, "x");
}

TEST(UriConfig, GroupsFillAndClone) {
  const auto group = UriConfig::CreateUriGroup({"/a.mp4", "/b.mp4", "/c.mp4"}, true, 640, 480, 25.0,
                                               1000, {1, 2});
  // Fatal on a wrong size, because group[2] is indexed below.
  ASSERT_EQ(group.size(), 3u);
  for (const auto& config : group) {
    EXPECT_EQ(config->width_, 640);
    EXPECT_EQ(config->height_, 480);
    EXPECT_DOUBLE_EQ(config->frameRate_, 25.0);
    EXPECT_EQ(config->bitRate_, 1000);
    EXPECT_TRUE(config->flag_);
    EXPECT_EQ(config->index_, -1);
    // The list passed last has two values for three urls, and no config takes its user data from
    // it: all stay at 0.
    EXPECT_EQ(config->GetUserData(), 0u);
  }
  EXPECT_EQ(group[2]->GetUrl(), "/c.mp4");
  EXPECT_TRUE(UriConfig::CreateUriGroup({}, false, 0, 0, 0, 0, {}).empty());

  auto track = std::make_shared<MediaAssetTrack>();
  track->width = 320;
  track->height = 240;
  // A zero denominator makes this rate unusable, so the config must end up with the 30 fps
  // fallback and not with 25.
  track->frameRate = {25, 0};
  track->bitRate = 77;
  UriConfig config("/v.mp4");
  config.FillFromTrack(track);
  EXPECT_EQ(config.width_, 320);
  EXPECT_DOUBLE_EQ(config.frameRate_, 30.0);
  EXPECT_EQ(config.bitRate_, 77);

  // The unique key is built from the number of entries and the first url, not from the whole JSON
  // text, and the http entry makes the list count as network media. User data is set before Clone
  // to show that the copy carries it.
  UriConfig list("EmuJson:{\"EmuVersion\":1,\"playlist\":[{\"url\":\"http://c/a.mp4\",\"totalSrcDurationMs\":5}]}");
  list.SetUserData(9);
  const auto clone = list.Clone();
  EXPECT_EQ(clone->GetUniqueKey(), "EmuJson[size:1;first:http://c/a.mp4]");
  EXPECT_TRUE(clone->IsNetwork());
  EXPECT_EQ(clone->GetUserData(), 9u);
}

}  // namespace
}  // namespace cvn
