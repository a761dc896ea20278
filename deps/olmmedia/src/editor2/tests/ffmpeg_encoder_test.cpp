/*
 * Runs FFmpegEncoder and the ProresEncoder beneath its ProRes path, from settings to packets and,
 * in the end-to-end test, on to a file that ffprobe and ffmpeg read back. SourceFile and Decode
 * supply real pictures and sound, VideoSettings a software configuration that tests alter before
 * Open. Much is checked on the codec context after the open, even one that failed, since the rules
 * for rate, time base and tag are applied to it beforehand. Tests accept that hardware may be
 * absent and then check the error or the log. Packets are collected in a vector that EncodeFrame
 * and SendEOF append to, so a count is complete only after SendEOF.
 */
#include "editor2/codec/FFmpegEncoder.h"

#include <gtest/gtest.h>

#include <cmath>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/muxer.h"
#include "av_toolbox/prores_encoder.h"
#include "av_toolbox/scaler.h"
#include "av_toolbox/stream_util.h"
#include "codec_fixtures.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "editor2/utils/CodecSelfTests.h"
#include "editor2/utils/CodecUtils.h"
#include "encoder_settings.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

using testing::Fixture;
using testing::ReadStream;
using testing::StreamPackets;

// In this time base one picture at 30000/1001 lasts 90000 * 1001 / 30000 = 3003 ticks, a whole
// number, so no rounding builds up.
constexpr AVRational kVideoTimeBase{1, 90000};
constexpr AVColorRange kNoRange = AVColorRange(0);  // a frame or context without a range
constexpr int kColourLeftAlone = 2;                 // the context's own colour space, primaries, transfer

// One clip with both streams, about a second long, for the tests that need real input. The two
// inputs have the same nominal length and the output ends with the shorter one.
std::string SourceFile() {
  return Fixture("h264_aac.mp4",
                 "-f lavfi -i testsrc2=size=320x240:rate=30000/1001:duration=1 "
                 "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                 "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 128k -shortest");
}

// Decodes a whole stream, video or audio, in software and returns its frames with pts in 1/90000.
// That holds for sound too, so a caller that wants samples has to convert the times back.
std::vector<std::shared_ptr<AVFrame>> Decode(const StreamPackets& stream) {
  OutputSettings settings;
  settings[OutputSettingKey::kCodecID] = stream.codec;
  settings[OutputSettingKey::kPacketTimebase] = stream.timeBase;
  settings[OutputSettingKey::kExtradata] = Extradata(stream.extradata.data(), int(stream.extradata.size()));
  settings[OutputSettingKey::kEnableVideoHwaccel] = false;
  // Goes straight to FFmpeg's audio decoder, so there is no attempt at the system one and no
  // fallback.
  settings[OutputSettingKey::kPreferSystemAudioDecoder] = false;
  FFmpegDecoder decoder;
  EXPECT_FALSE(decoder.Open(settings));
  std::vector<std::shared_ptr<AVFrame>> frames;
  for (const auto& packet : stream.packets) {
    std::vector<std::shared_ptr<MediaSample>> samples;
    EXPECT_FALSE(decoder.DecodePacket(packet, samples, 1));
    for (auto& s : samples) frames.push_back(s->GetFrame());
  }
  // SendEOF gives at most one frame at a time; an empty sample means that all delayed frames have
  // been collected.
  while (true) {
    std::shared_ptr<MediaSample> sample;
    EXPECT_FALSE(decoder.SendEOF(sample));
    if (!sample) break;
    frames.push_back(sample->GetFrame());
  }
  for (auto& f : frames) f->pts = av_rescale_q(f->pts, stream.timeBase, kVideoTimeBase);
  return frames;
}

// The common base of the video tests: software encoding at 30000/1001 without a bit rate, so that
// tests which need one must add it. Keys can be overwritten or erased in the returned copy.
InputSettings VideoSettings(AVCodecID codec, AVPixelFormat format, int width, int height) {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = codec;
  settings[InputSettingKey::kEnableVideoHwaccel] = false;
  settings[InputSettingKey::kTimebase] = kVideoTimeBase;
  settings[InputSettingKey::kVideoFramerate] = AVRational{30000, 1001};
  settings[InputSettingKey::kVideoPixelFormat] = format;
  settings[InputSettingKey::kVideoWidth] = width;
  settings[InputSettingKey::kVideoHeight] = height;
  return settings;
}

// Returns the values ffprobe prints for one stream, without section names or keys, one to a line.
// If the command prints nothing the result is empty and the comparison at the caller fails. The
// path stands in single quotes in the shell command, so it must not contain one.
std::string Probe(const std::string& path, const std::string& stream, const std::string& entries) {
  std::string out;
  testing::RunCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                          " -of default=nw=1:nk=1 '" + path + "'",
                      &out);
  return out;
}

// One codec and container pair. bitrate tells whether a video bit rate is set at all; codecName
// and tag are what ffprobe must report for the written file.
struct EndToEndCase {
  const char* name;
  AVCodecID codec;
  AVPixelFormat format;
  const char* container;
  bool bitrate;
  const char* codecName;
  const char* tag;
};

