// Decoded frames out of an asset reader, with their packets' information.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderFrameOutput.h"
#include "llog/testing/log_capture.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;

// Two seconds at 25 fps give 50 frames. B-frames make decode order differ from presentation order,
// so a frame matched to the wrong packet shows up in the checks.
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
  // The output was created with empty settings, so all of these audio entries must have been
  // filled in by the time StartReading returns.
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
  // ffprobe lists packets in file order, which is decode order; the decoder emits frames by
  // presentation time, so the reference has to be sorted before comparing.
  std::sort(videoPts.begin(), videoPts.end());
  std::vector<int64_t> framePts;
  for (;;) {
    MediaSamplePtr frame;
    ASSERT_EQ(video->NextSample(frame), nullptr);
    // The end is a null frame together with a null error. The call after the loop checks that
    // asking again gives the same answer.
    if (!frame) break;
    framePts.push_back(frame->GetFrame()->pts);
    const AVRational tb = video->GetTrack()->timeBase;
    EXPECT_DOUBLE_EQ(frame->GetMeta()->sampleTime.timeMs, TimestampToMs(frame->GetFrame()->pts, tb));
    // The value belongs to the packet; finding it on a frame shows that the meta crossed the
    // decoder.
    EXPECT_TRUE(GetNextVideoPacketTs(frame->GetMeta()).has_value());
  }
  EXPECT_EQ(framePts, videoPts);
  EXPECT_EQ(video->GetFormat(), AV_PIX_FMT_YUV420P);
  MediaSamplePtr after;
  EXPECT_EQ(video->NextSample(after), nullptr);
  EXPECT_EQ(after, nullptr);

  // Video was drained to its end first, so audio packets met on the way must have been kept for
  // this loop.
  int samples = 0;
  for (;;) {
    MediaSamplePtr frame;
    ASSERT_EQ(audio->NextSample(frame), nullptr);
    if (!frame) break;
    EXPECT_EQ(frame->GetFrame()->sample_rate, 48000);
    samples += frame->GetFrame()->nb_samples;
  }
  // AAC comes in frames of 1024 samples with encoder delay and padding, so the total is allowed to
  // be two such frames away from 96000.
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
  // 1080 rounds down to 33 * 32 = 1056, so the limit is 3 * 1920 * 1056 = 6082560 bytes. A packet
  // of exactly that size passes, and one byte more gives the 6082561 in the message.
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
  // EXPECT is used because ASSERT would need a function that returns void.
  EXPECT_EQ(mt::Run("ffmpeg -nostdin -v quiet -i " + path + " -f framemd5 -", &out), 0);
  std::map<int, int> counts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Header lines of the framemd5 format start with '#'.
    if (line.empty() || line[0] == '#') continue;
    // Each remaining line begins with the stream index, and stoi stops at the comma after it: "1,
    // 0, ..." counts for stream 1.
    counts[std::stoi(line)]++;
  }
  return counts;
}

// stop stays null when the track was read to its end; decode failures are counted and do not set
// it.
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
    // This has to come before the general error check, since a decode failure is a non-null error
    // too and would otherwise end the loop. It is also called with null errors and must answer
    // false to them, or frames would not be counted and the end would not be seen.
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
      // Stream 0 is the video, the first input of the clip. Packets under 16 bytes are left alone
      // and do not advance n, so the pattern counts larger packets.
      if (p.stream != 0 || p.size < 16) continue;
      ++n;
      // Hits packets 1, 8, 15 and so on; the first is the opening key packet. Four 0xff bytes at
      // the packet's file offset make its first NAL length larger than any packet here.
      if (n % 7 == 1) std::fill_n(bytes.begin() + p.pos, 4, 0xff);
      // Hits packets 4, 11, 18 and so on. The NAL length at the start stays valid: in a packet of
      // 400 bytes, bytes 200 to 299 become zero.
      if (n % 7 == 4) std::fill_n(bytes.begin() + p.pos + p.size / 2, p.size / 4, 0);
    }
    mt::WriteBytes(path, bytes);
  });
  // The reference is taken from the damaged file itself, so the reader has to lose as many frames
  // as the ffmpeg tool does.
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
  // Without at least one failure the damage would have had no effect, and the equal frame counts
  // would prove nothing about skipping.
  EXPECT_GT(v.decodeFailures, 0);
  EXPECT_EQ(v.decodeFailures, video->DecodeFailures());
  EXPECT_EQ(a.decodeFailures, 0);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// The 1/1000 time base makes a pts equal to its milliseconds. Frame rate, format and extradata
