/*
 * Exports small generated clips through the media asset writer and examines the results with
 * ffprobe, FFmpeg's demuxer and direct walks over the MP4 boxes. Inputs of two kinds feed a
 * writer: MediaAssetWriterInput takes finished packets, for example through CopyVideo, and
 * MediaAssetWriterFrameInput takes raw frames and encodes them. Inputs are added before
 * StartWriting, and samples are then appended to the input, not to the writer. A file is examined
 * only after FinishWriting or the writer's destructor has closed it. Log captures are set up
 * before the calls whose lines they look for.
 */
#include "editor2/writer/MediaAssetWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "codec_fixtures.h"
#include "editor2/writer/MediaAssetWriterFrameInput.h"
#include "editor2/writer/MediaAssetWriterInput.h"
#include "encoder_settings.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/spherical.h>
}

namespace cvn {
namespace {

using testing::Fixture;
using llog::testing::LogCapture;
using testing::ReadStream;
using testing::RunCommand;
using testing::StreamPackets;

using testing::FileBytes;
using testing::PathExists;

std::string OutPath(const std::string& name) { return testing::OutputFile("", "writer_" + name); }

// The output format drops the section wrappers and leaves plain key=value lines, so callers can
// search for text such as codec_name=h264. A failed command shows up as missing text. The path is
// put in single quotes for the shell, so it must not contain one.
std::string Probe(const std::string& path, const std::string& args) {
  std::string out;
  RunCommand("ffprobe -v error " + args + " -of default=nw=1 '" + path + "'", &out);
  return out;
}

// Each shifted byte is widened to unsigned first, because shifting a byte of 0x80 or more by 24 as
// a signed int would overflow.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The sample count of the first track run of every movie fragment, in file order.
std::vector<uint32_t> FragmentSampleCounts(const std::string& path) {
  // A file without fragments has no moof box and gives an empty list, which callers use to tell
  // the two layouts apart.
  const std::vector<uint8_t> bytes = FileBytes(path);
  std::vector<uint32_t> counts;
  // Box types at which the walk descends into the children.
  auto walk = [&](auto&& self, size_t begin, size_t end, bool inMoof) -> void {
    // A lambda cannot call itself by name, so the walk receives itself as its first argument. Each
    // call covers the boxes of one level, from begin to end.
    size_t at = begin;
    while (at + 8 <= end) {
      const uint32_t size = Be32(&bytes[at]);
      const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
      // A size below 8 cannot move the walk past the box header, and a size beyond the end would
      // read outside the buffer. Either one ends this level.
      if (size < 8 || at + size > end) return;
      if (type == "moof" || (inMoof && type == "traf")) {
        // The children start right after the 8-byte header. Passing true lets traf and trun count
        // only inside a moof, so boxes of the same type elsewhere are passed over.
        self(self, at + 8, at + size, true);
      } else if (inMoof && type == "trun" && size >= 16) {
        // In a trun box, 4 bytes of version and flags follow the header, which puts the sample
        // count at offset 12. The size check above makes sure those 4 bytes belong to the box.
        counts.push_back(Be32(&bytes[at + 12]));
        // Leaves this traf only, so its later runs are not counted. The caller's loop goes on to
        // the next fragment.
        return;
      }
      at += size;
    }
  };
  walk(walk, 0, bytes.size(), false);
  return counts;
}

// Relies on ftyp being the first box: its header takes 8 bytes and the major brand the next 4.
// Brands are padded to four characters, hence "qt  " with two spaces in the expectations. A file
// that is too short gives an empty string.
std::string MajorBrand(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  return bytes.size() >= 12 ? std::string(bytes.begin() + 8, bytes.begin() + 12) : std::string();
}

// Four seconds at 30 fps make 120 packets with a key frame every 30, and B-frames make their times
// run out of order.
std::string H264Source() {
  return Fixture("writer_h264.mp4",
                 "-f lavfi -i testsrc2=size=320x240:rate=30:duration=4 -c:v libx264 -bf 2 -g 30 -pix_fmt yuv420p");
}

// The input and the output stream get the same time base, so no rescaling is asked for. The pixel
// format and the rate of 30 are fixed, so a source passed here has to be made with both.
InputSettings PacketVideoSettings(const StreamPackets& stream) {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = stream.codec;
  settings[InputSettingKey::kTimebase] = stream.timeBase;
  settings[InputSettingKey::kOutStreamTimebase] = stream.timeBase;
  settings[InputSettingKey::kVideoWidth] = stream.width;
  settings[InputSettingKey::kVideoHeight] = stream.height;
  settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kExtradata] = Extradata(stream.extradata.data(), int(stream.extradata.size()));
  return settings;
}

// Stops at the first error and returns it. A count larger than the stream writes just the packets
// there are.
ErrorPtr WritePackets(MediaAssetWriterInput& input, const StreamPackets& stream, size_t count) {
  for (size_t i = 0; i < count && i < stream.packets.size(); ++i) {
    if (ErrorPtr error = input.AppendSample(std::make_shared<MediaSample>(stream.packets[i]))) return error;
  }
  return nullptr;
}

// A packet copy of the whole source video into `path`.
ErrorPtr CopyVideo(const std::string& path, const std::string& type, const InputSettings& writerSettings,
                   InputSettings inputSettings, size_t count) {
  const StreamPackets stream = ReadStream(H264Source(), AVMEDIA_TYPE_VIDEO);
  // emplace leaves existing keys alone, so what the caller set wins over the value taken from the
  // stream.
  for (const auto& [key, value] : PacketVideoSettings(stream)) inputSettings.emplace(key, value);
  MediaAssetWriter writer(path, type, writerSettings);
  auto input = std::make_shared<MediaAssetWriterInput>(inputSettings);
  writer.AddInput(input);
  if (ErrorPtr error = writer.StartWriting()) return error;
  // The writer is finished even when a packet failed, so that its output is closed. The packet's
  // error comes first, since a failed finish may only follow from it.
  ErrorPtr written = WritePackets(*input, stream, count);
  ErrorPtr finished = writer.FinishWriting();
  return written ? written : finished;
}

std::shared_ptr<AVFrame> PatternFrame(int width, int height, int index) {
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  // Rows are addressed through linesize, because the 32-byte alignment can make a row longer than
  // the picture is wide. The luma runs from 16 to 215, inside the limited range set below, and
  // moves by 4 with each index so that the frames differ.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(16 + (x + y + 4 * index) % 200);
  }
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < height / 2; ++y) {
      // The chroma planes have half the width and height. Their values run from 112 to 143 in
      // plane 1 and from 128 to 159 in plane 2.
      for (int x = 0; x < width / 2; ++x) frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(96 + plane * 16 + x % 32);
    }
  }
  frame->color_range = AVCOL_RANGE_MPEG;
  return frame;
}

