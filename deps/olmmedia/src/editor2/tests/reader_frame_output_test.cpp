// Decoded frames out of an asset reader, with their packets' information.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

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

namespace cvn {
namespace {

// Frames per stream index as `ffmpeg -f framemd5` gives them.
std::map<int, int> FFmpegFrameCounts(const std::string& path) {
  std::string out;
  EXPECT_EQ(mt::Run("ffmpeg -nostdin -v quiet -i " + path + " -f framemd5 -", &out), 0);
  std::map<int, int> counts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    counts[std::stoi(line)]++;
  }
  return counts;
}

struct ReadCounts {
  int frames = 0;
  int decodeFailures = 0;
  ErrorPtr stop;
};

// Reads as the program's consumers do: past packets that fail to decode, up
// to the end or a failing source.
ReadCounts DrainFrames(MediaAssetReaderFrameOutput& output) {
  ReadCounts counts;
  for (;;) {
    MediaSamplePtr frame;
    ErrorPtr error = output.NextSample(frame);
    if (output.IsDecodeFailure(error)) {
      counts.decodeFailures++;
      continue;
    }
    if (error) {
      counts.stop = error;
      break;
    }
    if (!frame) break;
    counts.frames++;
  }
  return counts;
}

TEST(ReaderFrameOutput, DamagedPacketsAreSkippedAsFFmpegSkipsThem) {
  // Every seventh video packet, a key packet among them, gets a NAL length
  // that runs past its end; bytes in the middle of others are zeroed.
  const std::string damaged = mt::Derived(Clip(), "damaged", [](const std::string& path) {
    std::vector<uint8_t> bytes = mt::ReadBytes(path);
    int n = 0;
    for (const mt::Packet& p : mt::Packets(path)) {
      if (p.stream != 0 || p.size < 16) continue;
      ++n;
      if (n % 7 == 1) std::fill_n(bytes.begin() + p.pos, 4, 0xff);
      if (n % 7 == 4) std::fill_n(bytes.begin() + p.pos + p.size / 2, p.size / 4, 0);
    }
    mt::WriteBytes(path, bytes);
  });
  const std::map<int, int> expected = FFmpegFrameCounts(damaged);
  auto asset = std::make_shared<MediaAsset>(damaged, 0);
  ASSERT_EQ(asset->Load(), nullptr);
  auto reader = std::make_shared<MediaAssetReader>(asset);
  auto video = std::make_shared<MediaAssetReaderFrameOutput>(
      asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_VIDEO), OutputSettings{});
  auto audio = std::make_shared<MediaAssetReaderFrameOutput>(
      asset->GetFirstTrackByMediaType(AVMEDIA_TYPE_AUDIO), OutputSettings{});
  reader->AddOutput(video);
  reader->AddOutput(audio);
  ASSERT_EQ(reader->StartReading(), nullptr);
  // Audio first: the damaged video packets read on the way wait for theirs.
  const ReadCounts a = DrainFrames(*audio);
  const ReadCounts v = DrainFrames(*video);
  EXPECT_EQ(a.stop, nullptr);
  EXPECT_EQ(v.stop, nullptr);
  EXPECT_EQ(v.frames, expected.at(video->GetTrack()->streamIndex));
  EXPECT_EQ(a.frames, expected.at(audio->GetTrack()->streamIndex));
  EXPECT_GT(v.decodeFailures, 0);
  EXPECT_EQ(v.decodeFailures, video->DecodeFailures());
  EXPECT_EQ(a.decodeFailures, 0);
}

}  // namespace
}  // namespace cvn