TEST(FFmpegEncoder, DecodeEncodeAndWriteReadsBack) {
  const std::string source = SourceFile();
  ASSERT_FALSE(source.empty());
  StreamPackets video = ReadStream(source, AVMEDIA_TYPE_VIDEO);
  StreamPackets audio = ReadStream(source, AVMEDIA_TYPE_AUDIO);
  std::vector<std::shared_ptr<AVFrame>> pictures = Decode(video);
  std::vector<std::shared_ptr<AVFrame>> sound = Decode(audio);
  // Decode gave the times in 1/90000, but the AAC encoder counts samples. A frame of 1024 samples
  // is 1920 ticks there, so the way back is exact.
  for (auto& f : sound) f->pts = av_rescale_q(f->pts, kVideoTimeBase, AVRational{1, 48000});
  ASSERT_FALSE(pictures.empty());
  ASSERT_FALSE(sound.empty());
  // The tool's own decoding of the source, which the re-encoded files are measured against at the
  // end.
  const auto reference = testing::ToolRawFrames(source, "format=yuv420p", 320 * 240 * 3 / 2);

  const EndToEndCase cases[] = {
      {"h264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, "mp4", true, "h264", "avc1"},
      {"hevc", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, "mp4", false, "hevc", "hvc1"},
      {"prores", AV_CODEC_ID_PRORES, AV_PIX_FMT_UYVY422, "mov", false, "prores", "apcn"},
  };
  for (const EndToEndCase& c : cases) {
    InputSettings settings = VideoSettings(c.codec, c.format, 320, 240);
    // Only the H.264 case gets a rate. It is also the one whose x264 parameters are checked, as
    // the constant-frame-rate option is tied to a set bit rate.
    if (c.bitrate) settings[InputSettingKey::kVideoBitrate] = 1000000;
    FFmpegEncoder encoder;
    ASSERT_FALSE(encoder.Open(settings)) << c.name;
    EXPECT_EQ(encoder.packet_duration(), 3003) << c.name;
    if (c.codec == AV_CODEC_ID_H264) {
      uint8_t* params = nullptr;
      // av_opt_get allocates the returned string, so it has to be released with av_free. The
      // option belongs to libx264 and is therefore read from priv_data.
      av_opt_get(encoder.GetCodecContext()->priv_data, "x264-params", 0, &params);
      EXPECT_STREQ(reinterpret_cast<char*>(params), "force-cfr=1");
      av_free(params);
    }
    FFmpegEncoder audioEncoder;
    ASSERT_FALSE(audioEncoder.Open(testing::StereoAacSettings()));

    const std::string out = std::string(SALVORA_TEST_TMP) + "/editor2/out_" + c.name + "." + c.container;
    // The encoders are opened first because the stream parameters, extradata included, are copied
    // from their contexts, and both streams must exist before the muxer opens. The order of
    // creation makes video stream 0 and audio stream 1, the indexes given to the packets below.
    auto muxer = std::make_shared<Muxer>(NewOutputAVFormatContext(c.container, out));
    auto vs = muxer->NewStream();
    avcodec_parameters_from_context(vs->codecpar, encoder.GetCodecContext().get());
    vs->time_base = kVideoTimeBase;
    auto as = muxer->NewStream();
    avcodec_parameters_from_context(as->codecpar, audioEncoder.GetCodecContext().get());
    as->time_base = AVRational{1, 48000};
    ASSERT_EQ(muxer->Open(nullptr), 0) << c.name;

    // The decoded pictures are 4:2:0, while the ProRes case encodes packed 4:2:2, so that case
    // converts each picture first.
    Scaler toUyvy(320, 240, AV_PIX_FMT_UYVY422, 4);
    std::vector<std::shared_ptr<AVPacket>> packets;
    for (const auto& picture : pictures) {
      // Starts as the decoded picture itself; ScaleFrame replaces the pointer for the ProRes case
      // and leaves the original for the next codec.
      std::shared_ptr<AVFrame> frame = picture;
      if (c.format == AV_PIX_FMT_UYVY422) {
        ASSERT_TRUE(toUyvy.Open(picture));
        ASSERT_GE(toUyvy.ScaleFrame(picture, &frame), 0);
      }
      ASSERT_FALSE(encoder.EncodeFrame(frame, packets)) << c.name;
    }
    ErrorPtr eof = encoder.SendEOF(packets);
    if (c.codec == AV_CODEC_ID_PRORES) {
      // The ProRes engine ends every stream with AVERROR_EOF; nothing is lost.
      ASSERT_TRUE(eof);
      EXPECT_EQ(eof->code, AVERROR_EOF);
      EXPECT_NE(eof->description.find("(send eof)"), std::string::npos);
    } else {
      EXPECT_FALSE(eof) << c.name;
    }
    // Counted after SendEOF, since encoders with B-frames or lookahead give some packets only when
    // they are drained.
    EXPECT_EQ(packets.size(), pictures.size()) << c.name;
    for (auto& p : packets) {
      // Video packets leave the encoder with the duration of one picture filled in, in the time
      // base of the settings.
      EXPECT_EQ(p->duration, 3003);
      p->stream_index = 0;
      // The packet's times are still in the encoder's time base, which is passed along because the
      // muxer may choose another one for the stream.
      ASSERT_EQ(muxer->WritePacket(p, kVideoTimeBase), 0);
    }
    std::vector<std::shared_ptr<AVPacket>> audioPackets;
    for (const auto& f : sound) ASSERT_FALSE(audioEncoder.EncodeFrame(f, audioPackets));
    EXPECT_FALSE(audioEncoder.SendEOF(audioPackets));
    for (auto& p : audioPackets) {
      // Audio packets come without a duration, in contrast to the video packets above.
      EXPECT_EQ(p->duration, 0);
      p->stream_index = 1;
      ASSERT_EQ(muxer->WritePacket(p, AVRational{1, 48000}), 0);
    }
    // The file must be closed before it is probed: MP4 and MOV get their index when the trailer is
    // written.
    ASSERT_EQ(muxer->Close(), 0);

    EXPECT_EQ(Probe(out, "v:0", "codec_name,codec_tag_string"),
              std::string(c.codecName) + "\n" + c.tag + "\n") << c.name;
    EXPECT_EQ(Probe(out, "a:0", "codec_name"), "aac\n");
    std::string errors;
    // Decodes the whole file and discards the result; stderr is sent into the captured output, so
    // an empty string means that no error was printed. Reading from /dev/null keeps ffmpeg away
    // from the test's own standard input.
    testing::RunCommand("ffmpeg -v error -i '" + out + "' -f null - 2>&1 </dev/null", &errors);
    EXPECT_EQ(errors, "") << c.name;
    const auto decoded = testing::ToolRawFrames(out, "format=yuv420p", 320 * 240 * 3 / 2);
    // Equal counts show that no picture was lost or added, and make the shared index in the loop
    // valid.
    ASSERT_EQ(decoded.size(), reference.size()) << c.name;
    for (size_t i = 0; i < decoded.size(); ++i) {
      // All three encoders are lossy, so the pictures only have to be close to the source.
      EXPECT_GT(testing::Psnr(decoded[i], reference[i]), 30.0) << c.name << " " << i;
    }
  }
}

TEST(FFmpegEncoder, ConfigurationRefusals) {
  {
    // No codec and no hardware switch: a hardware H.264 encoder, and the
    // empty inventory has none.
    InputSettings settings = VideoSettings(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64, 64);
    settings.erase(InputSettingKey::kCodecID);
    settings.erase(InputSettingKey::kEnableVideoHwaccel);
    FFmpegEncoder encoder;
    llog::testing::LogCapture log;
    ErrorPtr err = encoder.Open(settings);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, -57011103);
    EXPECT_EQ(err->description, "open encoder failed while init context()");
    EXPECT_TRUE(log.Contains("no codecID set, use H264 default."));
    std::vector<std::shared_ptr<AVPacket>> packets;
    // The stored open error is returned before the empty frame is looked at, and SendEOF answers
    // in the same way.
    EXPECT_EQ(encoder.EncodeFrame(NewAVFrame(), packets), err);
    EXPECT_EQ(encoder.SendEOF(packets), err);
  }
  {
    InputSettings settings = VideoSettings(AV_CODEC_ID_PRORES, AV_PIX_FMT_UYVY422, 64, 64);
    // The software switch is the only difference from the next block: without it the same ProRes
    // settings are refused, with it they open.
    settings.erase(InputSettingKey::kEnableVideoHwaccel);
    FFmpegEncoder encoder;
    EXPECT_TRUE(encoder.Open(settings));
  }
  {
    InputSettings settings = VideoSettings(AV_CODEC_ID_PRORES, AV_PIX_FMT_UYVY422, 64, 64);
    FFmpegEncoder encoder;
    ASSERT_FALSE(encoder.Open(settings));
    EXPECT_EQ(encoder.encoder_kind(), FFmpegEncoder::kAppleOfficialProres);
    EXPECT_EQ(encoder.name(), "AppleOfficialProres");
  }
}