// stay at their defaults unless a test sets them.
std::shared_ptr<MediaAssetTrack> Track(AVMediaType type, AVCodecID codec, int width, int height) {
  auto track = std::make_shared<MediaAssetTrack>();
  track->mediaType = type;
  track->codecId = codec;
  track->width = width;
  track->height = height;
  track->timeBase = {1, 1000};
  return track;
}

// The packets in flight, reachable from a test.
class ProbedOutput : public MediaAssetReaderFrameOutput {
 public:
  using MediaAssetReaderFrameOutput::MediaAssetReaderFrameOutput;
  // Returns the live cache by reference, so a test can Put a packet and call PostProcessOutSample
  // without a reader or an open decoder.
  PacketInfoCache& Cache() { return packetInfoCache_; }
};

// Carries no payload, since timestamps and the key flag are all these tests need from a packet.
MediaSamplePtr PacketSample(int64_t pts, bool key) {
  std::shared_ptr<AVPacket> packet = NewPacket();
  packet->pts = packet->dts = pts;
  if (key) packet->flags |= AV_PKT_FLAG_KEY;
  return std::make_shared<MediaSample>(packet);
}

MediaSamplePtr FrameSample(int64_t pts, bool key, int format = AV_PIX_FMT_YUV420P) {
  std::shared_ptr<AVFrame> frame = NewAVFrame();
  frame->pts = pts;
  frame->key_frame = key ? 1 : 0;
  frame->format = format;
  auto sample = std::make_shared<MediaSample>(frame);
  // The mark lives both on the frame and in the meta; they start out equal so that a test can see
  // whether both were changed.
  sample->GetMeta()->keyFrame = frame->key_frame;
  return sample;
}

TEST(ReaderFrameOutput, TheTracksValuesCompleteTheSettings) {
  auto track = Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 1920, 1080);
  track->frameRate = {30, 1};
  // Each value differs from the track's, so the result shows which side won: the track for codec
  // and size, the caller for frame rate.
  OutputSettings caller{{OutputSettingKey::kCodecID, AV_CODEC_ID_HEVC},
                        {OutputSettingKey::kVideoWidth, 64},
                        {OutputSettingKey::kVideoHeight, 32},
                        {OutputSettingKey::kVideoFramerate, AVRational{24, 1}}};
  // The settings are complete after construction; neither a reader nor Open is involved.
  const MediaAssetReaderFrameOutput output(track, caller);
  const OutputSettings& settings = output.GetSettings();
  EXPECT_EQ(any_cast<AVCodecID>(settings.at(OutputSettingKey::kCodecID)), AV_CODEC_ID_H264);
  EXPECT_EQ(any_cast<int>(settings.at(OutputSettingKey::kVideoWidth)), 1920);
  EXPECT_EQ(any_cast<int>(settings.at(OutputSettingKey::kVideoHeight)), 1080);
  // av_cmp_q returns 0 for equal rationals, comparing by value.
  EXPECT_EQ(av_cmp_q(any_cast<AVRational>(settings.at(OutputSettingKey::kVideoFramerate)), AVRational{24, 1}), 0);
  EXPECT_EQ(settings.count(OutputSettingKey::kExtradata), 0u);  // the track has none
  EXPECT_EQ(settings.count(OutputSettingKey::kPacketTimebase), 0u);  // audio only

  // A size with a zero side is not the track's to give; a frame rate the
  // caller left open is.
  auto unsized = Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 1920, 0);
  unsized->frameRate = {30, 1};
  unsized->extradata = {1, 2, 3};
  caller.erase(OutputSettingKey::kVideoFramerate);
  const MediaAssetReaderFrameOutput keeping(unsized, caller);
  const OutputSettings& kept = keeping.GetSettings();
  EXPECT_EQ(any_cast<int>(kept.at(OutputSettingKey::kVideoWidth)), 64);
  EXPECT_EQ(any_cast<int>(kept.at(OutputSettingKey::kVideoHeight)), 32);
  EXPECT_EQ(av_cmp_q(any_cast<AVRational>(kept.at(OutputSettingKey::kVideoFramerate)), AVRational{30, 1}), 0);
  EXPECT_EQ(kept.count(OutputSettingKey::kExtradata), 1u);
}