InputSettings X264Settings() {
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = AV_CODEC_ID_H264;
  settings[InputSettingKey::kEnableVideoHwaccel] = false;
  // One tick is one frame, so a frame's number serves as its pts. The output stream's 15360 ticks
  // per second make that 512 ticks a frame.
  settings[InputSettingKey::kTimebase] = AVRational{1, 30};
  settings[InputSettingKey::kOutStreamTimebase] = AVRational{1, 15360};
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_YUV420P;
  settings[InputSettingKey::kVideoWidth] = 160;
  settings[InputSettingKey::kVideoHeight] = 120;
  settings[InputSettingKey::kVideoBitrate] = 400000;
  settings[InputSettingKey::kVideoBFrames] = 2;
  settings[InputSettingKey::kMetadata] = std::map<std::string, std::string>{{"handler_name", "SalvoraVideo"}};
  return settings;
}

TEST(MediaAssetWriterFrameInputTest, EncodedStreamCarriesCodecTagTimeBaseAndMetadata) {
  const std::string path = OutPath("encoded.mp4");
  InputSettings writerSettings;
  writerSettings[InputSettingKey::kMetadata] =
      std::map<std::string, std::string>{{"make", "Salvora"}, {"model", "X1"}, {"comment", "re-export"}};
  writerSettings[InputSettingKey::kUseMetadataTags] = true;
  MediaAssetWriter writer(path, "mp4", writerSettings);
  auto input = std::make_shared<MediaAssetWriterFrameInput>(X264Settings());
  writer.AddInput(input);
  ASSERT_FALSE(writer.StartWriting());
  constexpr int kFrames = 45;
  for (int i = 0; i < kFrames; ++i) {
    std::shared_ptr<AVFrame> frame = PatternFrame(160, 120, i);
    // Counts in the input's time base of 1/30, so frame 44 stands at 44/30 s.
    frame->pts = i;
    ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(frame)));
  }
  ASSERT_FALSE(writer.FinishWriting());

  const std::string stream =
      Probe(path, "-count_packets -show_entries stream=codec_name,codec_tag_string,time_base,nb_read_packets:stream_tags=handler_name");
  EXPECT_NE(stream.find("codec_name=h264"), std::string::npos) << stream;
  EXPECT_NE(stream.find("codec_tag_string=avc1"), std::string::npos) << stream;
  EXPECT_NE(stream.find("time_base=1/15360"), std::string::npos) << stream;
  EXPECT_NE(stream.find("TAG:handler_name=SalvoraVideo"), std::string::npos) << stream;
  // The frames the encoder held back until its flush are in the file too.
  EXPECT_NE(stream.find("nb_read_packets=" + std::to_string(kFrames)), std::string::npos) << stream;
  const std::string format = Probe(path, "-show_entries format_tags=make,model,comment");
  EXPECT_NE(format.find("TAG:make=Salvora"), std::string::npos) << format;
  EXPECT_NE(format.find("TAG:model=X1"), std::string::npos) << format;
  EXPECT_NE(format.find("TAG:comment=re-export"), std::string::npos) << format;
  const std::string pts = Probe(path, "-select_streams v -show_entries packet=pts");
  // 44 * 512 is 22528, and 22528 / 15360 s equals 44/30 s. The last frame's time therefore shows
  // that the conversion to the stream's time base is right.
  EXPECT_NE(pts.find("pts=" + std::to_string(44 * 512)), std::string::npos) << "frame 44 at 44/30 s";
}

