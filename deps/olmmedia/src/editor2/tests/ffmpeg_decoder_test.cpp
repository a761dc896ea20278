/*
 * Runs FFmpegDecoder over small generated clips and compares what comes out with the ffmpeg tool
 * working on the same file. A test makes or reuses a clip with Fixture, reads its packets with
 * ReadStream, turns the stream's parameters into OutputSettings with SettingsFor and feeds a fresh
 * decoder, mostly through DecodeAll, which also drains it. Where the decoded picture or sound is
 * passed on unchanged, the frame hashes must be equal; where it is converted or resized, a minimum
 * PSNR is asked instead. Behaviour that the frames do not show, such as fallbacks, dropped frames
 * and refused calls, is read from a LogCapture, which has to exist before the call whose lines it
 * should see. Some counters and records belong to the whole process, so they are compared with
 * their value before the open or checked to be empty.
 */
#include "editor2/codec/FFmpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

extern "C" {
#include <libavutil/cpu.h>
}

#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/packet_util.h"
#include "codec_fixtures.h"
#include "editor2/utils/CodecUtils.h"
#include "llog/testing/log_capture.h"

namespace cvn {
namespace {

using testing::Fixture;
using testing::ReadStream;
using testing::StreamPackets;

// The input half of an ffmpeg command line; callers append a space and the encoder options. One
// second at 30000/1001 gives 30 pictures, the last starting at 29 * 1001 / 30000 = 0.968 s.
const char* const kVideoSource = "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=1";

// Builds the settings a decoder needs for one stream. Tests change or erase keys in the returned
// copy before Open, so anything set here is a default for the whole suite.
OutputSettings SettingsFor(const StreamPackets& stream) {
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = stream.codec;
  settings[OutputSettingKey::kPacketTimebase] = stream.timeBase;
  // The key is left out when the stream has no extradata, so the decoder sees an absent setting
  // and not an empty block.
  if (!stream.extradata.empty()) {
    settings[OutputSettingKey::kExtradata] =
        Extradata(stream.extradata.data(), static_cast<int>(stream.extradata.size()));
  }
  // A positive width marks the stream as video; audio streams take the other branch and get a
  // sample rate and channel count.
  if (stream.width > 0) {
    settings[OutputSettingKey::kVideoWidth] = stream.width;
    settings[OutputSettingKey::kVideoHeight] = stream.height;
    // Hardware decoding is off by default so that frames can be compared with the tool's on any
    // machine; the tests of the hardware path switch it on again.
    settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  } else {
    settings[OutputSettingKey::kAudioSampleRate] = stream.sampleRate;
    settings[OutputSettingKey::kAudioChannels] = stream.channels;
  }
  return settings;
}

// Every frame the facade gives for the packets, then for the end of input.
std::vector<std::shared_ptr<AVFrame>> DecodeAll(FFmpegDecoder& decoder,
                                                const std::vector<std::shared_ptr<AVPacket>>& packets,
                                                int quota = 1) {
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (const auto& packet : packets) {
    // A new vector for each packet, so that the size check below counts what this one call
    // delivered and not the total so far.
    std::vector<std::shared_ptr<MediaSample>> samples;
    ErrorPtr err = decoder.DecodePacket(packet, samples, quota);
    // The streamed *err is evaluated only when the expectation fails, that is when err is set, so
    // a null error is not dereferenced.
    EXPECT_FALSE(err) << *err;
    // A quota of 0 hands the choice to the decoder's configured count, so there is no bound to
    // check here.
    if (quota > 0) EXPECT_LE(samples.size(), size_t(quota));
    for (auto& s : samples) frames.push_back(s->GetFrame());
  }
  // Each SendEOF call gives at most one frame, so it is repeated until it returns no sample.
  // Leaving on an error as well keeps a failing decoder from looping forever.
  while (true) {
    std::shared_ptr<MediaSample> sample;
    ErrorPtr err = decoder.SendEOF(sample);
    EXPECT_FALSE(err) << *err;
    if (err || !sample) break;
    frames.push_back(sample->GetFrame());
  }
  return frames;
}

// Keeps the order of the frames, so comparing two of these vectors checks the number of frames,
// their order and their content at once.
std::vector<std::string> Hashes(const std::vector<std::shared_ptr<AVFrame>>& frames) {
  std::vector<std::string> hashes;
  for (const auto& f : frames) hashes.push_back(testing::FrameMd5(f.get()));
  return hashes;
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". The log texts searched for here do not overlap themselves, so the result is the number
// of lines written.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// One clip and how to check it: args are the encoder options put after kVideoSource, name is the
// fixture's file name, and toolArgs choose the stream and options with which the tool produces its
// own hashes.
struct DecodeCase {
  const char* name;
  const char* args;
  AVMediaType type;
  const char* toolArgs;
};

// Decodes three codecs without any conversion, so the hashes must match exactly. Passthrough
// timing keeps the tool from repeating or dropping pictures to hold a constant rate, which would
// change its list of hashes.
TEST(FFmpegDecoder, FramesEqualTheTool) {
  const std::string video = kVideoSource;
  const DecodeCase cases[] = {
      {"h264_b.mp4", "-c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p", AVMEDIA_TYPE_VIDEO,
       "-map 0:v -fps_mode passthrough"},
      {"hevc.mp4", "-c:v libx265 -tag:v hvc1 -x265-params log-level=none -pix_fmt yuv420p",
       AVMEDIA_TYPE_VIDEO, "-map 0:v -fps_mode passthrough"},
      {"mjpeg420.mov", "-c:v mjpeg -pix_fmt yuvj420p", AVMEDIA_TYPE_VIDEO,
       "-map 0:v -fps_mode passthrough"},
  };
  for (const DecodeCase& c : cases) {
    const std::string path = Fixture(c.name, video + " " + c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    StreamPackets stream = ReadStream(path, c.type);
    // Without packets both sides could end up as empty lists and the comparison would prove
    // nothing.
    ASSERT_FALSE(stream.packets.empty()) << c.name;
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(SettingsFor(stream))) << c.name;
    std::vector<std::string> ours = Hashes(DecodeAll(decoder, stream.packets));
    EXPECT_EQ(ours, testing::ToolFrameHashes(path, c.toolArgs)) << c.name;
  }
}

// Without a thread setting video decodes on the machine's threads, as the
// ffmpeg tool's "auto"; a setting still names the count.
TEST(FFmpegDecoder, VideoTakesTheMachinesThreadsUnlessSet) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  const StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  const int cpus = av_cpu_count();
  // The count FFmpeg picks by itself: one more than the processors, at most 16, and a single
  // thread on a single processor. With 8 processors this gives 9, with 32 it gives 16.
  const int automatic = cpus > 1 ? std::min(cpus + 1, 16) : 1;
  const struct {
    const char* name;
    int setting;  // 0: absent
    int threads;
  } cases[] = {{"absent", 0, automatic}, {"one", 1, 1}, {"three", 3, 3}};
  for (const auto& c : cases) {
    OutputSettings settings = SettingsFor(stream);
    // For 0 the key stays absent, which is the case under test; it is not the same as storing a
    // zero.
    if (c.setting > 0) settings[OutputSettingKey::kDecodeThreads] = c.setting;
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings)) << c.name;
    // Read after Open, because the codec context exists and its thread count is settled only then.
    EXPECT_EQ(decoder.codecContext_->thread_count, c.threads) << c.name;
    // The number of threads may change when frames come out, but not which frames or in what
    // order, so all three cases are held to the same hashes.
    EXPECT_EQ(Hashes(DecodeAll(decoder, stream.packets)),
              testing::ToolFrameHashes(path, "-map 0:v -fps_mode passthrough"))
        << c.name;
  }
}

