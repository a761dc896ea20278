#include "Media/RenderExport/Reader/media_frame_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Media/RenderExport/Reader/media_frame_reader_internal.h"
#include "Media/RenderExport/Reader/media_packet_reader.h"
#include "Media/RenderExport/sample_meta_util.h"
#include "frame_digest.h"
#include "packet_damage.h"
#include "test_media.h"

namespace wek {
namespace {

using cvn::mp4repair::testing::Media;
using test::FfmpegFrameMd5;
using test::FrameMd5;

const char* const kH264AacBFrames =
    "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=duration=2 "
    "-c:v libx264 -bf 3 -g 15 -sc_threshold 0 -pix_fmt yuv420p -c:a aac";

struct Format {
  const char* name;
  const char* arguments;
  const char* extension;
};

const Format kFormats[] = {
    {"H264BFrames", kH264AacBFrames, "mp4"},
    {"H265",
     "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx265 -pix_fmt yuv420p "
     "-x265-params log-level=error:bframes=3",
     "mp4"},
    {"Mjpeg", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v mjpeg -pix_fmt yuvj420p",
     "mov"},
    {"ProRes",
     "-f lavfi -i testsrc2=size=320x240:rate=25:duration=1 -c:v prores_ks -profile:v 2 "
     "-pix_fmt yuv422p10le",
     "mov"},
};

void SoftwareDecoding(cvn::OutputSettings& settings) {
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
}

std::unique_ptr<MediaFrameReader> Open(const std::vector<std::string>& urls, bool async,
                                       bool disableAudio = false) {
  auto reader = std::make_unique<MediaFrameReader>(urls, 0);
  reader->SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  EXPECT_EQ(reader->Prepare(disableAudio, async, false), kWekNoError);
  return reader;
}

struct Read {
  std::vector<std::string> video;  // md5 per video frame
  std::vector<double> videoMs;
  int audio = 0;
  std::vector<int> dropped;  // the reader's count after each sample
};

Read ReadAll(MediaFrameReader& reader) {
  Read read;
  while (true) {
    std::vector<cvn::MediaSamplePtr> samples;
    const FErrorPtr error = reader.NextSample(samples);
    EXPECT_EQ(error, kWekNoError) << (error ? error->desc : "");
    if (error != kWekNoError || samples.empty()) break;
    read.dropped.push_back(reader.DroppedPackets());
    if (IsVideoSample(samples.front())) {
      read.video.push_back(FrameMd5(*samples.front()->GetFrame()));
      read.videoMs.push_back(GetSrcTimeMs(samples.front()));
    } else {
      ++read.audio;
    }
  }
  return read;
}

class MediaFrameReaderDecode : public ::testing::TestWithParam<std::tuple<Format, bool>> {};

TEST_P(MediaFrameReaderDecode, EveryVideoFrameEqualsFfmpegDecode) {
  const auto& [format, async] = GetParam();
  const std::string path = Media(format.arguments, format.extension);
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  auto reader = Open({path}, async);
  ASSERT_EQ(reader->Seek(0, true), kWekNoError);
  reader->StartAsync();
  ASSERT_NE(reader->GetVideoTrack(), nullptr);
  const Read read = ReadAll(*reader);
  ASSERT_EQ(read.video.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(read.video[i], expected[i]) << "frame " << i;
  for (size_t i = 1; i < read.videoMs.size(); ++i) EXPECT_GT(read.videoMs[i], read.videoMs[i - 1]);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaFrameReaderDecode,
                         ::testing::Combine(::testing::ValuesIn(kFormats), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Async" : "Sync");
                         });

TEST(MediaFrameReader, AudioComesInterleavedUnlessDisabled) {
  const std::string path = Media(kH264AacBFrames, "mp4");
  std::string output;
  cvn::mp4repair::testing::Run(
      "ffprobe -v error -select_streams a:0 -count_frames -show_entries stream=nb_read_frames -of "
      "csv=p=0 '" + path + "'",
      &output);
  auto withAudio = Open({path}, false);
  EXPECT_NE(withAudio->GetAudioTrack(), nullptr);
  const Read all = ReadAll(*withAudio);
  EXPECT_EQ(all.video.size(), 60u);
  EXPECT_NEAR(all.audio, std::stoi(output), 1);
  auto videoOnly = Open({path}, false, true);
  EXPECT_EQ(videoOnly->GetAudioTrack(), nullptr);
  const Read video = ReadAll(*videoOnly);
  EXPECT_EQ(video.audio, 0);
  EXPECT_EQ(video.video, all.video);
}

TEST(MediaFrameReader, SeeksLandOnTheKeyFrameThenExactly) {
  const std::string path = Media(kH264AacBFrames, "mp4");
  const std::vector<std::string> expected = FfmpegFrameMd5(path);
  struct Case {
    double target;
    bool accurate;
    bool exact;  // SeekExact: the time as given; Seek aligns it down to the frame grid
    bool async;
    int frame;
  };
  const Case cases[] = {
      {1200, false, false, false, 30}, {1200, false, false, true, 30},
      {1010, true, false, false, 30},  {1010, true, false, true, 30},
      {1250, true, false, false, 37},  {1250, true, true, true, 38},
      {1000, true, true, false, 30},   {1966.7, true, false, true, 59},
      {1966.7, true, true, false, 59},  // the last frame, still in the decoder at the end
      {5000, true, true, false, 59},    // beyond the end: the last frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.target << (c.accurate ? " accurate" : "")
                                      << (c.exact ? " exact" : "") << (c.async ? " async" : ""));
    auto reader = Open({path}, c.async);
    ASSERT_EQ(c.exact ? reader->SeekExact(c.target, c.accurate) : reader->Seek(c.target, c.accurate),
              kWekNoError);
    reader->StartAsync();
    std::vector<cvn::MediaSamplePtr> samples;
    do {
      samples.clear();
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      ASSERT_FALSE(samples.empty());
    } while (!IsVideoSample(samples.front()));
    EXPECT_NEAR(GetSrcTimeMs(samples.front()), c.frame * 1000.0 / 30, 0.01);
    EXPECT_EQ(FrameMd5(*samples.front()->GetFrame()), expected[static_cast<size_t>(c.frame)]);
  }
  // ffmpeg's own input seek lands where the exact seek does.
  EXPECT_EQ(FfmpegFrameMd5(path, "-ss 1.25").front(), expected[38]);
}

TEST(MediaFrameReader, LensPairsMatchBySourceTime) {
  const std::string first = Media(kH264AacBFrames, "mp4");
  const std::string second = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -vf hflip -frames:v 59 -c:v libx264 "
      "-bf 3 -g 15 -sc_threshold 0 -pix_fmt yuv420p",
      "mp4");
  const std::vector<std::string> a = FfmpegFrameMd5(first);
  const std::vector<std::string> b = FfmpegFrameMd5(second);
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    auto reader = Open({first, second}, async);
    ASSERT_EQ(reader->Seek(510, true), kWekNoError);
    reader->StartAsync();
    size_t pairs = 0;
    int audio = 0;
    while (true) {
      std::vector<cvn::MediaSamplePtr> samples;
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      if (samples.empty()) break;
      if (!IsVideoSample(samples.front())) {
        ASSERT_EQ(samples.size(), 1u);
        ++audio;
        continue;
      }
      ASSERT_EQ(samples.size(), 2u);
      EXPECT_EQ(GetSrcTimeMs(samples[0]), GetSrcTimeMs(samples[1]));
      EXPECT_EQ(FrameMd5(*samples[0]->GetFrame()), a[15 + pairs]);
      EXPECT_EQ(FrameMd5(*samples[1]->GetFrame()), b[15 + pairs]);
      ++pairs;
    }
    // The second file lacks the last frame: the clip ends with it.
    EXPECT_EQ(pairs, 59u - 15u);
    EXPECT_GT(audio, 0);
  }
}