// At the flush the encoder answers with end of stream. FinishWriting has to take that as the
// normal end and not pass it on as an error, and all 12 frames must be in the file.
TEST(MediaAssetWriterFrameInputTest, ProResEndOfStreamAnswerIsTheNormalEnd) {
  const std::string path = OutPath("prores.mov");
  MediaAssetWriter writer(path, "mov", {});
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = AV_CODEC_ID_PRORES;
  settings[InputSettingKey::kEnableVideoHwaccel] = false;
  settings[InputSettingKey::kTimebase] = AVRational{1, 30};
  settings[InputSettingKey::kVideoFramerate] = AVRational{30, 1};
  settings[InputSettingKey::kVideoPixelFormat] = AV_PIX_FMT_UYVY422;
  settings[InputSettingKey::kVideoWidth] = 160;
  settings[InputSettingKey::kVideoHeight] = 120;
  settings[InputSettingKey::kAppleLayout] = true;
  auto input = std::make_shared<MediaAssetWriterFrameInput>(settings);
  writer.AddInput(input);
  ASSERT_FALSE(writer.StartWriting());
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    std::shared_ptr<AVFrame> frame = NewVideoAVFrame(160, 120, AV_PIX_FMT_UYVY422, 32);
    for (int y = 0; y < 120; ++y) {
      // UYVY packs two bytes per pixel into a single plane, so a row of 160 pixels is 320 bytes
      // long and there are no chroma planes to fill.
      for (int x = 0; x < 320; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(64 + (x + i) % 128);
    }
    frame->pts = i;
    ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(frame)));
  }
  EXPECT_FALSE(writer.FinishWriting());
  const std::string probe = Probe(path, "-count_packets -show_entries stream=codec_name,nb_read_packets");
  EXPECT_NE(probe.find("codec_name=prores"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_packets=" + std::to_string(kFrames)), std::string::npos) << probe;
}

TEST(MediaAssetWriterFrameInputTest, AudioFlushWritesTheHeldBackPackets) {
  const std::string path = OutPath("audio.mp4");
  MediaAssetWriter writer(path, "mp4", {});
  InputSettings settings = testing::StereoAacSettings();
  settings[InputSettingKey::kPreferSystemAudioEncoder] = false;
  auto input = std::make_shared<MediaAssetWriterFrameInput>(settings);
  writer.AddInput(input);
  ASSERT_FALSE(writer.StartWriting());
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    // Each frame has 1024 samples, the size of one AAC frame, so the encoder gets whole frames and
    // the packet count can be foretold.
    std::shared_ptr<AVFrame> frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    for (int c = 0; c < 2; ++c) {
      // Planar float keeps each channel in its own plane. The factor c + 1 gives the two channels
      // different signals.
      auto* samples = reinterpret_cast<float*>(frame->data[c]);
      for (int s = 0; s < 1024; ++s) samples[s] = 0.25f * float((s * (c + 1)) % 64) / 64.0f;
    }
    // Audio time is counted in samples, so frame i starts at i * 1024.
    frame->pts = int64_t{i} * 1024;
    ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(frame)));
  }
  ASSERT_FALSE(writer.FinishWriting());
  // The encoder's priming frame and its delayed last frame come out of the flush.
  const std::string probe = Probe(path, "-count_packets -show_entries stream=codec_name,nb_read_packets");
  EXPECT_NE(probe.find("codec_name=aac"), std::string::npos) << probe;
  // Twenty frames go in and 21 packets come out, the extra one being due to the encoder's delay.
  // Without the flush the count would be lower.
  EXPECT_NE(probe.find("nb_read_packets=" + std::to_string(kFrames + 1)), std::string::npos) << probe;
}