TEST(FFmpegDecoder, AacEqualsTheToolsFloatSamples) {
  const std::string path =
      Fixture("aac.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 128k");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(stream.packets.empty());
  auto& failures = codecutils::SystemAACodecStatisticsCollector::Get();
  // The collector is shared by the whole process and may already hold records from other tests, so
  // the check below is on the increase.
  const size_t before = failures.GetDecoderFailures().size();
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(SettingsFor(stream)));
  // Without the system decoder the open falls back to FFmpeg's, recorded once.
  ASSERT_EQ(failures.GetDecoderFailures().size(), before + 1);
  EXPECT_TRUE(failures.GetDecoderFailures().back().openFailure);
  EXPECT_EQ(failures.GetDecoderFailures().back().sampleRate, 48000);
  std::vector<std::string> ours = Hashes(DecodeAll(decoder, stream.packets));
  // The tool is asked for 32-bit float samples, which avoids a conversion to 16 bits that would
  // round the values and change the hashes.
  EXPECT_EQ(ours, testing::ToolFrameHashes(path, "-map 0:a -c:a pcm_f32le"));
}

// The decoder turns full-range 4:2:2 into full-range 4:2:0. Chroma is resampled on the way, and
// two scalers need not round alike, so the pictures are compared by PSNR and not by hash.
TEST(FFmpegDecoder, FullRange422JpegComesOutAs420) {
  const std::string path = Fixture("mjpeg422.mov", std::string(kVideoSource) + " -c:v mjpeg -pix_fmt yuvj422p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(SettingsFor(stream)));
  auto frames = DecodeAll(decoder, stream.packets);
  ASSERT_FALSE(frames.empty());
  // Size of one 4:2:0 picture: 76800 luma bytes and two chroma planes of 19200, together 115200.
  // The tool's raw output is cut into frames by this number.
  const size_t bytes = 320 * 240 * 3 / 2;
  auto reference = testing::ToolRawFrames(path, "format=yuvj420p", bytes);
  // The loop indexes both lists with the same i, so their lengths must agree before it starts.
  ASSERT_EQ(reference.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i]->format, AV_PIX_FMT_YUVJ420P);
    EXPECT_GT(testing::Psnr(testing::PackedPicture(frames[i].get()), reference[i]), 40.0) << i;
  }
}