// Lens files that lost different pictures (their packets gone, the others
// at their times): only the times both files have come out, as pairs of
// the frames ffmpeg decodes there, and the first file's audio comes out
// whole; the same in every run, with the engines reading ahead or not.
TEST(MediaFrameReader, LensFilesWithLostPicturesPairWhereBothHaveOne) {
  const char* const kIntra =
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=duration=2 -c:v libx264 -g 1 "
      "-pix_fmt yuv420p -c:a aac ";
  const std::string whole = Media(kIntra, "mp4");
  const std::string first = Media(std::string(kIntra) + "-bsf:v \"noise=drop='between(n,20,22)'\"", "mp4");
  const std::string second =
      Media(std::string(kIntra) + "-vf hflip -bsf:v \"noise=drop='between(n,21,24)+eq(n,40)'\"", "mp4");
  const std::vector<std::string> a = FfmpegFrameMd5(first);
  const std::vector<std::string> b = FfmpegFrameMd5(second);
  ASSERT_EQ(a.size(), 57u);
  ASSERT_EQ(b.size(), 55u);
  // Frame n of the files at n / 30 s; the indexes of a and b where both have one.
  std::vector<size_t> expectedA, expectedB;
  for (size_t n = 0, i = 0, j = 0; n < 60; ++n) {
    const bool inA = n < 20 || n > 22, inB = !(n >= 21 && n <= 24) && n != 40;
    if (inA && inB) {
      expectedA.push_back(i);
      expectedB.push_back(j);
    }
    i += inA;
    j += inB;
  }
  auto wholeReader = Open({whole}, false);
  const int audioFrames = ReadAll(*wholeReader).audio;
  for (bool async : {false, true, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    auto reader = Open({first, second}, async);
    ASSERT_EQ(reader->Seek(0, true), kWekNoError);
    reader->StartAsync();
    size_t pairs = 0;
    int audio = 0;
    double lastAudioMs = -1;
    while (true) {
      std::vector<cvn::MediaSamplePtr> samples;
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      if (samples.empty()) break;
      if (!IsVideoSample(samples.front())) {
        EXPECT_GT(GetSrcTimeMs(samples.front()), lastAudioMs);
        lastAudioMs = GetSrcTimeMs(samples.front());
        ++audio;
        continue;
      }
      ASSERT_EQ(samples.size(), 2u);
      ASSERT_LT(pairs, expectedA.size());
      EXPECT_EQ(GetSrcTimeMs(samples[0]), GetSrcTimeMs(samples[1]));
      EXPECT_EQ(FrameMd5(*samples[0]->GetFrame()), a[expectedA[pairs]]) << "pair " << pairs;
      EXPECT_EQ(FrameMd5(*samples[1]->GetFrame()), b[expectedB[pairs]]) << "pair " << pairs;
      ++pairs;
    }
    EXPECT_EQ(pairs, expectedA.size());
    EXPECT_EQ(audio, audioFrames);
  }
}

TEST(MediaFrameReader, DamagedFileReadsToItsEnd) {
  const std::string path = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4 -f lavfi -i sine=duration=4 -c:v "
      "libx264 -bf 2 -g 10 -pix_fmt yuv420p -c:a aac -bsf:v noise=dropamount=30 -bsf:a "
      "noise=dropamount=30",
      "mp4");
  for (bool async : {false, true}) {
    auto reader = Open({path}, async);
    reader->StartAsync();
    const Read read = ReadAll(*reader);
    EXPECT_GT(read.video.size(), 60u);
    EXPECT_GT(read.videoMs.back(), 3000.0);
    EXPECT_GT(read.audio, 100);
  }
}