TEST(FFmpegEncoder, AacFallsBackWithOneFailureRecord) {
  auto& collector = codecutils::SystemAACodecStatisticsCollector::Get();
  // The collector lives as long as the process, so the test checks for one more record and not for
  // a fixed number.
  const size_t before = collector.GetEncoderFailures().size();
  FFmpegEncoder encoder;
  llog::testing::LogCapture log;
  ASSERT_FALSE(encoder.Open(testing::StereoAacSettings()));
  EXPECT_TRUE(log.Contains("open system audio encoder failed, fallback to soft encoder"));
  auto failures = collector.GetEncoderFailures();
  ASSERT_EQ(failures.size(), before + 1);
  EXPECT_TRUE(failures.back().isEncoder);
  EXPECT_TRUE(failures.back().openFailure);
  EXPECT_EQ(failures.back().channels, 2);
  EXPECT_EQ(failures.back().sampleRate, 48000);
  EXPECT_EQ(failures.back().bitRate, 128000);
  // The system encoder was asked for 16-bit samples; FFmpeg's keeps the configured format.
  EXPECT_NE(log.Line("update encoding sample format to s16").find(" I "), std::string::npos);
  EXPECT_EQ(encoder.GetCodecContext()->sample_fmt, AV_SAMPLE_FMT_FLTP);

  // Asked for FFmpeg's encoder at once: no system attempt, nothing recorded.
  InputSettings settings = testing::StereoAacSettings();
  settings[InputSettingKey::kPreferSystemAudioEncoder] = false;
  FFmpegEncoder direct;
  llog::testing::LogCapture directLog;
  ASSERT_FALSE(direct.Open(settings));
  // Still one record from the first encoder; opening the second added none.
  EXPECT_EQ(collector.GetEncoderFailures().size(), before + 1);
  EXPECT_FALSE(directLog.Contains("fallback to soft encoder"));
  EXPECT_FALSE(directLog.Contains("update encoding sample format"));
  EXPECT_NE(directLog.Line("FFmpegEncoder prefer system audio aac encoder: 0").find(" I "), std::string::npos);
  EXPECT_EQ(direct.GetCodecContext()->sample_fmt, AV_SAMPLE_FMT_FLTP);
}