// Forcing NV12 takes precedence over the output size: 160x120 is asked for as well, and the frames
// still come out 320 wide.
TEST(FFmpegDecoder, TenBitToNv12EqualsTheTool) {
  const std::string path =
      Fixture("h264_10bit.mp4", std::string(kVideoSource) + " -c:v libx264 -pix_fmt yuv420p10le");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  OutputSettings settings = SettingsFor(stream);
  settings[OutputSettingKey::kForce10bitVideoOutputNV12] = true;
  settings[OutputSettingKey::kVideoOutputWidth] = 160;  // no resizing follows
  settings[OutputSettingKey::kVideoOutputHeight] = 120;
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(settings));
  auto frames = DecodeAll(decoder, stream.packets);
  ASSERT_FALSE(frames.empty());
  auto reference = testing::ToolRawFrames(path, "format=nv12", 320 * 240 * 3 / 2);
  ASSERT_EQ(reference.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    // Format and width are asserted first because PSNR is meaningful only between pictures with
    // the same layout and size.
    ASSERT_EQ(frames[i]->format, AV_PIX_FMT_NV12);
    ASSERT_EQ(frames[i]->width, 320);
    EXPECT_GT(testing::Psnr(testing::PackedPicture(frames[i].get()), reference[i]), 45.0) << i;
  }
}

// A 10-bit stream that changes size mid-way: each part is converted to NV12
// at its own size, as the tool converts it.
TEST(FFmpegDecoder, TenBitSizeChangeGetsItsOwnConversion) {
  const std::string large = Fixture("h264_10bit_320.mp4", std::string(kVideoSource) +
                                                              " -frames:v 6 -c:v libx264 -bf 0 -pix_fmt yuv420p10le");
  const std::string small = Fixture(
      "h264_10bit_160.mp4",
      "-f lavfi -i testsrc2=size=160x120:rate=30000/1001:duration=1 -frames:v 6 -c:v libx264 -bf 0 -pix_fmt yuv420p10le");
  StreamPackets first = ReadStream(large, AVMEDIA_TYPE_VIDEO);
  const StreamPackets second = ReadStream(small, AVMEDIA_TYPE_VIDEO);
  // Six packets in each part fix the index arithmetic below: frames 0 to 5 belong to the large
  // clip, 6 to 11 to the small one.
  ASSERT_EQ(first.packets.size(), 6u);
  ASSERT_EQ(second.packets.size(), 6u);
  std::vector<std::shared_ptr<AVPacket>> packets = first.packets;
  packets.insert(packets.end(), second.packets.begin(), second.packets.end());
  // The decoder is opened for the first clip alone; nothing in the settings announces the later
  // change to 160x120.
  OutputSettings settings = SettingsFor(first);
  settings[OutputSettingKey::kForce10bitVideoOutputNV12] = true;
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(settings));
  llog::testing::LogCapture log;
  const auto frames = DecodeAll(decoder, packets);
  ASSERT_EQ(frames.size(), 12u);
  // Two scalers for twelve frames: one is made for each size and reused for the rest of that part.
  // One line would mean the old scaler was kept across the change, twelve that it was rebuilt for
  // each frame.
  EXPECT_EQ(Count(log.Text(), "create scaler, force convert format: "), 2u);
  const auto bigger = testing::ToolRawFrames(large, "format=nv12", 320 * 240 * 3 / 2);
  const auto smaller = testing::ToolRawFrames(small, "format=nv12", 160 * 120 * 3 / 2);
  ASSERT_EQ(bigger.size(), 6u);
  ASSERT_EQ(smaller.size(), 6u);
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i]->format, AV_PIX_FMT_NV12) << i;
    ASSERT_EQ(frames[i]->width, i < 6 ? 320 : 160) << i;
    // The second part starts its own count, so frame 7 is compared with smaller[1].
    const std::string& reference = i < 6 ? bigger[i] : smaller[i - 6];
    EXPECT_GT(testing::Psnr(testing::PackedPicture(frames[i].get()), reference), 45.0) << i;
  }
}

