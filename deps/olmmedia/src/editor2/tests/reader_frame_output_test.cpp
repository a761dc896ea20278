// Decoded frames out of an asset reader, with their packets' information.
#include <gtest/gtest.h>

#include "av_toolbox/packet_util.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

std::string Clip() {
  return mt::Media(
      "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
      "-t 2 -c:v libx264 -bf 2 -g 25 -c:a aac -b:a 64k",
      "mp4");
}

TEST(ReaderFrameOutput, FramesCarryTheirPacketsMeta) {
  auto asset = std::make_shared<MediaAsset>(Clip(), 0);
  ASSERT_EQ(asset->Load(), nullptr);
  auto reader = std::make_shared<MediaAssetReader>(asset);
  auto video = std::make_shared<MediaAssetReaderFrameOutput>(
      asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO), OutputSettings{});
  auto audio = std::make_shared<MediaAssetReaderFrameOutput>(
      asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO), OutputSettings{});
  reader->AddOutput(video);
  reader->AddOutput(audio);
  ASSERT_EQ(reader->StartReading(), nullptr);
  for (OutputSettingKey key :
       {OutputSettingKey::kCodecID, OutputSettingKey::kExtradata, OutputSettingKey::kPacketTimebase,
        OutputSettingKey::kAudioSampleRate, OutputSettingKey::kAudioChannelLayout,
        OutputSettingKey::kAudioChannels, OutputSettingKey::kAudioSampleFormat,
        OutputSettingKey::kBitsPerCodedSample}) {
    EXPECT_EQ(audio->GetSettings().count(key), 1u) << static_cast<int>(key);
  }

  std::vector<int64_t> videoPts;
  for (const mt::Packet& p : mt::Packets(Clip())) {
    if (p.stream == video->GetTrack()->streamIndex) videoPts.push_back(p.pts);
  }
  std::sort(videoPts.begin(), videoPts.end());
  std::vector<int64_t> framePts;
  for (;;) {
    MediaSamplePtr frame;
    ASSERT_EQ(video->NextSample(frame), nullptr);
    if (!frame) break;
    framePts.push_back(frame->GetFrame()->pts);
    const AVRational tb = video->GetTrack()->timeBase;
    EXPECT_DOUBLE_EQ(frame->GetMeta()->sampleTime.timeMs, TimestampToMs(frame->GetFrame()->pts, tb));
    EXPECT_TRUE(GetNextVideoPacketTs(frame->GetMeta()).has_value());
  }
  EXPECT_EQ(framePts, videoPts);
  EXPECT_EQ(video->GetFormat(), AV_PIX_FMT_YUV420P);
  MediaSamplePtr after;
  EXPECT_EQ(video->NextSample(after), nullptr);
  EXPECT_EQ(after, nullptr);

  int samples = 0;
  for (;;) {
    MediaSamplePtr frame;
    ASSERT_EQ(audio->NextSample(frame), nullptr);
    if (!frame) break;
    EXPECT_EQ(frame->GetFrame()->sample_rate, 48000);
    samples += frame->GetFrame()->nb_samples;
  }
  EXPECT_NEAR(samples, 2 * 48000, 2048);
}

TEST(ReaderFrameOutput, OversizedPacketRefused) {
  auto track = std::make_shared<MediaAssetTrack>();
  track->mediaType = AVMEDIA_TYPE_VIDEO;
  track->codecId = AV_CODEC_ID_H264;
  track->width = 1920;
  track->height = 1080;  // aligns down to 1056
  track->timeBase = {1, 90000};
  MediaAssetReaderFrameOutput output(track, OutputSettings{});
  const int limit = 3 * 1920 * 1056;
  auto fits = std::make_shared<MediaSample>(NewPacketWithSize(limit));
  EXPECT_EQ(output.CheckPacketValidity(fits), nullptr);
  std::shared_ptr<AVPacket> big = NewPacketWithSize(limit + 1);
  big->pts = 7;
  ErrorPtr error = output.CheckPacketValidity(std::make_shared<MediaSample>(big));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57011103);
  EXPECT_STREQ(error->domain, "com.corvana.dyr.MediaAssetReaderFrameOutput");
  EXPECT_EQ(error->description, "Invalid packet size 6082561 pts 7");
}

}  // namespace
}  // namespace cvn