// Which container a url and a type give, and what is logged for it.
TEST(MediaAssetWriterTest, MovEndingDecidesTheContainer) {
  // The ending overrules the type only when it is .mov or .MOV; the mixed case .Mov does not count
  // and stays MP4. The warning is expected where such an ending meets a type other than mov, so
  // lower.mov with the type mov is silent.
  struct Case {
    const char* name;
    const char* type;
    const char* brand;
    bool warned;
  };
  const Case cases[] = {
      {"upper.MOV", "mp4", "qt  ", true},
      {"lower.mov", "mov", "qt  ", false},
      {"lower_mp4.mov", "mp4", "qt  ", true},
      {"mixed.Mov", "mp4", "isom", false},
      {"plain.mp4", "mp4", "isom", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath(c.name);
    // Stands before CopyVideo, which builds the writer, so lines logged by the constructor are
    // caught as well.
    LogCapture log;
    const ErrorPtr copied = CopyVideo(path, c.type, {}, {}, 10);
    ASSERT_FALSE(copied) << *copied;
    EXPECT_EQ(MajorBrand(path), c.brand);
    EXPECT_EQ(log.Contains("mov container should alloc with 'mov' format"), c.warned);
  }
}

TEST(MediaAssetWriterTest, ContainerOptionsFollowTheSettings) {
  struct Case {
    const char* name;
    const char* type;
    bool fragmented;
    bool metadataTags;
    bool expectFragments;
    bool expectCustomTag;
    const char* log;  // a line that must be logged, or null
  };
  // Both settings act on MP4 output alone. The mov row that asks for both gets neither fragments
  // nor the custom tag, and mov logs the same line whether or not they were asked for.
  const Case cases[] = {
      {"frag_tags.mp4", "mp4", true, true, true, true, "output mp4 support add custom metadata tags: yes"},
      {"frag.mp4", "mp4", true, false, true, false, "output fragmented mp4: yes"},
      {"tags.mp4", "mp4", false, true, false, true, nullptr},
      {"frag_tags.mov", "mov", true, true, false, false, "only mp4 need or support set use_metadata_tags"},
      {"no_tags.mov", "mov", false, false, false, false, "only mp4 need or support set use_metadata_tags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath(c.name);
    InputSettings settings;
    // The key is not one that the muxer knows, so it reaches the file only if custom metadata tags
    // are turned on. A common key such as comment would prove nothing here.
    settings[InputSettingKey::kMetadata] = std::map<std::string, std::string>{{"salvora_take", "7"}};
    settings[InputSettingKey::kFragmentedMp4] = c.fragmented;
    settings[InputSettingKey::kUseMetadataTags] = c.metadataTags;
    LogCapture log;
    const ErrorPtr copied = CopyVideo(path, c.type, settings, {}, 40);
    ASSERT_FALSE(copied) << *copied;
    // A fragmented file has at least one track run, so a non-empty list stands for fragments.
    EXPECT_EQ(!FragmentSampleCounts(path).empty(), c.expectFragments);
    const std::string tags = Probe(path, "-show_entries format_tags");
    EXPECT_EQ(tags.find("salvora_take=7") != std::string::npos, c.expectCustomTag) << tags;
    if (c.log != nullptr) EXPECT_TRUE(log.Contains(c.log));
    if (std::string(c.type) == "mov") EXPECT_FALSE(log.Contains("output fragmented mp4"));
    // Whatever the container options are, all 40 packets must have arrived.
    EXPECT_NE(Probe(path, "-count_packets -show_entries stream=nb_read_packets").find("nb_read_packets=40"),
              std::string::npos);
  }
}

TEST(MediaAssetWriterTest, UnknownKeyIsLoggedAndIgnored) {
  LogCapture log;
  InputSettings settings;
  // The time base is a setting for inputs and not one the writer knows. The line is expected right
  // after construction, with no StartWriting needed.
  settings[InputSettingKey::kTimebase] = AVRational{1, 1000};
  MediaAssetWriter writer(OutPath("unknown_key.mp4"), "mp4", settings);
  EXPECT_TRUE(log.Contains("invalid key: kTimebase"));
}

// With a fragment size of 30, the cuts fall before samples 31, 61 and 91, so 120 packets make four
// fragments. With the default of 90 the one cut is before sample 91, and the remaining 30 go into
// the last fragment when the file is closed.
TEST(MediaAssetWriterInputTest, FragmentsCutBeforeEveryNthPlusOneSample) {
  struct Case {
    const char* name;
    int framesEveryFragment;  // 0: not set
    std::vector<uint32_t> counts;
  };
  const Case cases[] = {
      {"default", 0, {90, 30}},
      {"thirty", 30, {30, 30, 30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath(std::string("fragments_") + c.name + ".mp4");
    InputSettings writerSettings;
    writerSettings[InputSettingKey::kFragmentedMp4] = true;
    InputSettings inputSettings;
    // Zero leaves the key out altogether, which is what brings up the default and its log line;
    // passing 0 on would be a different case.
    if (c.framesEveryFragment > 0) inputSettings[InputSettingKey::kFramesEveryFragment] = c.framesEveryFragment;
    LogCapture log;
    const ErrorPtr copied = CopyVideo(path, "mp4", writerSettings, inputSettings, 120);
    ASSERT_FALSE(copied) << *copied;
    EXPECT_EQ(FragmentSampleCounts(path), c.counts);
    EXPECT_EQ(log.Contains("use default fragment size: 90 video frames"), c.framesEveryFragment == 0);
    // The decoded frames are counted too, since the sample counts in the boxes alone would not
    // show a frame that got damaged at a cut.
    EXPECT_EQ(testing::ToolFrameHashes(path, "").size(), 120u);
  }
}

// The tile bounds (left, top, right, bottom, in 0.32 fixed point) of the first
// stream's spherical side data as FFmpeg's reader gives it back; none: all 1s.
std::array<uint32_t, 4> TileBounds(const std::string& path) {
  // Zero bounds are a valid answer, meaning that the picture is not tiled. Missing data and a file
  // that fails to open therefore need a value of their own.
  std::array<uint32_t, 4> bounds = {~0u, ~0u, ~0u, ~0u};
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return bounds;
  size_t size = 0;
  const uint8_t* data = context->nb_streams > 0
                            ? av_stream_get_side_data(context->streams[0], AV_PKT_DATA_SPHERICAL, &size)
                            : nullptr;
  // The size is checked before the cast, so a shorter block is never read as the whole structure.
  if (data != nullptr && size >= sizeof(AVSphericalMapping)) {
    const auto* mapping = reinterpret_cast<const AVSphericalMapping*>(data);
    bounds = {mapping->bound_left, mapping->bound_top, mapping->bound_right, mapping->bound_bottom};
  }
  // The side data belongs to the context and goes away with it, so the bounds were copied out
  // before this call.
  avformat_close_input(&context);
  return bounds;
}

// The sv3d and st3d boxes as FFmpeg's reader gives them back; the first two
// cases are what the export's frame writer and the SLAM re-render write.
TEST(MediaAssetWriterInputTest, PanoramaSideDataNeedsProjectionAndStereo) {
  struct Case {
    const char* name;
    const char* projection;
    const char* stereo;
    const char* spherical;  // what ffprobe shows, or null for no side data
    const char* stereoShown;
    bool tiled;  // a quarter of the picture cut on either side
  };
  const Case cases[] = {
      {"equirect_mono", "equirectangular", "mono", "projection=equirectangular", "type=2D", false},
      {"tiled_lr", "tiled equirectangular", "left-right", "projection=tiled equirectangular", "type=side by side",
       true},
      {"equirect_tb", "equirectangular", "top-bottom", "projection=equirectangular", "type=top and bottom", false},
      {"cubemap_mono", "cubemap", "mono", "projection=cubemap", "type=2D", false},
      {"projection_only", "equirectangular", "", nullptr, nullptr, false},
      {"stereo_only", "", "left-right", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = OutPath(std::string("panorama_") + c.name + ".mp4");
    InputSettings inputSettings;
    // An empty string in the table means that the key is left out, not that it is set to an empty
    // text.
    if (*c.projection) inputSettings[InputSettingKey::kSphericalProjection] = std::string(c.projection);
    if (*c.stereo) inputSettings[InputSettingKey::kStereoType] = std::string(c.stereo);
    const ErrorPtr copied = CopyVideo(path, "mp4", {}, inputSettings, 10);
    ASSERT_FALSE(copied) << *copied;
    const std::string sideData = Probe(path, "-show_entries stream_side_data");
    // One of the two settings alone writes nothing: neither a Spherical nor a Stereo entry may
    // show up for the last two rows.
    if (c.spherical == nullptr) {
      EXPECT_EQ(sideData.find("Spherical"), std::string::npos) << sideData;
      EXPECT_EQ(sideData.find("Stereo"), std::string::npos) << sideData;
    } else {
      EXPECT_NE(sideData.find(c.spherical), std::string::npos) << sideData;
      EXPECT_NE(sideData.find(c.stereoShown), std::string::npos) << sideData;
      // In 0.32 fixed point, 0x40000000 is 2^30 / 2^32, or 0.25. The left and right bounds are
      // each a quarter of the width, while top and bottom stay 0.
      const std::array<uint32_t, 4> quarter = {0x40000000u, 0, 0x40000000u, 0};
      const std::array<uint32_t, 4> none = {0, 0, 0, 0};
      EXPECT_EQ(TileBounds(path), c.tiled ? quarter : none);
      const std::vector<uint8_t> bytes = FileBytes(path);
      const std::string text(bytes.begin(), bytes.end());
      // The box types are looked up as plain text in the file's bytes, which shows that the boxes
      // themselves were written and not just some side data that ffprobe can name.
      EXPECT_NE(text.find("sv3d"), std::string::npos);
      EXPECT_NE(text.find("st3d"), std::string::npos);
    }
  }
}

TEST(MediaAssetWriterTest, FailingSecondInputLeavesTheMuxerClosed) {
  const std::string path = OutPath("second_fails.mp4");
  const StreamPackets stream = ReadStream(H264Source(), AVMEDIA_TYPE_VIDEO);
  LogCapture log;
  {
    // The inner scope ends the writer's life before the last two checks, which look at what its
    // destructor leaves on disk and in the log.
    MediaAssetWriter writer(path, "mp4", {});
    auto first = std::make_shared<MediaAssetWriterInput>(PacketVideoSettings(stream));
    InputSettings secondSettings = PacketVideoSettings(stream);
    const uint8_t ppsOnly[] = {0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0x80};
    secondSettings[InputSettingKey::kExtradata] = Extradata(ppsOnly, sizeof(ppsOnly));
    // The level cap has to find an SPS in the extradata. This extradata has none, so the second
    // input fails in StartWriting after the first one was accepted.
    secondSettings[InputSettingKey::kForceLevelIdc50] = true;
    auto second = std::make_shared<MediaAssetWriterInput>(secondSettings);
    writer.AddInput(first);
    writer.AddInput(second);
    const ErrorPtr error = writer.StartWriting();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -57012201);
    EXPECT_EQ(error->description, "extradata not found sps");
    // Packets for an output that never opened are dropped with success.
    EXPECT_FALSE(first->AppendSample(std::make_shared<MediaSample>(stream.packets[0])));
    EXPECT_TRUE(log.Contains("write frame warning: muxer closed or not open!!! "));
  }
  // Since the muxer never opened, no file may be left behind. Writing never began either, so the
  // destructor must not complain about a missing FinishWriting.
  EXPECT_FALSE(PathExists(path));
  EXPECT_FALSE(log.Contains("You must FinishWriting"));
}

TEST(MediaAssetWriterTest, WriterReleasedWhileWritingClosesItsOutput) {
  const std::string path = OutPath("released.mp4");
  const StreamPackets stream = ReadStream(H264Source(), AVMEDIA_TYPE_VIDEO);
  LogCapture log;
  // Created outside the scope below, so that the input is still there when the writer is gone.
  auto input = std::make_shared<MediaAssetWriterInput>(PacketVideoSettings(stream));
  {
    MediaAssetWriter writer(path, "mp4", {});
    writer.AddInput(input);
    ASSERT_FALSE(writer.StartWriting());
    // The writer leaves the scope right after this without FinishWriting. Its destructor has to
    // log the error and close the file by itself.
    ASSERT_FALSE(WritePackets(*input, stream, 30));
  }
  EXPECT_TRUE(log.Contains("E MediaAssetWriter.cpp"));
  EXPECT_TRUE(log.Contains("You must FinishWriting if you have started writing."));
  // The input outlives the writer: the muxer it shares is closed all the same.
  EXPECT_FALSE(input->AppendSample(std::make_shared<MediaSample>(stream.packets[30])));
  // The file can be read and holds the 30 packets written before the release. The one appended
  // afterwards was accepted with success but dropped.
  EXPECT_NE(Probe(path, "-count_packets -show_entries stream=nb_read_packets").find("nb_read_packets=30"),
            std::string::npos);
}

// In the Apple layout the last run of audio waits for the close: a packet of
// it that cannot be written fails the finish, whose file lacks that audio.
TEST(MediaAssetWriterTest, HeldAudioTheCloseCannotWriteFailsTheFinish) {
  const std::string path = OutPath("apple_audio.mov");
  StreamPackets stream = ReadStream(
      Fixture("aac.mp4", "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac -b:a 128k"),
      AVMEDIA_TYPE_AUDIO);
  // The test changes the first three packets by index, so it cannot go on with fewer.
  ASSERT_GE(stream.packets.size(), 3u);
  InputSettings settings;
  settings[InputSettingKey::kCodecID] = stream.codec;
  settings[InputSettingKey::kTimebase] = stream.timeBase;
  settings[InputSettingKey::kAudioSampleFormat] = AV_SAMPLE_FMT_FLTP;
  settings[InputSettingKey::kAudioSampleRate] = stream.sampleRate;
  settings[InputSettingKey::kAudioChannelLayout] = uint64_t{AV_CH_LAYOUT_STEREO};
  settings[InputSettingKey::kAudioChannels] = stream.channels;
  settings[InputSettingKey::kExtradata] = Extradata(stream.extradata.data(), int(stream.extradata.size()));
  MediaAssetWriter writer(path, "mov", InputSettings{{InputSettingKey::kAppleLayout, true}});
  auto input = std::make_shared<MediaAssetWriterInput>(settings);
  writer.AddInput(input);
  ASSERT_FALSE(writer.StartWriting());
  // The third packet's time runs back to the first's.
  const std::array<int64_t, 3> times{1024, 2048, 1024};
  for (size_t i = 0; i < times.size(); ++i) {
    // The times are given in samples at 48 kHz and converted to the stream's own time base. pts
    // and dts are set alike, so the step back applies to the decoding time, which a muxer needs to
    // increase.
    stream.packets[i]->pts = stream.packets[i]->dts = av_rescale_q(times[i], AVRational{1, 48000}, stream.timeBase);
    // Even the packet with the bad time is accepted here, because the audio is only held at this
    // point. Its error cannot appear before the held run is written.
    ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(stream.packets[i])));
  }
  const ErrorPtr finished = writer.FinishWriting();
  ASSERT_TRUE(finished);
  // EINVAL is FFmpeg's answer to a decoding time that does not increase. It has to come through
  // FinishWriting unchanged.
  EXPECT_EQ(finished->code, AVERROR(EINVAL));
}

TEST(MediaAssetWriterInputTest, LevelCapRewritesOnlyPrivateCopies) {
  struct Case {
    const char* name;
    const char* level;
    int expected;
  };
  // H.264 stores the level as ten times its number, so 5.1 is 51 and becomes 50. The 4.2 row shows
  // that the setting is a cap: 42 is already lower and stays.
  const Case cases[] = {{"level51", "5.1", 50}, {"level42", "4.2", 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Fixture(std::string("writer_") + c.name + ".mp4",
                                       "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx264 -g 10 "
                                       "-pix_fmt yuv420p -level " + std::string(c.level));
    // Annex B extradata and key packets that carry their own SPS, as the demuxer hands them out.
    const StreamPackets stream = ReadStream(source, AVMEDIA_TYPE_VIDEO);
    InputSettings settings = PacketVideoSettings(stream);
    settings[InputSettingKey::kForceLevelIdc50] = true;
    const std::string path = OutPath(std::string("level_") + c.name + ".mp4");
    LogCapture log;
    MediaAssetWriter writer(path, "mp4", {});
    auto input = std::make_shared<MediaAssetWriterInput>(settings);
    writer.AddInput(input);
    ASSERT_FALSE(writer.StartWriting());
    // The extradata is rewritten during StartWriting, so the line must be in the log before the
    // first packet is appended.
    EXPECT_EQ(log.Contains("force change sps level from 51 to 50"), c.expected == 50);
    for (const auto& packet : stream.packets) {
      // Another holder of the same bytes, as a reader's cache would be.
      std::shared_ptr<AVPacket> sharer = CloneOLMPacket(packet);
      // A copy of the bytes, not another reference. The packet and its sharer point to the same
      // data, so a rewrite in place would change both and go unnoticed without this copy.
      const std::vector<uint8_t> before(packet->data, packet->data + packet->size);
      const int64_t pts = packet->pts;
      ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(packet)));
      EXPECT_EQ(std::vector<uint8_t>(sharer->data, sharer->data + sharer->size), before);
      // The caller's packet must keep its time as well, so any rescaling has to happen on the
      // writer's own packet.
      EXPECT_EQ(packet->pts, pts);
    }
    ASSERT_FALSE(writer.FinishWriting());
    EXPECT_NE(Probe(path, "-show_entries stream=level").find("level=" + std::to_string(c.expected)), std::string::npos);
    EXPECT_EQ(testing::ToolFrameHashes(path, "").size(), stream.packets.size());
    std::string errors;
    // Decodes the whole file and throws the pictures away; only errors are printed, and 2>&1
    // brings them into the string. Reading from /dev/null keeps ffmpeg from waiting on the
    // terminal. An SPS damaged by the rewrite would show up here as text.
    RunCommand("ffmpeg -v error -i '" + path + "' -f null - </dev/null 2>&1", &errors);
    EXPECT_EQ(errors, "");
  }
}

// The rewrite is meant for H.264 alone. With HEVC, the setting must change neither the log nor a
// single packet.
TEST(MediaAssetWriterInputTest, LevelCapLeavesOtherCodecsAlone) {
  const std::string source = Fixture("writer_hevc.mp4",
                                     "-f lavfi -i testsrc2=size=320x240:rate=30:duration=1 -c:v libx265 "
                                     "-x265-params log-level=error -pix_fmt yuv420p -tag:v hvc1");
  const StreamPackets stream = ReadStream(source, AVMEDIA_TYPE_VIDEO);
  std::vector<std::vector<std::string>> hashes;
  for (const bool force : {false, true}) {
    InputSettings settings = PacketVideoSettings(stream);
    settings[InputSettingKey::kForceLevelIdc50] = force;
    const std::string path = OutPath(std::string("level_hevc_") + (force ? "forced" : "plain") + ".mp4");
    LogCapture log;
    MediaAssetWriter writer(path, "mp4", {});
    auto input = std::make_shared<MediaAssetWriterInput>(settings);
    writer.AddInput(input);
    ASSERT_FALSE(writer.StartWriting());
    // The same packets go through both rounds. A change made to them in the first round would
    // carry over into the second.
    for (const auto& packet : stream.packets) ASSERT_FALSE(input->AppendSample(std::make_shared<MediaSample>(packet)));
    ASSERT_FALSE(writer.FinishWriting());
    EXPECT_FALSE(log.Contains("force change"));
    // With -c copy the hashes are taken over the packets themselves, not over decoded pictures, so
    // equal lists mean equal bytes.
    hashes.push_back(testing::ToolFrameHashes(path, "-c copy"));
  }
  // Without this count, two empty lists would also compare as equal below.
  EXPECT_EQ(hashes[0].size(), stream.packets.size());
  EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace cvn