// One row of the size table. width and height are what the settings claim, not the clip's real
// size, which is 320x240 throughout; the expected pair is the size of the first frame that comes
// out.
struct SizeCase {
  int width, height, outWidth, outHeight;
  double factor;
  int expectWidth, expectHeight;
};

TEST(FFmpegDecoder, OutputSizeTable) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  // A requested size wins over the factor and is rounded up to even, so 1279 becomes 1280.
  // Otherwise a factor between 0 and 1 scales the claimed size: 1921 * 0.5 = 960.5 is cut to 960
  // and 1081 * 0.5 to 540. Factors of 0, 1 and 2 leave the picture alone. INT_MAX is odd, and the
  // next even number no longer fits an int.
  const SizeCase cases[] = {
      {1921, 1081, 0, 0, 0.5, 960, 540},   // truncated, already even
      {320, 240, 1279, 720, 1.0, 1280, 720},
      {320, 240, 0, 0, 0.0, 320, 240},
      {320, 240, 0, 0, 1.0, 320, 240},
      {320, 240, 0, 0, 2.0, 320, 240},
      {0, 0, 0, 0, 0.5, 320, 240},  // a factor without the size: warned, unchanged
      {320, 240, INT_MAX, 720, 1.0, 320, 240},  // no even size fits an int: no resizing
  };
  for (const SizeCase& c : cases) {
    OutputSettings settings = SettingsFor(stream);
    settings[OutputSettingKey::kVideoWidth] = c.width;
    settings[OutputSettingKey::kVideoHeight] = c.height;
    settings[OutputSettingKey::kVideoOutputWidth] = c.outWidth;
    settings[OutputSettingKey::kVideoOutputHeight] = c.outHeight;
    settings[OutputSettingKey::kVideoOutputScaleFactor] = c.factor;
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings));
    std::vector<std::shared_ptr<MediaSample>> samples;
    // The decoder can hold back pictures for reordering, so packets are fed until the first frame
    // appears. The bound on i ends the loop when none comes, and the assertion after it then
    // fails.
    for (size_t i = 0; i < stream.packets.size() && samples.empty(); ++i) {
      ASSERT_FALSE(decoder.DecodePacket(stream.packets[i], samples, 1));
    }
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0]->GetFrame()->width, c.expectWidth) << c.outWidth << " " << c.factor;
    EXPECT_EQ(samples[0]->GetFrame()->height, c.expectHeight) << c.outWidth << " " << c.factor;
  }
}

// The resizing need not use the tool's exact filter, so the limit of 30 dB is lower than in the
// pure format conversions. One 160x120 picture in 4:2:0 takes 28800 bytes.
TEST(FFmpegDecoder, ResizingIsNearBilinearScaling) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  OutputSettings settings = SettingsFor(stream);
  settings[OutputSettingKey::kVideoOutputWidth] = 160;
  settings[OutputSettingKey::kVideoOutputHeight] = 120;
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(settings));
  auto frames = DecodeAll(decoder, stream.packets);
  auto reference = testing::ToolRawFrames(path, "scale=160:120:flags=bilinear", 160 * 120 * 3 / 2);
  ASSERT_EQ(reference.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_GT(testing::Psnr(testing::PackedPicture(frames[i].get()), reference[i]), 30.0) << i;
  }
}