// The chain may hand on frames of any length; AAC takes 1024 samples a frame.
TEST(FFmpegEncoder, AacTakesFramesOfAnyLength) {
  // Frame lengths that are a multiple of 1024, that never line up with it, and that mix short and
  // long ones, so the encoder has to both split and join them.
  const std::vector<int> cases[] = {{2048, 2048}, {1000, 1000, 1000}, {512, 3000, 1024, 7}};
  for (const auto& sizes : cases) {
    FFmpegEncoder encoder;
    ASSERT_FALSE(encoder.Open(testing::StereoAacSettings()));
    ASSERT_EQ(encoder.GetCodecContext()->frame_size, 1024);
    std::vector<std::shared_ptr<AVPacket>> packets;
    int64_t pts = 0;
    for (int n : sizes) {
      auto frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, n, AV_SAMPLE_FMT_FLTP);
      // Planar float keeps each channel in a plane of its own, so the tone is written twice.
      for (int c = 0; c < 2; ++c) {
        auto* plane = reinterpret_cast<float*>(frame->extended_data[c]);
        // The phase runs on from pts, not from the start of the frame, so the tone has no jump
        // where two frames meet.
        for (int i = 0; i < n; ++i) plane[i] = 0.25f * std::sin(0.05f * float(pts + i));
      }
      frame->pts = pts;
      pts += n;
      ASSERT_FALSE(encoder.EncodeFrame(frame, packets)) << n;
    }
    ASSERT_FALSE(encoder.SendEOF(packets));
    // One packet per started block of 1024 samples, plus the encoder's priming one.
    const int64_t blocks = (pts + 1023) / 1024;
    ASSERT_EQ(int64_t(packets.size()), blocks + 1) << sizes.size();
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_EQ(packets[i]->pts - packets[i - 1]->pts, 1024);
    // The priming packet lies before the first real sample, so the second packet is the one at
    // time 0.
    EXPECT_EQ(packets[1]->pts, 0);
  }
}

TEST(FFmpegEncoder, ExtradataLevelPatch) {
  // Input bytes and expected result. at is the index of the byte that must become 50, -1 when an
  // error is due, and -2 when the call succeeds and changes nothing.
  struct Case {
    std::vector<uint8_t> bytes;
    int at;  // patched byte, -1 for an error
  };
  // The level is the third byte after the 0x67 that follows the start code: index 7 behind a
  // four-byte start code, 6 behind a three-byte one. 0x33 is level 51 and is lowered to 50; 0x1F
  // is 31 and below the cap. Four zeros before the 1 are not accepted as a start code.
  const Case cases[] = {
      {{0, 0, 0, 1, 0x67, 0x64, 0, 0x33, 0xAC}, 7},
      {{0, 0, 1, 0x67, 0x64, 0, 0x33, 0xAC}, 6},
      {{0, 0, 0, 1, 0x67, 0x64, 0, 0x1F}, -2},  // level 31 stays
      {{0, 0, 0, 0, 1, 0x67}, -1},
      {{0, 0, 1, 0x67, 0x64}, -1},  // ends before the level byte
  };
  for (const Case& c : cases) {
    // The function patches the buffer in place, so it works on a copy and c.bytes stays available
    // for the comparison.
    std::vector<uint8_t> bytes = c.bytes;
    ErrorPtr err = CapExtradataLevelAt50(bytes.data(), int(bytes.size()));
    if (c.at == -1) {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->code, -57011101);
    } else if (c.at == -2) {
      EXPECT_FALSE(err);
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_FALSE(err);
      EXPECT_EQ(bytes[c.at], 50);
    }
  }
  // Through the facade: libx264 asked for level 5.1 writes 50 into its SPS.
  InputSettings settings = VideoSettings(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 320, 240);
  settings[InputSettingKey::kVideoLevel] = 51;
  settings[InputSettingKey::kForceVideotoolbox4KAlbumCompatible] = true;
  FFmpegEncoder encoder;
  ASSERT_FALSE(encoder.Open(settings));
  const AVCodecContext* c = encoder.GetCodecContext().get();
  // Makes sure that byte 7, read next, exists. The start code takes four bytes here, so the level
  // is at the same place as in the first case above.
  ASSERT_GT(c->extradata_size, 8);
  EXPECT_EQ(c->extradata[7], 50);
  EXPECT_EQ(c->codec_tag, 0u);
  // With this flag the parameter sets go into the extradata, which is where the level patch looks
  // for them.
  EXPECT_TRUE(c->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
}

TEST(FFmpegEncoder, MismatchedFramesWarnAndAreStillEncoded) {
  // A frame's format and range against those of the encoder settings. warns tells whether a log
  // line is due; encoding must succeed either way.
  struct Case {
    AVPixelFormat frameFormat;
    AVColorRange frameRange;
    AVPixelFormat format;
    AVColorRange range;  // kNoRange: no kVideoColorRange setting
    bool warns;
  };
  // The last three rows differ in one respect each: a full-range frame where no range was set,
  // another format with the same range, and the same format with another range.
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, kNoRange, AV_PIX_FMT_YUV420P, kNoRange, false},
      // A YUVJ420P frame without a range counts as full range.
      {AV_PIX_FMT_YUVJ420P, kNoRange, AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, false},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, kNoRange, true},
      {AV_PIX_FMT_YUVJ420P, AVCOL_RANGE_JPEG, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true},
      {AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.frameFormat)) + " " + std::to_string(c.frameRange) + " -> " +
                 av_get_pix_fmt_name(c.format) + " " + std::to_string(c.range));
    InputSettings settings = VideoSettings(AV_CODEC_ID_H264, c.format, 64, 64);
    // kNoRange leaves the key out, so the encoder is opened without any range configured.
    if (c.range != kNoRange) settings[InputSettingKey::kVideoColorRange] = c.range;
    FFmpegEncoder encoder;
    ASSERT_FALSE(encoder.Open(settings));
    // The test picture is planar 4:2:0 in either format.
    std::shared_ptr<AVFrame> frame = codecutils::MakeTestFrame(64, 64);
    // Only the labels on the frame change; the pixel data stays as it was made.
    frame->format = c.frameFormat;
    frame->color_range = c.frameRange;
    llog::testing::LogCapture log;
    std::vector<std::shared_ptr<AVPacket>> packets;
    ASSERT_FALSE(encoder.EncodeFrame(frame, packets));
    ASSERT_FALSE(encoder.SendEOF(packets));
    // The picture is still encoded after a mismatch: one frame in, one packet out.
    EXPECT_EQ(packets.size(), 1u);
    const std::string line = log.Line("encode frame pixel format or color range not match");
    EXPECT_EQ(!line.empty(), c.warns) << line;
    if (c.warns) EXPECT_NE(line.find(" W "), std::string::npos) << line;
  }
  // The text names the frame's own range, not the one it counts as.
  InputSettings settings = VideoSettings(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64, 64);
  settings[InputSettingKey::kVideoColorRange] = AVCOL_RANGE_MPEG;
  FFmpegEncoder encoder;
  ASSERT_FALSE(encoder.Open(settings));
  std::shared_ptr<AVFrame> frame = codecutils::MakeTestFrame(64, 64);
  frame->format = AV_PIX_FMT_YUVJ420P;
  // The frame counts as full range because of its format, yet the expected text says "unknown",
  // the value stored in the frame.
  frame->color_range = kNoRange;
  llog::testing::LogCapture log;
  std::vector<std::shared_ptr<AVPacket>> packets;
  ASSERT_FALSE(encoder.EncodeFrame(frame, packets));
  EXPECT_TRUE(log.Contains("encode frame pixel format or color range not match with the encoder setting: "
                           "frame format: yuvj420p, color range: unknown, encoder setting frame format: "
                           "yuv420p, color range name: tv"));
}