// A file whose packets the container lists but whose bytes are zeroed (one
// picture of an all-intra stream, one AAC frame): the decoders refuse them,
// reading goes on to the end without them, and the reader counts them as
// the samples after them come out, however far ahead its worker reads.
TEST(MediaFrameReader, UndecodablePacketsAreDroppedAndCounted) {
  const std::string whole = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi -i sine=duration=2 -c:v libx264 -g 1 "
      "-pix_fmt yuv420p -c:a aac",
      "mp4");
  const std::string damaged =
      testing::WithZeroedPackets(testing::WithZeroedPackets(whole, "v:0", {40}), "a:0", {60});
  std::vector<int> syncDropped;
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    auto healthy = Open({whole}, async);
    ASSERT_EQ(healthy->Seek(0, true), kWekNoError);
    healthy->StartAsync();
    const Read all = ReadAll(*healthy);
    auto reader = Open({damaged}, async);
    ASSERT_EQ(reader->Seek(0, true), kWekNoError);
    reader->StartAsync();
    const Read read = ReadAll(*reader);
    ASSERT_EQ(read.video.size() + 1, all.video.size());
    EXPECT_EQ(read.audio + 1, all.audio);
    // The other pictures are whole, at their times.
    std::vector<std::string> expected = all.video;
    expected.erase(expected.begin() + 40);
    EXPECT_EQ(read.video, expected);
    EXPECT_NEAR(read.videoMs[40] - read.videoMs[39], 2000.0 / 30, 0.5);
    EXPECT_EQ(reader->DroppedPackets(), 2);
    EXPECT_EQ(healthy->DroppedPackets(), 0);
    if (!async) syncDropped = read.dropped;
    EXPECT_EQ(read.dropped, syncDropped);
    EXPECT_EQ(read.dropped.front(), 0);
    EXPECT_EQ(read.dropped.back(), 2);
  }
}