TEST(FFmpegDecoder, EndOfInputFlushAndQuota) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  {
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(SettingsFor(stream)));
    std::shared_ptr<MediaSample> sample;
    // Ending the input before any packet was sent is a success that yields no sample.
    EXPECT_FALSE(decoder.SendEOF(sample));
    EXPECT_FALSE(sample);
    std::vector<std::shared_ptr<MediaSample>> samples;
    llog::testing::LogCapture log;
    // After the end of input a packet is refused with an error until the decoder is flushed.
    ErrorPtr err = decoder.DecodePacket(stream.packets[0], samples, 1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, -57011003);
    EXPECT_TRUE(log.Contains("Draining output buffer, can't feed packet any more"));
    // The flush leaves the draining state, and the same decoder then takes the whole stream from
    // its first packet without being opened again.
    decoder.FlushBuffer();
    auto frames = DecodeAll(decoder, stream.packets);
    EXPECT_EQ(frames.size(), stream.packets.size());
  }
  {
    // Flushing in the middle: decoding resumes at a key packet.
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(SettingsFor(stream)));
    std::vector<std::shared_ptr<MediaSample>> samples;
    // Eight packets leave the decoder in the middle of a group of pictures, with reference frames
    // that the flush has to discard.
    for (size_t i = 0; i < 8; ++i) ASSERT_FALSE(decoder.DecodePacket(stream.packets[i], samples, 1));
    decoder.FlushBuffer();
    size_t key = 0;
    // Starts at 1 because the search is for a key packet after the beginning; the clip's group
    // length of 12 puts one within its 30 pictures.
    for (size_t i = 1; i < stream.packets.size(); ++i) {
      if (stream.packets[i]->flags & AV_PKT_FLAG_KEY) {
        key = i;
        break;
      }
    }
    ASSERT_GT(key, 0u);
    // Decoding has to restart at a key packet, since the pictures before the next one refer to
    // frames the flush threw away.
    std::vector<std::shared_ptr<AVPacket>> rest(stream.packets.begin() + key, stream.packets.end());
    auto frames = DecodeAll(decoder, rest);
    // As many frames as packets also shows that nothing from before the flush leaks into the
    // output.
    EXPECT_EQ(frames.size(), rest.size());
    EXPECT_EQ(frames.front()->key_frame, 1);
  }
  {
    // Quota 0 takes the configured count; each frame still comes once.
    FFmpegDecoder decoder;
    OutputSettings settings = SettingsFor(stream);
    settings[OutputSettingKey::kMaxOutputFrameCount] = 0;  // ignored
    ASSERT_FALSE(decoder.Open(settings));
    // The quota of 0 also turns off the bound check in DecodeAll; the total must still be one
    // frame for each packet.
    auto all = DecodeAll(decoder, stream.packets, 0);
    EXPECT_EQ(all.size(), stream.packets.size());
  }
}

TEST(FFmpegDecoder, SamplesCarryTheDecoderIdentity) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  FFmpegDecoder decoder;
  std::vector<VideoDecoderInfo> told;
  // Set before Open, because the callback runs during the open: told already holds its one entry
  // when Open returns.
  decoder.videoDecoderInfoCallback_ = [&](const VideoDecoderInfo& info) { told.push_back(info); };
  OutputSettings settings = SettingsFor(stream);
  settings[OutputSettingKey::kName] = std::string("reader");
  llog::testing::LogCapture log;
  ASSERT_FALSE(decoder.Open(settings));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_FALSE(told[0].hwaccel);
  EXPECT_TRUE(log.Contains("h264[id:"));
  EXPECT_TRUE(log.Contains("](reader) settings: codec: h264"));
  // The getter is still empty right after the open although the callback has been told; the
  // information is next looked for in a sample's metadata.
  EXPECT_FALSE(decoder.GetVideoDecoderInfo());
  std::vector<std::shared_ptr<MediaSample>> samples;
  // The first packets may yield nothing while the decoder reorders pictures, so feeding goes on
  // until one sample is there.
  for (size_t i = 0; samples.empty(); ++i) ASSERT_FALSE(decoder.DecodePacket(stream.packets[i], samples, 1));
  const auto& extras = samples[0]->GetMeta()->values;
  // Asserted first because at() throws on a missing key, which would hide the real reason for the
  // failure.
  ASSERT_TRUE(extras.count(kUniqueFFmpegDecoderId));
  auto info = any_cast<std::shared_ptr<VideoDecoderInfo>>(extras.at(kVideoDecoderInfo));
  // The same id is carried twice, on its own and inside the info object, and both must name the
  // same decoder.
  EXPECT_EQ(info->decoderId, any_cast<int>(extras.at(kUniqueFFmpegDecoderId)));
  EXPECT_EQ(info->codecId, AV_CODEC_ID_H264);
  EXPECT_EQ(decoder.GetPixelFormat(), AV_PIX_FMT_YUV420P);
}