// A reader that hands out key packets and counts the requests.
class CountingReader : public IMediaAssetReader {
 public:
  // Always succeeds and never reports an end, so an output that read on would not be stopped by
  // its source. The counter doubles as the pts: 1, 2, 3.
  ErrorPtr AppendOutputSample(int, std::vector<MediaSamplePtr>* out) override {
    ++requests;
    out->push_back(PacketSample(requests, true));
    return nullptr;
  }
  bool IsTrackEnd(int) override { return false; }
  int requests = 0;
};

// A decoder that did not open is not asked again, and its error is no
// packet's: each call answers it without reading on, so a consumer that
// reads past packets that fail to decode does not run through the track.
TEST(ReaderFrameOutput, AFailedOpenIsAnsweredWithoutReading) {
  // No decoder exists for AV_CODEC_ID_NONE, which makes Open fail on any build of the library.
  auto output = std::make_shared<MediaAssetReaderFrameOutput>(Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_NONE, 64, 32),
                                                              OutputSettings{});
  auto reader = std::make_shared<CountingReader>();
  // Linked by hand in place of AddOutput, so that each request for packets is counted.
  output->reader = reader;
  const ErrorPtr opened = output->Open();
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(output->GetFormat(), -1);
  output->Flush();  // nothing to flush
  for (int call = 0; call < 3; ++call) {
    // Starts out non-null, to show that the failing call clears the caller's sample.
    MediaSamplePtr sample = FrameSample(0, false);
    EXPECT_EQ(output->NextSample(sample), opened) << call;
    EXPECT_EQ(sample, nullptr);
    EXPECT_FALSE(output->IsDecodeFailure(opened));
  }
  EXPECT_EQ(reader->requests, 0);
  EXPECT_EQ(output->Open(), opened);
}

// The packet's key flag wins over the decoder's only where the setting asks
// for it, and only to clear the mark.
TEST(ReaderFrameOutput, KeyFrameMarksFollowThePacketWhenAsked) {
  const struct {
    const char* name;
    // Unset and false both leave the frame's mark alone, but they differ in the log: false logs
    // "no", while an absent key logs nothing.
    int setting;  // -1 unset, 0 false, 1 true
    bool packetKey, frameKey, outKey;
    const char* logged;
  } cases[] = {
      {"cleared", 1, false, true, false, "fix output key frame field: yes"},
      {"key packet", 1, true, true, true, "fix output key frame field: yes"},
      {"never set", 1, true, false, false, "fix output key frame field: yes"},
      {"switched off", 0, false, true, true, "fix output key frame field: no"},
      {"unset", -1, false, true, true, nullptr},
  };
  for (const auto& c : cases) {
    OutputSettings settings;
    // The comparison stores a bool; assigning c.setting itself would put an int in the setting.
    if (c.setting >= 0) settings[OutputSettingKey::kOutputKeyFrameFlagAccordingPacket] = c.setting == 1;
    // Capturing starts before the output is built, because the line about the setting is already
    // checked right after construction.
    llog::testing::LogCapture log;
    ProbedOutput output(Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 64, 32), settings);
    if (c.logged) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.name << ": " << log.Text();
    } else {
      EXPECT_FALSE(log.Contains("fix output key frame field")) << c.name;
    }
    // The cached packet shares pts 40 with the frame below; that match is how the packet's key
    // flag reaches it.
    output.Cache().Put(PacketSample(40, c.packetKey));
    MediaSamplePtr frame = FrameSample(40, c.frameKey);
    output.PostProcessOutSample(frame);
    EXPECT_EQ(frame->GetFrame()->key_frame != 0, c.outKey) << c.name;
    EXPECT_EQ(frame->GetMeta()->keyFrame != 0, c.outKey) << c.name;
  }
}