// The samples `ffmpeg -i path` decodes, channels interleaved.
std::vector<float> FfmpegAudio(const std::string& path) {
  const std::string raw = cvn::mp4repair::testing::ScratchPath("reader_audio", "raw");
  cvn::mp4repair::testing::Run("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a:0 -f f32le '" + raw + "'");
  const std::vector<uint8_t> bytes = cvn::mp4repair::testing::ReadBytes(raw);
  std::remove(raw.c_str());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// The first audio frame after a seek is the decoder's output with its
// pre-roll: from the file's start (where a seek to 0 would pass over the
// AAC priming frame) and after a seek between key frames, every sample as
// ffmpeg decodes the whole file (within 1e-4 of a sine of amplitude 1/8;
// a frame decoded without the one before starts with 448 silent samples).
TEST(MediaFrameReader, TheFirstAudioFrameAfterASeekIsWhole) {
  const std::string path = Media(kH264AacBFrames, "mp4");
  const std::vector<float> reference = FfmpegAudio(path);
  for (double target : {0.0, 1200.0}) {
    SCOPED_TRACE(target);
    auto reader = Open({path}, false);
    ASSERT_EQ(reader->Seek(target, true), kWekNoError);
    cvn::MediaSamplePtr audio;
    while (audio == nullptr) {
      std::vector<cvn::MediaSamplePtr> samples;
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      ASSERT_FALSE(samples.empty());
      if (!IsVideoSample(samples.front())) audio = samples.front();
    }
    const AVFrame& frame = *audio->GetFrame();
    ASSERT_EQ(frame.format, AV_SAMPLE_FMT_FLTP);
    const size_t first = static_cast<size_t>(std::llround(GetSrcTimeMs(audio) * frame.sample_rate / 1000.0));
    EXPECT_NEAR(GetSrcTimeMs(audio), target, 1024 * 1000.0 / frame.sample_rate);
    const int channels = frame.ch_layout.nb_channels;
    ASSERT_LE((first + frame.nb_samples) * channels, reference.size());
    double worst = 0;
    for (int i = 0; i < frame.nb_samples; ++i) {
      for (int c = 0; c < channels; ++c) {
        const float ours = reinterpret_cast<const float*>(frame.data[c])[i];
        worst = std::max(worst, static_cast<double>(std::fabs(ours - reference[(first + i) * channels + c])));
      }
    }
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(MediaFrameReader, ImageClipTimesFollowTheOutputRate) {
  MediaFrameReader reader(AVRational{30000, 1001}, 1000, 0);
  ASSERT_EQ(reader.Prepare(true, false, true), kWekNoError);
  std::vector<double> times;
  for (int i = 0; i < 4; ++i) {
    if (i == 2) EXPECT_EQ(reader.Seek(0, true), kWekNoError);  // does not restart
    std::vector<cvn::MediaSamplePtr> samples;
    ASSERT_EQ(reader.NextSample(samples), kWekNoError);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples.front()->GetFrame(), nullptr);
    EXPECT_TRUE(GetMetaFlag(*samples.front()->GetMeta(), kIsImageSample));
    times.push_back(GetMediaTimeMs(samples.front()));
  }
  EXPECT_NEAR(times[1], 1001.0 / 30, 1e-6);
  EXPECT_NEAR(times[3], 1001.0 / 10, 1e-6);
  // A rate not above 0 gives times of nothing (a division by 0): refused.
  for (AVRational rate : {AVRational{0, 1}, AVRational{0, 0}, AVRational{-30, 1}, AVRational{30, -1}}) {
    MediaFrameReader still(rate, 1000, 0);
    EXPECT_NE(still.Prepare(true, false, true), kWekNoError) << rate.num << "/" << rate.den;
  }
}

// Seek times no timestamp holds are refused; before, they landed on the
// file's start and answered success.
TEST(MediaFrameReader, SeeksToTimesNoTimestampHoldsAreRefused) {
  const std::string path = Media(kH264AacBFrames, "mp4");
  for (bool async : {false, true}) {
    auto reader = Open({path}, async);
    for (double bad : std::vector<double>{NAN, INFINITY, -INFINITY, 1e18, -1e18}) {
      SCOPED_TRACE(::testing::Message() << bad << (async ? " async" : ""));
      EXPECT_NE(reader->Seek(bad, true), kWekNoError);
      EXPECT_NE(reader->SeekExact(bad, false), kWekNoError);
    }
  }
}

TEST(MediaFrameReader, FailuresReachTheCaller) {
  struct Case {
    const char* name;
    std::string url;
    bool async;
    int code;  // 0: any
  };
  const std::string audioOnly = Media("-f lavfi -i sine=duration=1 -c:a aac", "m4a");
  const Case cases[] = {
      {"missing file", "/nonexistent/a.mp4", false, 0},
      {"missing file async", "/nonexistent/a.mp4", true, 0},
      {"no video", audioOnly, false, kNoVideoTrack},
      {"no video async", audioOnly, true, kNoVideoTrack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaFrameReader reader({c.url}, 0);
    FErrorPtr error = reader.Prepare(false, c.async, false);
    if (c.async) {
      // Nothing opens before the worker runs: the first read reports it.
      ASSERT_EQ(error, kWekNoError);
      std::vector<cvn::MediaSamplePtr> samples;
      error = reader.NextSample(samples);
      EXPECT_TRUE(samples.empty());
    }
    ASSERT_NE(error, kWekNoError);
    if (c.code != 0) EXPECT_EQ(error->code, c.code);
  }
}

// A file the worker cannot open: the read reports it, and the track getters
// wait the whole track wait for tracks that never come, then answer none.
TEST(MediaFrameReader, TrackGettersWaitTheWholeTrackWaitForAFileThatFailedToOpen) {
  MediaFrameReaderInternal::SetDefaultTrackWaitMs(300);
  MediaFrameReaderInternal engine("/nonexistent/a.mp4", 0);
  MediaFrameReaderInternal::SetDefaultTrackWaitMs(20000);
  ASSERT_EQ(engine.Init(false, true, false), kWekNoError);
  engine.StartAsync();
  cvn::MediaSamplePtr sample;
  EXPECT_NE(engine.NextSample(sample), kWekNoError);
  EXPECT_EQ(sample, nullptr);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.GetVideoTrack(), nullptr);
  EXPECT_EQ(engine.GetAudioTrack(), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(600));
}

// Sinks only register: the packets of a file with sinks still come out of
// NextPacket in file order, and a track registered twice stops the process.
TEST(MediaPacketReader, SinksRegisterWithoutTakingPackets) {
  const std::string url = Media(kH264AacBFrames, "mp4");
  auto count = [&](bool withSinks) {
    MediaPacketReader reader;
    EXPECT_EQ(reader.Init(url, 0), kWekNoError);
    if (withSinks) {
      reader.AddTrack(reader.GetVideoTrackId(), true);
      reader.AddTrack(reader.GetAudioTrackId(), false);
      EXPECT_EQ(reader.GetVideoSinkId(), reader.GetVideoTrackId());
      EXPECT_EQ(reader.SinkCount(), 2u);
    }
    int packets = 0;
    for (cvn::MediaSamplePtr packet; reader.NextPacket(packet, -1) == kWekNoError && !reader.IsEOF(); packet.reset())
      packets += packet != nullptr;
    return packets;
  };
  EXPECT_GT(count(false), 0);
  EXPECT_EQ(count(true), count(false));
  MediaPacketReader reader;
  reader.AddTrack(0, true);
  EXPECT_DEATH(reader.AddTrack(0, false), "error sinks add twice trackId 0");
}

TEST(MediaFrameReader, InterruptEndsReading) {
  for (bool async : {false, true}) {
    auto reader = Open({Media(kH264AacBFrames, "mp4")}, async);
    reader->StartAsync();
    std::vector<cvn::MediaSamplePtr> samples;
    ASSERT_EQ(reader->NextSample(samples), kWekNoError);
    reader->Interrupt();
    FErrorPtr error = kWekNoError;
    for (int i = 0; i < 8 && error == kWekNoError; ++i) {
      samples.clear();
      error = reader->NextSample(samples);
      if (error == kWekNoError) ASSERT_FALSE(samples.empty());
    }
    EXPECT_NE(error, kWekNoError) << (async ? "async" : "sync");
  }
}

}  // namespace
}  // namespace wek