TEST(FFmpegDecoder, OpenFailures) {
  FFmpegDecoder unknown;
  OutputSettings settings;
  // No codec has this id, yet it lies within the enumeration's range.
  settings[OutputSettingKey::kCodecID] = static_cast<AVCodecID>(0x1FFFF);
  ErrorPtr err = unknown.Open(settings);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->code, -57011001);
  // The id is printed in decimal: 0x1FFFF is 131071.
  EXPECT_EQ(err->description, "no this codec: 131071");
  EXPECT_EQ(unknown.GetPixelFormat(), -1);
  std::vector<std::shared_ptr<MediaSample>> samples;
  // The decoder keeps the error of its failed open, and a later call returns that same error
  // without looking at the packet.
  EXPECT_EQ(unknown.DecodePacket(NewPacket(), samples, 1), err);
}

// Draining the inner decoder logs each frame it throws away; only an end
// other than the end of input is reported, and a failed open has nothing.
TEST(FFmpegDecoder, ReceiveUtilEOSDrainsAndLogsWhatItDrops) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  OutputSettings settings = SettingsFor(stream);
  // With one thread there is no frame-threading delay, so the frames still inside after the last
  // packet are those held back for reordering.
  settings[OutputSettingKey::kDecodeThreads] = 1;
  {
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings));
    size_t taken = 0;
    for (const auto& packet : stream.packets) {
      std::vector<std::shared_ptr<MediaSample>> samples;
      ASSERT_FALSE(decoder.DecodePacket(packet, samples, 1));
      taken += samples.size();
    }
    std::shared_ptr<MediaSample> sample;
    // The first SendEOF starts the draining and takes one frame; what remains is left for
    // ReceiveUtilEOS to throw away.
    ASSERT_FALSE(decoder.SendEOF(sample));
    ASSERT_TRUE(sample);
    ++taken;
    // At least one frame must still be inside, otherwise the counts below would compare zero with
    // zero.
    ASSERT_LT(taken, stream.packets.size());
    llog::testing::LogCapture log;
    decoder.ReceiveUtilEOS();
    const std::string text = log.Text();
    // One line for each packet whose frame was not taken: with 30 packets and 29 frames taken, one
    // drop is logged.
    EXPECT_EQ(Count(text, " drop frame "), stream.packets.size() - taken) << text;
    EXPECT_EQ(Count(text, " in ReceiveUtilEOS"), stream.packets.size() - taken);
    EXPECT_FALSE(log.Contains("draining met error"));
  }
  {
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings));
    std::vector<std::shared_ptr<MediaSample>> samples;
    ASSERT_FALSE(decoder.DecodePacket(stream.packets[0], samples, 1));
    llog::testing::LogCapture log;
    // No end of input was sent here, so the inner decoder answers that it wants more packets. That
    // is not the end of the stream and is therefore reported.
    decoder.ReceiveUtilEOS();
    EXPECT_TRUE(log.Contains(" draining met error: " + AVErrorToString(AVERROR(EAGAIN)) + ", ignored."));
  }
  {
    FFmpegDecoder failed;
    OutputSettings unknown;
    unknown[OutputSettingKey::kCodecID] = static_cast<AVCodecID>(0x1FFFF);
    ASSERT_TRUE(failed.Open(unknown));
    llog::testing::LogCapture log;
    failed.ReceiveUtilEOS();
    EXPECT_FALSE(log.Contains("draining met error"));
  }
}

// Hardware decoders the build has but the machine cannot run: a CUDA one
// fails at open, a Quick Sync one on its first packets; both end in software
// with the frames software decoding gives.
TEST(FFmpegDecoder, HardwareFallbacksDecodeLikeSoftware) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  // Computed once, since the tool's software result is the reference for both hardware types.
  const std::vector<std::string> expected = testing::ToolFrameHashes(path, "-map 0:v -fps_mode passthrough");
  for (HWVideoAccelType type : {kHwaccelCuda, kHwaccelQsv}) {
    OutputSettings settings = SettingsFor(stream);
    settings[OutputSettingKey::kEnableVideoHwaccel] = true;
    settings[OutputSettingKey::kHwaccelType] = type;
    FFmpegDecoder decoder;
    // Created before Open, because the choice of accelerator is logged there.
    llog::testing::LogCapture log;
    ASSERT_FALSE(decoder.Open(settings)) << type;
    EXPECT_EQ(Hashes(DecodeAll(decoder, stream.packets)), expected) << type;
    // Without this line the equal hashes could also come from a decoder that never looked at the
    // hardware setting.
    EXPECT_TRUE(log.Contains("select accel: " + HWVideoAccelTypeToString(type))) << type;
  }
}