TEST(FFmpegEncoder, SettingsReachTheContext) {
  // One number serves for three fields because FFmpeg gives BT.709 the value 1 and SMPTE 170M the
  // value 6 in each of the three enumerations.
  struct ColourCase {
    const char* text;
    int value;  // colour space, primaries and transfer alike
  };
  const ColourCase colours[] = {{"bt.601", AVCOL_SPC_SMPTE170M}, {"bt.709", AVCOL_SPC_BT709},
                                {"bt.2020", kColourLeftAlone}};
  for (const ColourCase& c : colours) {
    SCOPED_TRACE(c.text);
    InputSettings settings = VideoSettings(AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, 64, 64);
    settings[InputSettingKey::kVideoColorSpace] = std::string(c.text);
    FFmpegEncoder encoder;
    llog::testing::LogCapture log;
    ASSERT_FALSE(encoder.Open(settings));
    const AVCodecContext* context = encoder.GetCodecContext().get();
    EXPECT_EQ(context->colorspace, c.value);
    EXPECT_EQ(context->color_primaries, c.value);
    EXPECT_EQ(context->color_trc, c.value);
    // The warning about an unknown name is expected for bt.2020 alone, the name that leaves the
    // three fields at their unset value of 2.
    EXPECT_EQ(log.Contains(std::string("unknown color space name: ") + c.text), c.value == kColourLeftAlone);
    EXPECT_TRUE(log.Contains(std::string("FFmpegEncoder set color space:") + c.text));
    EXPECT_TRUE(log.Contains("FFmpegEncoder set codec:h264"));
    // Without a video bit rate x264 keeps its own rate control.
    uint8_t* params = nullptr;
    av_opt_get(context->priv_data, "x264-params", 0, &params);
    // Both no string and an empty string mean that no x264 parameters were passed.
    EXPECT_TRUE(params == nullptr || params[0] == 0);
    av_free(params);
  }
  // Constant quality: the flag, the lambda and every frame's quality.
  InputSettings settings = VideoSettings(AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, 64, 64);
  settings[InputSettingKey::kVideoQscale] = 2;
  FFmpegEncoder encoder;
  ASSERT_FALSE(encoder.Open(settings));
  const AVCodecContext* context = encoder.GetCodecContext().get();
  EXPECT_TRUE(context->flags & AV_CODEC_FLAG_QSCALE);
  // FFmpeg expresses quality in lambda units of 118 to one quantizer step, so a setting of 2
  // becomes 236.
  EXPECT_EQ(context->global_quality, 2 * FF_QP2LAMBDA);
  EXPECT_EQ(encoder.encoder_kind(), FFmpegEncoder::kOtherEncoder);
  std::shared_ptr<AVFrame> frame = codecutils::MakeTestFrame(64, 64);
  frame->format = AV_PIX_FMT_YUVJ420P;
  std::vector<std::shared_ptr<AVPacket>> packets;
  ASSERT_FALSE(encoder.EncodeFrame(frame, packets));
  // The encoder writes the quality into the caller's own frame, so the change is visible here
  // after the call.
  EXPECT_EQ(frame->quality, 2 * FF_QP2LAMBDA);
  ASSERT_EQ(packets.size(), 1u);
}