namespace wek {
namespace {

TEST(MediaFrameReader, DecoderReportsReachTheCallback) {
  MediaFrameReader reader({Media(kH264AacBFrames, "mp4")}, 0);
  std::vector<cvn::VideoDecoderInfo> reports;
  reader.SetDecodeCallback([&](const cvn::VideoDecoderInfo& info) { reports.push_back(info); });
  reader.SetConfigurationVideoDecodeSettingCallBack(SoftwareDecoding);
  ASSERT_EQ(reader.Prepare(true, false, false), kWekNoError);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports.front().hwaccel);
  EXPECT_EQ(reports.front().codecId, AV_CODEC_ID_H264);
}

}  // namespace
}  // namespace wek

namespace wek {
namespace {

TEST(MediaFrameReader, LensPairStartingOneFrameApartIsRematched) {
  const std::string first = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -bf 3 -g 15 "
      "-sc_threshold 0 -pix_fmt yuv420p -video_track_timescale 30000",
      "mp4");
  const std::string late = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -vf 'setpts=PTS+1/(30*TB)' -c:v libx264 "
      "-bf 3 -g 15 -sc_threshold 0 -pix_fmt yuv420p -video_track_timescale 30000 -movie_timescale 30000",
      "mp4");
  const std::vector<std::string> a = FfmpegFrameMd5(first);
  auto reader = Open({first, late}, false);
  size_t pairs = 0;
  while (true) {
    std::vector<cvn::MediaSamplePtr> samples;
    ASSERT_EQ(reader->NextSample(samples), kWekNoError);
    if (samples.empty()) break;
    ASSERT_EQ(samples.size(), 2u);
    // The first file is moved to the second file's first frame.
    EXPECT_NEAR(GetSrcTimeMs(samples[0]), (pairs + 1) * 1000.0 / 30, 0.01);
    EXPECT_EQ(GetSrcTimeMs(samples[0]), GetSrcTimeMs(samples[1]));
    EXPECT_EQ(FrameMd5(*samples[0]->GetFrame()), a[pairs + 1]);
    ++pairs;
  }
  EXPECT_EQ(pairs, 59u);
}

}  // namespace
}  // namespace wek