// How the open settles on a decoder: the codec assumed without an id, audio
// never taking the hardware road, and a hardware open that fails while the
// switch to software is off coming back as the error, with no second open.
TEST(FFmpegDecoder, OpenChoicesFromTheSettings) {
  const std::string video =
      Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  const std::string audio =
      Fixture("aac.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 128k");
  // One way to open: adjust edits the settings made by SettingsFor, opens tells whether Open must
  // succeed, and the two lists name texts the log must and must not contain. The lambdas capture
  // nothing, which lets them convert to the plain function pointer.
  struct Case {
    const char* name;
    const std::string* path;
    AVMediaType type;
    void (*adjust)(OutputSettings&);
    bool opens;
    std::vector<const char*> logged;
    std::vector<const char*> notLogged;
  };
  const Case cases[] = {
      {"no codec id: h264", &video, AVMEDIA_TYPE_VIDEO,
       [](OutputSettings& s) { s.erase(OutputSettingKey::kCodecID); }, true,
       {"h264[id:"}, {"codec: "}},
      {"audio ignores the hardware switch", &audio, AVMEDIA_TYPE_AUDIO,
       [](OutputSettings& s) {
         // A complete hardware request on an audio stream; neither the selection nor the detection
         // of hardware may show up in the log.
         s[OutputSettingKey::kEnableVideoHwaccel] = true;
         s[OutputSettingKey::kHwaccelType] = kHwaccelCuda;
         s[OutputSettingKey::kPreferSystemAudioDecoder] = false;
       },
       true, {}, {"select accel: ", "hw decode detecting enabled"}},
      {"failing hardware open without the software switch", &video, AVMEDIA_TYPE_VIDEO,
       [](OutputSettings& s) {
         s[OutputSettingKey::kEnableVideoHwaccel] = true;
         s[OutputSettingKey::kHwaccelType] = kHwaccelCuda;
         s[OutputSettingKey::kAutoSwitchToSoftwareDecoding] = false;
       },
       false, {"select accel: CUDA", "auto switch to software decoding: no"},
       {"hw decode detecting enabled", "hardware decoder detecting finish"}},
  };
  for (const Case& c : cases) {
    StreamPackets stream = ReadStream(*c.path, c.type);
    OutputSettings settings = SettingsFor(stream);
    c.adjust(settings);
    FFmpegDecoder decoder;
    llog::testing::LogCapture log;
    ErrorPtr err = decoder.Open(settings);
    EXPECT_EQ(err == nullptr, c.opens) << c.name;
    for (const char* text : c.logged) EXPECT_TRUE(log.Contains(text)) << c.name << ": " << text;
    for (const char* text : c.notLogged) EXPECT_FALSE(log.Contains(text)) << c.name << ": " << text;
    // A failed open has nothing to decode, so this case ends after checking that the object still
    // answers its other calls.
    if (!c.opens) {
      EXPECT_EQ(decoder.GetPixelFormat(), -1) << c.name;
      decoder.ReceiveUtilEOS();  // an inner decoder that failed to open is not drained
      EXPECT_FALSE(log.Contains("draining met error")) << c.name;
      continue;
    }
    EXPECT_FALSE(DecodeAll(decoder, stream.packets).empty()) << c.name;
  }
}

// The high-frame-rate mode is never entered: asking for it changes neither
// the frames nor the process-wide records of that mode.
TEST(FFmpegDecoder, HighFpsModeIsNeverEntered) {
  const std::string path = Fixture("h264_b.mp4", std::string(kVideoSource) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  OutputSettings settings = SettingsFor(stream);
  settings[OutputSettingKey::kEnableHighFpsMode] = true;
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(settings));
  EXPECT_EQ(Hashes(DecodeAll(decoder, stream.packets)),
            testing::ToolFrameHashes(path, "-map 0:v -fps_mode passthrough"));
  // The records are static and cover the whole process, so an empty list means that no decoder in
  // it has entered the mode so far.
  EXPECT_TRUE(FFmpegDecoder::HighFpsDecodeRecords().empty());
}