// A frame takes its packet's time and values (its own values stay); one
// without a packet keeps its meta, with a warning for video only; frames
// that go back in time are kept with a warning.
TEST(ReaderFrameOutput, FramesTakeTheirPacketsInformation) {
  llog::testing::LogCapture log;
  ProbedOutput video(Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 64, 32), OutputSettings{});
  MediaSamplePtr packet = PacketSample(20, true);
  packet->GetMeta()->sampleTime = MediaSampleTime(3, 20.0, 120.0);
  packet->GetMeta()->values["from packet"] = 1;
  // The key "both" is on packet and frame with different values, 2 and 9. The 9 found later shows
  // that merging adds missing keys without overwriting.
  packet->GetMeta()->values["both"] = 2;
  video.Cache().Put(packet);
  MediaSamplePtr frame = FrameSample(20, true);
  frame->GetMeta()->values["both"] = 9;
  video.PostProcessOutSample(frame);
  const MediaSampleMeta& meta = *frame->GetMeta();
  EXPECT_EQ(meta.sampleTime.index, 3);
  EXPECT_DOUBLE_EQ(meta.sampleTime.timeMs, 20.0);
  EXPECT_DOUBLE_EQ(meta.sampleTime.timelineMs, 120.0);
  EXPECT_EQ(any_cast<int>(meta.values.at("from packet")), 1);
  EXPECT_EQ(any_cast<int>(meta.values.at("both")), 9);

  // No packet was cached for 30, so the lookup misses. The frame still raises the highest pts seen
  // to 30, which the next frame, at 10, falls behind.
  MediaSamplePtr stray = FrameSample(30, false);
  video.PostProcessOutSample(stray);
  EXPECT_TRUE(log.Contains("video framePts: 30 not found in cache")) << log.Text();
  EXPECT_EQ(stray->GetMeta()->sampleTime.index, MediaSampleMeta().sampleTime.index);  // as the decoder made it
  video.PostProcessOutSample(FrameSample(10, false));
  EXPECT_TRUE(log.Contains("!! Non-increasing video frame: 10, it less than prev increased pts: 30")) << log.Text();

  ProbedOutput audio(Track(AVMEDIA_TYPE_AUDIO, AV_CODEC_ID_AAC, 0, 0), OutputSettings{});
  // This frame has no cached packet either; the check below makes sure that audio stays silent
  // about it. The same log also holds the video lines, so the searched text uses a pts that just
  // the audio has.
  audio.PostProcessOutSample(FrameSample(50, true, AV_SAMPLE_FMT_FLTP));
  audio.PostProcessOutSample(FrameSample(40, true, AV_SAMPLE_FMT_FLTP));
  EXPECT_FALSE(log.Contains("framePts: 50")) << log.Text();
  EXPECT_TRUE(log.Contains("!! Non-increasing  audio frame: 40, it less than prev increased pts: 50")) << log.Text();
}

// CUDA frames of a full-range (yuvj420p) track are marked full range; the
// fix is logged once per output.
TEST(ReaderFrameOutput, CudaFramesOfAFullRangeTrackAreMarkedFullRange) {
  const std::string line = "fix cuda frame color range to AVCOL_RANGE_JPEG";
  auto full = Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 64, 32);
  full->format = AV_PIX_FMT_YUVJ420P;
  auto video = Track(AVMEDIA_TYPE_VIDEO, AV_CODEC_ID_H264, 64, 32);
  video->format = AV_PIX_FMT_YUV420P;
  const struct {
    const char* name;
    std::shared_ptr<MediaAssetTrack> track;
    int format;
    // Of the four cases one changes the range: a CUDA frame, a yuvj420p track and a declared MPEG
    // range are all needed. An unspecified range is left as it is.
    AVColorRange in, out;
  } cases[] = {
      {"cuda of yuvj420p", full, AV_PIX_FMT_CUDA, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG},
      {"cuda of yuvj420p, undeclared range", full, AV_PIX_FMT_CUDA, AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {"software frame of yuvj420p", full, AV_PIX_FMT_NV12, AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG},
      {"cuda of yuv420p", video, AV_PIX_FMT_CUDA, AVCOL_RANGE_MPEG, AVCOL_RANGE_MPEG},
  };
  for (const auto& c : cases) {
    llog::testing::LogCapture log;
    // A new output for each case matters, since the line is logged once per output.
    MediaAssetReaderFrameOutput output(c.track, OutputSettings{});
    // Two frames go through, so a line logged per frame would be counted twice below.
    for (int i = 0; i < 2; ++i) {
      MediaSamplePtr frame = FrameSample(i, true, c.format);
      frame->GetFrame()->color_range = c.in;
      output.PostProcessOutSample(frame);
      EXPECT_EQ(frame->GetFrame()->color_range, c.out) << c.name;
    }
    const std::string text = log.Text();
    size_t lines = 0;
    // Counts the occurrences of the line, moving one character past each hit.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, c.out != c.in ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace cvn