// The hardware encoders' own rules, whether or not this machine can open them.
TEST(FFmpegEncoder, HardwareEncoderRules) {
  // What the context must contain for one hardware encoder: the chosen kind, the maximum rate, the
  // time base and the codec tag.
  struct Case {
    HWVideoAccelType type;
    AVCodecID codec;
    AVPixelFormat format;
    int32_t kind;
    int64_t maxRate;
    AVRational timeBase;
    uint32_t tag;
  };
  // With the same bit rate for all, only H.264 on Quick Sync gets a maximum rate, equal to that
  // bit rate. The NVENC rows use a time base of one tick per picture, 1001/30000, and both HEVC
  // rows are tagged hvc1.
  const Case cases[] = {
      {kHwaccelQsv, AV_CODEC_ID_H264, AV_PIX_FMT_NV12, FFmpegEncoder::kH264Qsv, 20000000, kVideoTimeBase, 0},
      {kHwaccelQsv, AV_CODEC_ID_HEVC, AV_PIX_FMT_NV12, FFmpegEncoder::kHevcQsv, 0, kVideoTimeBase,
       MKTAG('h', 'v', 'c', '1')},
      {kHwaccelCuda, AV_CODEC_ID_H264, AV_PIX_FMT_CUDA, FFmpegEncoder::kH264Nvenc, 0, AVRational{1001, 30000}, 0},
      {kHwaccelCuda, AV_CODEC_ID_HEVC, AV_PIX_FMT_NV12, FFmpegEncoder::kHevcNvenc, 0, AVRational{1001, 30000},
       MKTAG('h', 'v', 'c', '1')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind));
    InputSettings settings = VideoSettings(c.codec, c.format, 640, 480);
    settings[InputSettingKey::kEnableVideoHwaccel] = true;
    settings[InputSettingKey::kHwaccelType] = c.type;
    settings[InputSettingKey::kVideoBitrate] = 20000000;
    FFmpegEncoder encoder;
    llog::testing::LogCapture log;
    ErrorPtr err = encoder.Open(settings);
    // Whether the open succeeds depends on the machine. If it fails, the error must have this
    // form, and the checks after it still hold because the context keeps its configuration.
    if (err) {
      EXPECT_EQ(err->code, -57011103);
      EXPECT_EQ(err->description.rfind("open encoder failed(", 0), 0u) << err->description;
    }
    EXPECT_EQ(encoder.encoder_kind(), c.kind);
    const AVCodecContext* context = encoder.GetCodecContext().get();
    EXPECT_EQ(context->rc_max_rate, c.maxRate);
    // Compared as fractions, so an equal value written with other numbers would pass.
    EXPECT_EQ(av_cmp_q(context->time_base, c.timeBase), 0);
    // Even where the context counts whole pictures, packet durations stay in the time base of the
    // settings.
    EXPECT_EQ(encoder.packet_duration(), 3003);
    EXPECT_EQ(context->codec_tag, c.tag);
    EXPECT_TRUE(context->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    // Only CUDA frames bind a CUDA frames context.
    EXPECT_EQ(log.Contains("config nvidia enc hwacceltrue ctx"), c.format == AV_PIX_FMT_CUDA);
  }
}

// A reader output may hand out its decoder's device context; only a frames
// context lends its device, otherwise the encoder makes its own.
TEST(FFmpegEncoder, ExternalDeviceContextIsNotTakenForFrames) {
  // Allocates the device context without initialising it, which works on a machine that has no
  // CUDA device.
  AVBufferRef* device = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_CUDA);
  ASSERT_NE(device, nullptr);
  HwaccelContext external(device);
  // Drops the test's own reference. The wrapper's buffer is still read at the end of the test, so
  // it has to hold one of its own.
  av_buffer_unref(&device);
  InputSettings settings = VideoSettings(AV_CODEC_ID_H264, AV_PIX_FMT_CUDA, 640, 480);
  settings[InputSettingKey::kEnableVideoHwaccel] = true;
  settings[InputSettingKey::kHwaccelType] = kHwaccelCuda;
  settings[InputSettingKey::kHwaccelContext] = static_cast<const HwaccelContext*>(&external);
  settings[InputSettingKey::kExternalHWAccelContext] = static_cast<void*>(nullptr);
  FFmpegEncoder encoder;
  llog::testing::LogCapture log;
  encoder.Open(settings);  // opens only where CUDA runs
  EXPECT_TRUE(log.Contains("FFmpegEncoder set hwaccel context."));
  EXPECT_NE(log.Line("external hwaccel context: null").find(" I "), std::string::npos);
  EXPECT_TRUE(log.Contains("config nvidia enc hwacceltrue ctx"));
  const AVCodecContext* context = encoder.GetCodecContext().get();
  // The frames context is present only if a device could be created, so on other machines the log
  // lines above are all that is checked.
  if (context->hw_frames_ctx != nullptr) {
    // Bound on a device of its own, not on the one handed in.
    auto* frames = reinterpret_cast<AVHWFramesContext*>(context->hw_frames_ctx->data);
    // Compares the device contexts themselves and not the references to them, since two references
    // to one device are different objects.
    EXPECT_NE(frames->device_ref->data, external.buffer()->data);
  }
}