TEST(FFmpegDecoder, IntraRefreshDropsFlaggedFramesAndFramesOutOfStep) {
  const std::string path =
      Fixture("h264_intra.mp4", std::string(kVideoSource) + " -c:v libx264 -g 1 -bf 0 -pix_fmt yuv420p");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  // The longest list of times below has six entries, and each one is put on a packet of this clip.
  ASSERT_GE(stream.packets.size(), 6u);
  {
    // Packets before a seek target carry the decode-only flag.
    OutputSettings settings = SettingsFor(stream);
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings));
    std::vector<std::shared_ptr<AVPacket>> packets;
    const int64_t times[] = {100, 133, 166, 200};
    for (int i = 0; i < 4; ++i) {
      // Times and flags are changed on clones, because the same packets are used again by the
      // cases below.
      auto p = CloneAVPacket(stream.packets[i]);
      p->pts = p->dts = times[i];
      // The first three pictures are decoded but not delivered, which leaves the one stamped 200.
      if (i < 3) p->flags |= kPacketFlagDecodeOnly;
      packets.push_back(p);
    }
    auto frames = DecodeAll(decoder, packets);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0]->pts, 200);
  }
  // times are written to pts and dts of successive packets; kept lists the pts of the frames that
  // must come out.
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    std::vector<int64_t> kept;
  };
  // Steps that differ by one tick are accepted, such as 1000 and 1001, or 34 and 33. After 3000 a
  // jump to 5000 is twice the step, so 5000 is dropped, while 6000 is again 1000 later and is
  // kept. A step back to 2500 is dropped as well.
  const Case cases[] = {
      {"a clock that jitters by a tick", {1000, 2000, 3000, 4001, 5001}, {1000, 2000, 3000, 4001, 5001}},
      {"29.97 fps rounded to milliseconds", {33, 67, 100, 133, 167, 200}, {33, 67, 100, 133, 167, 200}},
      // The step is measured again from the frame after a gap.
      {"a frame missing", {1000, 2000, 3000, 5000, 6000}, {1000, 2000, 3000, 6000}},
      {"a frame out of order", {1000, 2000, 3000, 2500, 4000}, {1000, 2000, 3000, 4000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputSettings settings = SettingsFor(stream);
    settings[OutputSettingKey::kIntraRefreshCount] = 30;
    FFmpegDecoder decoder;
    ASSERT_FALSE(decoder.Open(settings));
    std::vector<std::shared_ptr<AVPacket>> packets;
    for (size_t i = 0; i < c.times.size(); ++i) {
      auto p = CloneAVPacket(stream.packets[i]);
      p->pts = p->dts = c.times[i];
      packets.push_back(p);
    }
    llog::testing::LogCapture log;
    std::vector<int64_t> kept;
    for (const auto& f : DecodeAll(decoder, packets)) kept.push_back(f->pts);
    EXPECT_EQ(kept, c.kept);
    // Each missing frame must have its own log line: five times with four kept means one skip.
    EXPECT_EQ(Count(log.Text(), "intra-refresh skip frame: "), c.times.size() - c.kept.size());
  }
}

// An all-intra recording at 29.97 fps whose track counts milliseconds, as
// cameras write it, with the cycle count set: every picture comes out.
TEST(FFmpegDecoder, IntraRefreshKeepsEveryFrameOfASteadyRateInRoundedTimes) {
  const std::string path =
      Fixture("h264_intra_ms.mp4", "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -frames:v 24 -c:v libx264 "
                                   "-g 1 -bf 0 -pix_fmt yuv420p -video_track_timescale 1000");
  StreamPackets stream = ReadStream(path, AVMEDIA_TYPE_VIDEO);
  ASSERT_EQ(stream.packets.size(), 24u);
  // Checks what the test rests on: the track really counts milliseconds. A picture lasts 33.37 ms,
  // so the rounded steps change between 33 and 34 and must still pass as a steady rate.
  ASSERT_EQ(stream.timeBase.den, 1000);
  OutputSettings settings = SettingsFor(stream);
  settings[OutputSettingKey::kIntraRefreshCount] = 30;
  FFmpegDecoder decoder;
  ASSERT_FALSE(decoder.Open(settings));
  llog::testing::LogCapture log;
  EXPECT_EQ(DecodeAll(decoder, stream.packets).size(), 24u);
  EXPECT_FALSE(log.Contains("intra-refresh skip frame"));
}

}  // namespace
}  // namespace cvn