namespace wek {
namespace {

// Lens files whose times are a fraction of a frame apart are not on one
// grid of lost pictures: every frame of the first comes with the frame of
// the second in its slot, as read.
TEST(MediaFrameReader, LensFilesAFractionOfAFrameApartPairAsRead) {
  const std::string first = Media(
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -bf 3 -g 15 "
      "-sc_threshold 0 -pix_fmt yuv420p -video_track_timescale 30000",
      "mp4");
  const std::vector<std::string> a = FfmpegFrameMd5(first);
  for (const char* shift : {"0.1", "0.5"}) {
    SCOPED_TRACE(::testing::Message() << shift << " of a frame");
    const std::string second = Media(
        std::string("-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -vf 'hflip,setpts=PTS+") + shift +
            "/(30*TB)' -c:v libx264 -bf 3 -g 15 -sc_threshold 0 -pix_fmt yuv420p -video_track_timescale 30000 "
            "-movie_timescale 30000",
        "mp4");
    const std::vector<std::string> b = FfmpegFrameMd5(second);
    auto reader = Open({first, second}, true);
    reader->StartAsync();
    size_t pairs = 0;
    while (true) {
      std::vector<cvn::MediaSamplePtr> samples;
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      if (samples.empty()) break;
      if (!IsVideoSample(samples.front())) continue;
      ASSERT_EQ(samples.size(), 2u);
      ASSERT_LT(pairs, a.size());
      EXPECT_EQ(FrameMd5(*samples[0]->GetFrame()), a[pairs]) << "pair " << pairs;
      EXPECT_EQ(FrameMd5(*samples[1]->GetFrame()), b[pairs]) << "pair " << pairs;
      ++pairs;
    }
    EXPECT_EQ(pairs, a.size());
  }
}

}  // namespace
}  // namespace wek