TEST(ProresEncoder, HeaderColoursTimesAndQueue) {
  struct ColourCase {
    int width, height, primaries, transfer, matrix;
  };
  // The contexts carry no colours, so Open fills them in from the picture size: 3840x2160 and
  // 1280x720 get BT.709 in all three fields, 1440x1080 gets 6 for primaries and matrix with
  // transfer 1.
  for (const ColourCase& c : {ColourCase{3840, 2160, 1, 1, 1}, ColourCase{1280, 720, 1, 1, 1},
                              ColourCase{1440, 1080, 6, 1, 6}}) {
    auto context = std::shared_ptr<AVCodecContext>(avcodec_alloc_context3(nullptr),
                                                   [](AVCodecContext* p) { avcodec_free_context(&p); });
    context->width = c.width;
    context->height = c.height;
    context->framerate = AVRational{30, 1};
    context->time_base = AVRational{1, 30};
    ProresEncoder encoder(context);
    ASSERT_EQ(encoder.Open(), 0);
    EXPECT_EQ(context->color_primaries, c.primaries) << c.width;
    EXPECT_EQ(context->color_trc, c.transfer) << c.width;
    EXPECT_EQ(context->colorspace, c.matrix) << c.width;
  }
  EXPECT_EQ(GetProresFrameRateCode({30, 1}), 5);
  {
    auto thirty = std::shared_ptr<AVCodecContext>(avcodec_alloc_context3(nullptr),
                                                  [](AVCodecContext* p) { avcodec_free_context(&p); });
    thirty->width = 64;
    thirty->height = 32;
    thirty->framerate = AVRational{30, 1};
    thirty->time_base = AVRational{1, 30};
    ProresEncoder encoder(thirty);
    ASSERT_EQ(encoder.Open(), 0);
    ASSERT_EQ(encoder.SendFrame(NewVideoAVFrame(64, 32, AV_PIX_FMT_UYVY422, 32)), 0);
    std::shared_ptr<AVPacket> packet;
    ASSERT_EQ(encoder.ReceivePacket(packet), 0);
    // The low four bits of header byte 21 hold the frame-rate code, here the same 5 that
    // GetProresFrameRateCode returns for 30/1.
    EXPECT_EQ(packet->data[21] & 0x0F, 5);
  }
  // 2997/100 is close to 30000/1001 but is not that fraction, so it gets no code.
  EXPECT_EQ(GetProresFrameRateCode({2997, 100}), 0);
  EXPECT_EQ(GetProresTransferFunction(8), 2);
  EXPECT_EQ(GetProresYCBCRMatrix(5), 6);

  auto context = std::shared_ptr<AVCodecContext>(avcodec_alloc_context3(nullptr),
                                                 [](AVCodecContext* p) { avcodec_free_context(&p); });
  context->width = 64;
  context->height = 32;
  context->framerate = AVRational{25, 1};
  // At 25 frames per second one picture lasts 12800 / 25 = 512 ticks, the step expected between
  // packets below.
  context->time_base = AVRational{1, 12800};
  ProresEncoder encoder(context);
  ASSERT_EQ(encoder.Open(), 0);
  // Opening an encoder that is already open succeeds again.
  EXPECT_EQ(encoder.Open(), 0);
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(64, 32, AV_PIX_FMT_UYVY422, 32);
  // The same frame object is sent four times without changing its time, yet the packets come out
  // 512 ticks apart, so their times follow from the number of frames sent.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(encoder.SendFrame(frame), 0);
  // Four finished packets fill the queue. The fifth frame is turned away with EAGAIN, which asks
  // the caller to receive packets first.
  EXPECT_EQ(encoder.SendFrame(frame), AVERROR(EAGAIN));
  for (int64_t expected : {0, 512, 1024, 1536}) {
    std::shared_ptr<AVPacket> packet;
    ASSERT_EQ(encoder.ReceivePacket(packet), 0);
    EXPECT_EQ(packet->pts, expected);
    EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
    ASSERT_GT(packet->size, 24);
    // A ProRes frame starts with its size in four bytes, followed by the identifier "icpf".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packet->data) + 4, 4), "icpf");
    EXPECT_EQ(packet->data[21] & 0x0F, 3);  // 25/1
    EXPECT_EQ(packet->data[22], 6);         // 64x32: SMPTE 170M assumed
    EXPECT_EQ(packet->data[24], 6);
  }
  std::shared_ptr<AVPacket> none;
  // An empty queue answers EAGAIN as long as input may still follow; after SendEOF the same call
  // answers AVERROR_EOF.
  EXPECT_EQ(encoder.ReceivePacket(none), AVERROR(EAGAIN));
  EXPECT_FALSE(none);
  EXPECT_EQ(encoder.SendEOF(), AVERROR_EOF);
  EXPECT_EQ(encoder.ReceivePacket(none), AVERROR_EOF);
  EXPECT_FALSE(none);
  EXPECT_EQ(context->codec_tag, MKTAG('a', 'p', 'c', 'n'));
}

constexpr int kNotGiven = 2;  // FFmpeg's colour value for "not given"

// Makes a bare context for ProresEncoder with one tick per picture: a rate of 25/1 gives a time
// base of 1/25. Colours and codec tag are left for Open or the caller to fill in.
std::shared_ptr<AVCodecContext> ProresContext(int width, int height, AVRational framerate) {
  auto context = std::shared_ptr<AVCodecContext>(avcodec_alloc_context3(nullptr),
                                                 [](AVCodecContext* p) { avcodec_free_context(&p); });
  context->width = width;
  context->height = height;
  context->framerate = framerate;
  context->time_base = AVRational{framerate.den, framerate.num};
  return context;
}

// The header's colour values by the mapping tables; a value the header cannot
// hold becomes 2 (not given) with an info line naming it ("null" for a value
// without a name), and 2 itself passes quietly.
TEST(ProresEncoder, ColourMappingTables) {
  struct Case {
    int (*map)(int);
    int value;
    int expected;
    const char* logged;  // nullptr: no line
  };
  // Transfer values 5, 6, 7, 14 and 15 are all written as 1, and matrix 5 is written as 6. Numbers
  // outside the enumerations, such as 300 and -1, have no name and are logged as "null".
  const Case cases[] = {
      {GetProresColorPrimaries, 1, 1, nullptr},
      {GetProresColorPrimaries, 2, 2, nullptr},
      {GetProresColorPrimaries, 5, 5, nullptr},
      {GetProresColorPrimaries, 6, 6, nullptr},
      {GetProresColorPrimaries, 9, 9, nullptr},
      {GetProresColorPrimaries, 4, 2, "Color primaries bt470m is not supported."},
      {GetProresColorPrimaries, 7, 2, "Color primaries smpte240m is not supported."},
      {GetProresColorPrimaries, 300, 2, "Color primaries null is not supported."},
      {GetProresTransferFunction, 1, 1, nullptr},
      {GetProresTransferFunction, 5, 1, nullptr},
      {GetProresTransferFunction, 6, 1, nullptr},
      {GetProresTransferFunction, 7, 1, nullptr},
      {GetProresTransferFunction, 14, 1, nullptr},
      {GetProresTransferFunction, 15, 1, nullptr},
      {GetProresTransferFunction, 2, 2, nullptr},
      {GetProresTransferFunction, 4, 2, "Transfer function bt470m is not supported."},
      {GetProresTransferFunction, 8, 2, "Transfer function linear is not supported."},
      {GetProresTransferFunction, 16, 2, "Transfer function smpte2084 is not supported."},
      {GetProresTransferFunction, -1, 2, "Transfer function null is not supported."},
      {GetProresYCBCRMatrix, 1, 1, nullptr},
      {GetProresYCBCRMatrix, 2, 2, nullptr},
      {GetProresYCBCRMatrix, 5, 6, nullptr},
      {GetProresYCBCRMatrix, 6, 6, nullptr},
      {GetProresYCBCRMatrix, 9, 9, nullptr},
      {GetProresYCBCRMatrix, 0, 2, "Color space gbr is not supported."},
      {GetProresYCBCRMatrix, 10, 2, "Color space bt2020c is not supported."},
  };
  for (const Case& c : cases) {
    // A new capture for each row, so a line logged by an earlier row cannot satisfy this one.
    llog::testing::LogCapture log;
    EXPECT_EQ(c.map(c.value), c.expected) << c.value;
    if (c.logged != nullptr) {
      EXPECT_TRUE(log.Contains(c.logged)) << c.value << ": " << log.Text();
    } else {
      EXPECT_FALSE(log.Contains("is not supported")) << c.value;
    }
  }
}

// Only the transfer given: no defaults, primaries and matrix stay 2 (not
// given) and are not set, and a rate without a code sets no frame-rate property.
TEST(ProresEncoder, PartialColoursAndUncodedRateStayUnset) {
  // A rate that has no code, so the header is expected to carry 0 for it.
  auto context = ProresContext(64, 32, AVRational{2997, 100});
  context->color_primaries = static_cast<AVColorPrimaries>(kNotGiven);
  context->color_trc = AVCOL_TRC_BT709;
  context->colorspace = static_cast<AVColorSpace>(kNotGiven);
  ProresEncoder encoder(context);
  llog::testing::LogCapture log;
  ASSERT_EQ(encoder.Open(), 0);
  EXPECT_EQ(context->color_primaries, kNotGiven);
  EXPECT_EQ(context->color_trc, AVCOL_TRC_BT709);
  EXPECT_EQ(context->colorspace, kNotGiven);
  // A single given colour value is enough to switch off the defaults that a context without any
  // colours would get.
  EXPECT_FALSE(log.Contains("color primaries unspecified, assuming"));
  EXPECT_TRUE(log.Contains("prores encode with colr: unknown, bt709, unknown"));
  EXPECT_TRUE(log.Contains(
      "Prores configure property FrameRate 0 color_primaries 2 TransferCharacteristic 1 MatrixCoefficients 2"));
  ASSERT_EQ(encoder.SendFrame(NewVideoAVFrame(64, 32, AV_PIX_FMT_UYVY422, 32)), 0);
  std::shared_ptr<AVPacket> packet;
  ASSERT_EQ(encoder.ReceivePacket(packet), 0);
  ASSERT_GT(packet->size, 24);
  // Byte 21 holds the rate code in its low bits; bytes 22, 23 and 24 hold primaries, transfer and
  // matrix, and only the transfer has a real value here.
  EXPECT_EQ(packet->data[21] & 0x0F, 0);
  EXPECT_EQ(packet->data[22], 2);
  EXPECT_EQ(packet->data[23], 1);
  EXPECT_EQ(packet->data[24], 2);
}

// A frame the library refuses (an odd width) fails the encoder for good:
// receiving and the end report the failure, and later frames are still tried.
TEST(ProresEncoder, LibraryFailureIsSticky) {
  // Open does not look at the odd width; the failure comes with the first frame, since 4:2:2
  // stores pixels in pairs.
  auto context = ProresContext(63, 32, AVRational{25, 1});
  ProresEncoder encoder(context);
  ASSERT_EQ(encoder.Open(), 0);
  const std::shared_ptr<AVFrame> frame = NewVideoAVFrame(63, 32, AV_PIX_FMT_UYVY422, 32);
  llog::testing::LogCapture log;
  EXPECT_EQ(encoder.SendFrame(frame), AVERROR_EXTERNAL);
  EXPECT_TRUE(log.Contains("PREncodeFrame failed -50"));
  std::shared_ptr<AVPacket> packet;
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EXTERNAL);
  EXPECT_FALSE(packet);
  // The encoder does not answer from its stored failure alone: it hands this frame to the library
  // as well, which the second log line below proves.
  EXPECT_EQ(encoder.SendFrame(frame), AVERROR_EXTERNAL);
  const std::string text = log.Text();
  // The second search starts one character after the first match, so it succeeds only if the line
  // was logged twice.
  EXPECT_NE(text.find("PREncodeFrame failed", text.find("PREncodeFrame failed") + 1), std::string::npos);
  EXPECT_EQ(encoder.SendEOF(), AVERROR_EXTERNAL);
  EXPECT_EQ(encoder.ReceivePacket(packet), AVERROR_EXTERNAL);
  // A null frame is logged and taken without ending the input.
  ProresEncoder fresh(ProresContext(64, 32, AVRational{25, 1}));
  ASSERT_EQ(fresh.Open(), 0);
  EXPECT_EQ(fresh.SendFrame(nullptr), 0);
  EXPECT_TRUE(log.Contains("SendFrame nullptr, input_end"));
  // EAGAIN and not AVERROR_EOF: the encoder is still waiting for frames, so the null frame did not
  // end the stream.
  EXPECT_EQ(fresh.ReceivePacket(packet), AVERROR(EAGAIN));
}

}  // namespace
}  // namespace cvn