namespace wek {
namespace {

// Lens files off one frame grid (0.4 of a frame apart) whose second file
// lost pictures: each frame of the first still comes with the second's
// frame nearest its time, and the first's frames without one are left out.
TEST(MediaFrameReader, LensFilesOffOneGridPairByNearestTimeAcrossLostPictures) {
  const char* const kIntra =
      "-f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -c:v libx264 -g 1 -pix_fmt yuv420p "
      "-video_track_timescale 30000 -movie_timescale 30000 ";
  const std::string first = Media(kIntra, "mp4");
  const std::string second =
      Media(std::string(kIntra) + "-vf hflip -output_ts_offset 0.0133333 -bsf:v \"noise=drop='between(n,20,22)'\"",
            "mp4");
  const std::vector<std::string> a = FfmpegFrameMd5(first);
  const std::vector<std::string> b = FfmpegFrameMd5(second);
  ASSERT_EQ(a.size(), 60u);
  ASSERT_EQ(b.size(), 57u);
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    auto reader = Open({first, second}, async);
    reader->StartAsync();
    std::vector<size_t> pairedA, pairedB;
    while (true) {
      std::vector<cvn::MediaSamplePtr> samples;
      ASSERT_EQ(reader->NextSample(samples), kWekNoError);
      if (samples.empty()) break;
      if (!IsVideoSample(samples.front())) continue;
      ASSERT_EQ(samples.size(), 2u);
      EXPECT_NEAR(GetSrcTimeMs(samples[1]) - GetSrcTimeMs(samples[0]), 0.4 * 1000 / 30, 0.5);
      pairedA.push_back(std::find(a.begin(), a.end(), FrameMd5(*samples[0]->GetFrame())) - a.begin());
      pairedB.push_back(std::find(b.begin(), b.end(), FrameMd5(*samples[1]->GetFrame())) - b.begin());
    }
    std::vector<size_t> expectedA, expectedB;
    for (size_t n = 0, j = 0; n < 60; ++n) {
      if (n >= 20 && n <= 22) continue;
      expectedA.push_back(n);
      expectedB.push_back(j++);
    }
    EXPECT_EQ(pairedA, expectedA);
    EXPECT_EQ(pairedB, expectedB);
  }
}

}  // namespace
}  // namespace wek
