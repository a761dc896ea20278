/*
 * Drives the cutscene caches end to end on real files. Frames made by a tool or filled with grey
 * go through CutscenesEncoder, whose files are parsed here byte by byte and, in the decoder tests,
 * fed back through CutscenesDecoder with the fields of their own head. CutscenesAudioWriter gets
 * packets read from tool-made sources and is checked by its files. An empty ErrorPtr means
 * success, so EXPECT_FALSE on a call asks for no error. Picture files are read only after
 * CloseEncoder, because encoding may still be running when Encode returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "av_toolbox/frame_util.h"
#include "av_toolbox/packet_util.h"
#include "av_toolbox/stream_util.h"
#include "codec_fixtures.h"
#include "editor2/preview2/cutscenes/CutscenesDecoder.h"
#include "editor2/preview2/cutscenes/CutscenesEncoder.h"
#include "llog/testing/log_capture.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace cvn {
namespace {

using testing::Fixture;
using llog::testing::LogCapture;
using testing::PackedPicture;
using testing::Psnr;
using testing::ReadStream;
using testing::RunCommand;
using testing::StreamPackets;
using testing::FileBytes;
using testing::PathExists;

std::string CachePath(const std::string& name) { return testing::OutputFile("cutscenes", name); }

// Builds the number from single bytes because fields in the head need not be aligned. The casts to
// unsigned come before the shifts so that a high byte of 0x80 or more does not shift into a sign
// bit. Bytes 19 04 00 00 (hex) give 0x419, which is 1049. Reading past the end throws from at().
int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return int32_t(uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
                 uint32_t(b.at(at + 3)) << 24);
}

// What a cache file's head says, read at the documented offsets.
struct CacheFile {
  // The defaults are what a file too short for a head leaves behind. The range flag starts at -1,
  // which a stored byte (0 to 255) can never produce, so an unread head cannot pass for limited
  // range.
  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  int isFullRange = -1;
  int32_t length = 0;
  std::vector<uint8_t> extradata;
  int32_t colorSpace = -1;
  std::vector<uint8_t> payload;
  size_t fileSize = 0;
};

// The head is 1049 bytes: three 4-byte numbers, one range byte at 12, the length at 13, a fixed
// 1024-byte extradata area at 17, its used size at 1041 (17 + 1024) and the colour space at 1045.
// The picture data runs from 1049 to the end of the file.
CacheFile ReadCacheFile(const std::string& path) {
  const std::vector<uint8_t> bytes = FileBytes(path);
  CacheFile file;
  file.fileSize = bytes.size();
  // Below this size the fixed offsets would run past the end, so only fileSize is filled in and
  // the other fields keep their defaults.
  if (bytes.size() < 1049) return file;
  file.version = Le32(bytes, 0);
  file.width = Le32(bytes, 4);
  file.height = Le32(bytes, 8);
  file.isFullRange = bytes[12];
  file.length = Le32(bytes, 13);
  const int32_t extradataSize = Le32(bytes, 1041);
  // The size comes from the file, so it is held to the 1024-byte area before it is used as a
  // range. A value outside that leaves extradata empty.
  if (extradataSize >= 0 && extradataSize <= 1024) file.extradata.assign(bytes.begin() + 17, bytes.begin() + 17 + extradataSize);
  file.colorSpace = Le32(bytes, 1045);
  file.payload.assign(bytes.begin() + 1049, bytes.end());
  return file;
}

// One picture of the tool's test pattern in the given pixel format.
std::shared_ptr<AVFrame> ToolFrame(const std::string& format, int width, int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // The format and the size are part of the file name, so different pictures never share a
  // fixture.
  const std::string path = Fixture("cutscene_" + format + "_" + size + ".yuv",
                                   "-f lavfi -i testsrc2=size=" + size + ":rate=30 -frames:v 1 -pix_fmt " + format +
                                       " -f rawvideo");
  const std::vector<uint8_t> bytes = FileBytes(path);
  const AVPixelFormat pixelFormat = av_get_pix_fmt(format.c_str());
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width, height, pixelFormat, 32);
  uint8_t* planes[4] = {};
  int linesizes[4] = {};
  // With alignment 1 the call lays the planes over the packed bytes and returns the size such a
  // picture needs, for yuv420p at 320x240 that is 115200. Any other file size means the raw file
  // does not hold exactly one picture, and the result is null. The plane pointers refer into
  // bytes, which must outlive the copy below.
  if (av_image_fill_arrays(planes, linesizes, bytes.data(), pixelFormat, width, height, 1) !=
      int(bytes.size())) {
    return nullptr;
  }
  // Source rows are packed while the frame has its own line sizes, so the copy goes row by row
  // within each plane instead of as one block.
  av_image_copy(frame->data, frame->linesize, const_cast<const uint8_t**>(planes), linesizes, pixelFormat, width,
                height);
  // Raw video carries no range flag, so it is set from the name: the yuvj formats are full range,
  // and everything else, bgra and rgba included, is marked limited.
  const bool full = std::strncmp(format.c_str(), "yuvj", 4) == 0;
  frame->color_range = full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  return frame;
}

// Fills whole lines, padding included, with 128, which is neutral for chroma. The two chroma
// planes have half the rows, so the height should be even. This is enough for tests that look at
// sizes and errors rather than at picture quality.
std::shared_ptr<AVFrame> GreyFrame(int width, int height) {
  std::shared_ptr<AVFrame> frame = NewVideoAVFrame(width, height, AV_PIX_FMT_YUV420P, 32);
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 ? height : height / 2;
    for (int y = 0; y < rows; ++y) std::memset(frame->data[plane] + y * frame->linesize[plane], 128, frame->linesize[plane]);
  }
  return frame;
}

std::shared_ptr<MediaSample> Sample(std::shared_ptr<AVFrame> frame, double srcTimeMs = 0.0) {
  auto sample = std::make_shared<MediaSample>(std::move(frame));
  sample->GetMeta()->srcTimeMs = srcTimeMs;
  return sample;
}

// The cache file decoded with the fields of its own head.
std::vector<std::shared_ptr<MediaSample>> DecodeCacheFiles(CutscenesDecoder& decoder,
                                                           const std::vector<std::string>& paths) {
  // Returned pictures gather here over the whole run, and their count also supplies the time
  // stamps: each packet gets the number of pictures already out plus one. The stamps run 1, 2, 3
  // only while each picture comes out before the next packet goes in.
  std::vector<std::shared_ptr<MediaSample>> out;
  for (const std::string& path : paths) {
    const CacheFile file = ReadCacheFile(path);
    std::shared_ptr<AVPacket> packet = NewPacketFromBuf(file.payload.data(), int(file.payload.size()), 0, 0, true, 0);
    auto sample = std::make_shared<MediaSample>(packet);
    sample->GetMeta()->srcTimeMs = double(out.size() + 1);
    // EXPECT is used because the ASSERT macros need a function that returns void. Width, height,
    // range, colour space and extradata all come from the file, so a wrong head shows up in the
    // decoded picture.
    EXPECT_FALSE(decoder.Decode(sample, file.width, file.height, file.isFullRange == 1, file.colorSpace,
                                file.extradata.data(), int(file.extradata.size()), out));
  }
  // Collects the pictures the decoder still holds. Without it the last ones could be missing from
  // the result.
  EXPECT_FALSE(decoder.Flush(out));
  return out;
}

TEST(CutscenesEncoderTest, CacheFileHeadDescribesTheFrame) {
  struct Case {
    const char* format;
    AVColorSpace colorSpace;
    int isFullRange;
    int storedColorSpace;
    // The frame's range flag left unset: the full-range code alone says it.
    bool rangeUnset = false;
  };
  // A known colour space is stored as it is. Unspecified falls back to SMPTE170M, and so does
  // AVCOL_SPC_NB, which is the number of colour spaces and not itself one. The last two rows clear
  // the frame's range flag and still expect a stored 1.
  const Case cases[] = {
      {"yuv420p", AVCOL_SPC_UNSPECIFIED, 0, AVCOL_SPC_SMPTE170M},
      {"yuvj420p", AVCOL_SPC_BT470BG, 1, AVCOL_SPC_BT470BG},
      {"yuv420p", AVCOL_SPC_BT709, 0, AVCOL_SPC_BT709},
      {"yuv422p", AVCOL_SPC_NB, 0, AVCOL_SPC_SMPTE170M},
      {"nv12", AVCOL_SPC_BT709, 0, AVCOL_SPC_BT709},
      {"bgra", AVCOL_SPC_UNSPECIFIED, 0, AVCOL_SPC_SMPTE170M},
      {"rgba", AVCOL_SPC_BT709, 0, AVCOL_SPC_BT709},
      {"yuvj440p", AVCOL_SPC_UNSPECIFIED, 1, AVCOL_SPC_SMPTE170M, true},
      {"yuvj411p", AVCOL_SPC_UNSPECIFIED, 1, AVCOL_SPC_SMPTE170M, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + (c.rangeUnset ? " without range flag" : ""));
    std::shared_ptr<AVFrame> frame = ToolFrame(c.format, 320, 240);
    ASSERT_TRUE(frame);
    frame->colorspace = c.colorSpace;
    if (c.rangeUnset) frame->color_range = AVCOL_RANGE_UNSPECIFIED;
    // The colour space belongs in the name because yuv420p occurs in more than one row, and each
    // row should leave its own file.
    const std::string path = CachePath(std::string("head_") + c.format + "_" + std::to_string(c.colorSpace));
    // The second argument keeps the picture's size and the third asks for a hardware codec. Size
    // is kept here so that 320x240 can be expected in the head.
    CutscenesEncoder encoder("mjpeg", true, false);
    encoder.SetQScale(2);
    ASSERT_FALSE(encoder.Encode(Sample(frame), path));
    // The encoder's threads may hold the picture until it is drained.
    EXPECT_FALSE(encoder.CloseEncoder());
    // The picture is written under a temporary name first. Once closing has succeeded, only the
    // final name may be left.
    EXPECT_FALSE(PathExists(path + ".temp"));
    const CacheFile file = ReadCacheFile(path);
    EXPECT_EQ(file.version, 2);
    EXPECT_EQ(file.width, 320);
    EXPECT_EQ(file.height, 240);
    EXPECT_EQ(file.isFullRange, c.isFullRange);
    // The stored length covers the whole file, head included. The next check ties the same number
    // to 1049 plus the payload, so neither a truncated file nor a length that counts only the
    // picture passes.
    EXPECT_EQ(size_t(file.length), file.fileSize);
    EXPECT_EQ(file.length, 1049 + int32_t(file.payload.size()));
    EXPECT_EQ(file.colorSpace, c.storedColorSpace);
    EXPECT_TRUE(file.extradata.empty());
    // Stops here on a short payload, since the two lines below index it without a bounds check.
    ASSERT_GE(file.payload.size(), 2u);
    EXPECT_EQ(file.payload[0], 0xFF);
    EXPECT_EQ(file.payload[1], 0xD8);  // a JPEG picture
  }
}

// Cached pictures come back through the decoder facade's output processing,
// which shows 4:2:2 as 4:2:0.
TEST(CutscenesCodecTest, PlanarLayoutsComeBackThroughTheDecoderOutput) {
  struct Case {
    const char* format;
    const char* decoded;  // the format the decoder gives back
    AVColorRange range;
    bool lumaOnly;  // chroma was resampled to 4:2:0
  };
  // 4:1:1 and 4:4:0 also come back as 4:2:0, while 4:4:4 keeps its full chroma. Full-range sources
  // keep a yuvj format on the way back.
  const Case cases[] = {
      {"yuv420p", "yuv420p", AVCOL_RANGE_MPEG, false},
      {"yuv422p", "yuv420p", AVCOL_RANGE_MPEG, true},
      {"yuv444p", "yuv444p", AVCOL_RANGE_MPEG, false},
      {"yuvj420p", "yuvj420p", AVCOL_RANGE_JPEG, false},
      {"yuvj422p", "yuvj420p", AVCOL_RANGE_JPEG, true},
      {"yuvj444p", "yuvj444p", AVCOL_RANGE_JPEG, false},
      {"yuv411p", "yuv420p", AVCOL_RANGE_MPEG, true},
      {"yuv440p", "yuv420p", AVCOL_RANGE_MPEG, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::shared_ptr<AVFrame> frame = ToolFrame(c.format, 320, 240);
    ASSERT_TRUE(frame);
    const std::string path = CachePath(std::string("roundtrip_") + c.format);
    // Created before the encoder so that messages from its construction and opening are captured
    // as well.
    LogCapture log;
    CutscenesEncoder encoder("mjpeg", true, false);
    encoder.SetQScale(2);
    ASSERT_FALSE(encoder.Encode(Sample(frame), path));
    ASSERT_FALSE(encoder.CloseEncoder());
    EXPECT_EQ(log.Contains("pixel format or color range not match"), false);
    CutscenesDecoder decoder("mjpeg", "");
    const auto decoded = DecodeCacheFiles(decoder, {path});
    ASSERT_EQ(decoded.size(), 1u);
    const AVFrame* out = decoded[0]->GetFrame().get();
    EXPECT_STREQ(av_get_pix_fmt_name(AVPixelFormat(out->format)), c.decoded);
    EXPECT_EQ(out->color_range, c.range);
    // ToolFrame sets no colour space, so the value expected here is the encoder's fallback,
    // carried through the head into the decoder.
    EXPECT_EQ(out->colorspace, AVCOL_SPC_SMPTE170M);
    EXPECT_EQ(decoded[0]->GetMeta()->srcTimeMs, 1.0);
    EXPECT_EQ(decoded[0]->GetMeta()->values.count(kUniqueFFmpegDecoderId), 1u);
    const std::string expected = PackedPicture(frame.get());
    const std::string actual = PackedPicture(out);
    // The packed picture starts with the luma plane, 76800 bytes here. Its layout is the same in
    // each of these planar formats, whereas the chroma size differs: a yuv422p source packs to
    // 153600 bytes and its yuv420p result to 115200. Resampled rows can therefore be compared on
    // luma alone.
    const size_t luma = 320 * 240;
    if (c.lumaOnly) {
      EXPECT_GT(Psnr(expected.substr(0, luma), actual.substr(0, luma)), 36.0);
    } else {
      // The comparison goes byte against byte, so both pictures must have the same packed size
      // first.
      ASSERT_EQ(actual.size(), expected.size());
      EXPECT_GT(Psnr(expected, actual), 36.0);
    }
  }
}

TEST(CutscenesEncoderTest, LargeFramesShrinkUnlessTheSizeIsKept) {
  struct Case {
    int width;
    int height;
    bool keepSize;
    int storedWidth;
    int storedHeight;
  };
  // The limit follows the orientation: 3840x1920 shrinks by 3/8 to 1440x720, and the upright
  // 1920x3840 to 720x1440. A picture exactly at 1440x720 stays untouched, and the last row shows
  // that keepSize switches the shrinking off.
  const Case cases[] = {
      {3840, 1920, false, 1440, 720},
      {1920, 3840, false, 720, 1440},
      {1280, 720, false, 1280, 720},
      {1440, 720, false, 1440, 720},
      {3840, 1920, true, 3840, 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The two 3840x1920 rows write to the same path. Each row reads its file before the next row
    // starts, and the expected sizes differ, so a file left from the earlier row would be noticed.
    const std::string path = CachePath("size_" + std::to_string(c.width) + "x" + std::to_string(c.height));
    CutscenesEncoder encoder("mjpeg", c.keepSize, false);
    ASSERT_FALSE(encoder.Encode(Sample(GreyFrame(c.width, c.height)), path));
    ASSERT_FALSE(encoder.CloseEncoder());
    const CacheFile file = ReadCacheFile(path);
    EXPECT_EQ(file.width, c.storedWidth);
    EXPECT_EQ(file.height, c.storedHeight);
  }
}

TEST(CutscenesEncoderTest, SizeChangeReopensTheEncoder) {
  LogCapture log;
  CutscenesEncoder encoder("mjpeg", true, false);
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    paths.push_back(CachePath("reopen_" + std::to_string(i)));
    // Three pictures of 320x240 are followed by one of 160x120, so the size changes exactly once.
    const int width = i < 3 ? 320 : 160;
    ASSERT_FALSE(encoder.Encode(Sample(GreyFrame(width, width * 3 / 4), i), paths.back()));
  }
  ASSERT_FALSE(encoder.CloseEncoder());
  const std::string text = log.Text();
  size_t opened = 0;
  // Each search starts one past the last hit, otherwise it would find the same message for ever.
  // Two openings are expected: one shared by the first three pictures and one for the smaller
  // size.
  for (size_t at = text.find("Open FFmpegEncoder:"); at != std::string::npos; at = text.find("Open FFmpegEncoder:", at + 1)) {
    ++opened;
  }
  EXPECT_EQ(opened, 2u);
  EXPECT_EQ(ReadCacheFile(paths[2]).width, 320);
  EXPECT_EQ(ReadCacheFile(paths[3]).width, 160);
  EXPECT_EQ(ReadCacheFile(paths[3]).height, 120);
  // The first size's decoder is flushed before the second one opens.
  CutscenesDecoder decoder("mjpeg", "");
  const auto decoded = DecodeCacheFiles(decoder, paths);
  ASSERT_EQ(decoded.size(), 4u);
  // Times 1 to 4 in order show that no picture is lost or overtaken where the size changes.
  for (size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i]->GetMeta()->srcTimeMs, double(i + 1));
    EXPECT_EQ(decoded[i]->GetFrame()->width, i < 3 ? 320 : 160);
  }
}

TEST(CutscenesEncoderTest, FirstErrorStays) {
  struct Case {
    const char* name;
    const char* codec;
    bool hwaccel;
    const char* file;  // the first file name; "" for none
    int code;
    const char* description;
  };
  // An empty name and an unopenable file give different codes, while both codec problems share one
  // code and differ only in their text.
  const Case cases[] = {
      {"empty name", "mjpeg", false, "", -57020006, "cache filename empty"},
      {"missing folder", "mjpeg", false, "/nonexistent-salvora-dir/frame", -57020004,
       "can't open file for writing: /nonexistent-salvora-dir/frame "},
      {"hardware", "mjpeg", true, "x", -57020003, "CutscenesEncoder: no hwaccel codec found. mjpeg"},
      {"unknown codec", "nocodec", false, "x", -57020003, "CutscenesEncoder: no codec nocodec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutscenesEncoder encoder(c.codec, true, c.hwaccel);
    ErrorPtr first = encoder.Encode(Sample(GreyFrame(64, 48)), c.file);
    // A file the encoder's threads still hold is written when it is drained.
    if (!first) first = encoder.CloseEncoder();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->code, c.code);
    EXPECT_EQ(first->domain, std::string("com.corvana.dyr.preview2"));
    // rfind with position 0 is a prefix test. The text may go on after the expected part, as with
    // the message for the missing folder, which ends in a space here.
    EXPECT_EQ(first->description.rfind(c.description, 0), 0u) << first->description;
    const std::string later = CachePath(std::string("after_error_") + c.codec);
    // A valid frame and a valid path do not help any more: the stored error itself comes back, and
    // neither the file nor its temporary is created. Rows with the same codec can share this path
    // because none of them may write it.
    EXPECT_EQ(encoder.Encode(Sample(GreyFrame(64, 48)), later), first);
    EXPECT_FALSE(PathExists(later));
    EXPECT_FALSE(PathExists(later + ".temp"));
  }
}

// A finished frame that cannot take its name is a failure, not a cache file.
TEST(CutscenesEncoderTest, AFailedRenameIsReportedAndLeavesNoTemporary) {
  const std::string occupied = CachePath("occupied_by_a_folder");
  // A folder in the place of the file makes the final rename fail, although the temporary beside
  // it can be written. The folder stays after the test, so one from an earlier run is accepted.
  ASSERT_TRUE(PathExists(occupied) || ::mkdir(occupied.c_str(), 0700) == 0);
  CutscenesEncoder encoder("mjpeg", true, false);
  ErrorPtr failed = encoder.Encode(Sample(GreyFrame(64, 48)), occupied);
  // The failure may surface in Encode or only when the encoder is drained, so both places are
  // asked.
  if (!failed) failed = encoder.CloseEncoder();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, -57020004);
  EXPECT_EQ(failed->description.rfind("error rename file: " + occupied, 0), 0u) << failed->description;
  EXPECT_FALSE(PathExists(occupied + ".temp"));
}

TEST(CutscenesDecoderTest, SameHeadReusesTheDecoderOtherExtradataReopensIt) {
  CutscenesEncoder encoder("mjpeg", true, false);
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    paths.push_back(CachePath("reuse_" + std::to_string(i)));
    ASSERT_FALSE(encoder.Encode(Sample(ToolFrame("yuv420p", 320, 240)), paths.back()));
  }
  ASSERT_FALSE(encoder.CloseEncoder());
  LogCapture log;
  CutscenesDecoder decoder("mjpeg", "");
  std::vector<std::shared_ptr<MediaSample>> out;
  // Contents do not matter here. Only the change from no extradata to three bytes is meant to
  // reopen the decoder.
  const uint8_t otherExtradata[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    const CacheFile file = ReadCacheFile(paths[i]);
    auto sample = std::make_shared<MediaSample>(
        NewPacketFromBuf(file.payload.data(), int(file.payload.size()), 0, 0, true, 0));
    // The stamps are set from the loop index, 0 to 2, so the order of the output can be checked at
    // the end.
    sample->GetMeta()->srcTimeMs = i;
    const bool other = i == 2;
    ASSERT_FALSE(decoder.Decode(sample, file.width, file.height, false, file.colorSpace,
                                other ? otherExtradata : nullptr, other ? 3 : 0, out));
  }
  ASSERT_FALSE(decoder.Flush(out));
  const std::string text = log.Text();
  // The first packet counts as a change too, from the empty state 0x0 to the real size.
  EXPECT_NE(text.find("cutscenes sample codec info changed: 0x0, es: 0 -> 320x240, es: 0"), std::string::npos);
  EXPECT_NE(text.find("cutscenes sample codec info changed: 320x240, es: 0 -> 320x240, es: 3"), std::string::npos);
  // The search begins behind the message about the three bytes, so any further reopening after it
  // would be found.
  EXPECT_EQ(text.find("codec info changed", text.find("es: 3") + 1), std::string::npos);
  // All three pictures must arrive, including those decoded before the reopening.
  ASSERT_EQ(out.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i]->GetMeta()->srcTimeMs, i);
}

TEST(CutscenesDecoderTest, UnknownCodecFailsEveryCall) {
  CutscenesDecoder decoder("nocodec", "");
  std::vector<std::shared_ptr<MediaSample>> out;
  // An empty packet is enough, as the expected error concerns the codec and not the data.
  auto sample = std::make_shared<MediaSample>(NewPacketFromBuf(nullptr, 0, 0, 0, true, 0));
  const ErrorPtr first = decoder.Decode(sample, 64, 48, false, 6, nullptr, 0, out);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->code, -57020003);
  EXPECT_EQ(first->description, "CutscenesDecoder: codec nocodec not found");
  // Flush returns the error of the first call rather than reporting success for a decoder that
  // never opened.
  EXPECT_EQ(decoder.Flush(out), first);
  EXPECT_TRUE(out.empty());
}

// Describes the source stream to the writer by hand. The sample format is passed in by the caller,
// and the channel layout is the default one for the channel count, so two channels become stereo.
std::shared_ptr<AVStream> AudioDescription(const StreamPackets& stream, AVSampleFormat format) {
  std::shared_ptr<AVStream> description = NewAVStream();
  AVCodecParameters* par = description->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = stream.codec;
  par->format = format;
  par->sample_rate = stream.sampleRate;
  av_channel_layout_default(&par->ch_layout, stream.channels);
  description->time_base = stream.timeBase;
  if (!stream.extradata.empty()) {
    // FFmpeg frees this buffer together with the codec parameters, so it must come from FFmpeg's
    // allocator. The zeroed padding is there for readers that run past the end, and extradata_size
    // below does not count it.
    par->extradata = static_cast<uint8_t*>(av_mallocz(stream.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(par->extradata, stream.extradata.data(), stream.extradata.size());
    par->extradata_size = int(stream.extradata.size());
  }
  return description;
}

TEST(CutscenesAudioWriterTest, CacheAppearsUnderItsNameOnlyWhenClosed) {
  struct Case {
    const char* name;
    const char* codec;
    const char* container;
    AVSampleFormat format;
    const char* brand;
  };
  // The codec decides the container: PCM is expected in a QuickTime file and AAC in an MP4, which
  // the brand tells apart.
  const Case cases[] = {
      {"pcm", "pcm_s16le", "mov", AV_SAMPLE_FMT_S16, "qt  "},
      {"aac", "aac", "mp4", AV_SAMPLE_FMT_FLTP, "isom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Fixture(std::string("cutscene_audio_") + c.name + "." + c.container,
                                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a " +
                                           std::string(c.codec));
    const StreamPackets stream = ReadStream(source, AVMEDIA_TYPE_AUDIO);
    ASSERT_FALSE(stream.packets.empty());
    const std::string path = CachePath(std::string("audio_") + c.name);
    LogCapture log;
    CutscenesAudioWriter writer("clip://" + std::string(c.name), path, AudioDescription(stream, c.format));
    // Dump before the first packet must say that nothing was written. The second Dump, after
    // closing, names the url, the path and the start time.
    writer.Dump();
    EXPECT_TRUE(log.Contains("no sample written"));
    for (const auto& packet : stream.packets) ASSERT_FALSE(writer.WriteSample(std::make_shared<MediaSample>(packet)));
    // Until Close, the data is found only under the temporary name, so a reader looking for the
    // final name cannot meet a half-written file.
    EXPECT_FALSE(PathExists(path));
    EXPECT_TRUE(PathExists(path + ".temp"));
    ASSERT_FALSE(writer.Close());
    EXPECT_FALSE(PathExists(path + ".temp"));
    const std::vector<uint8_t> bytes = FileBytes(path);
    ASSERT_GE(bytes.size(), 12u);
    // These files begin with a box size and the box type, four bytes each. The major brand follows
    // in bytes 8 to 11, hence the minimum of 12 above.
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), c.brand);
    // With stream copy the packets are compared as stored, without decoding, so the cache must
    // hold the same packets as the source.
    EXPECT_EQ(testing::ToolFrameHashes(path, "-c copy"), testing::ToolFrameHashes(source, "-c copy"));
    writer.Dump();
    EXPECT_TRUE(log.Contains("make audio disk cache for url: clip://" + std::string(c.name) + ", path:" + path +
                             ", start time: "));
  }
}

// A packet the cache could not take leaves no cache file: under its name the
// half-written file would be read back as the scene's whole audio.
TEST(CutscenesAudioWriterTest, AFailedSampleLeavesNoCache) {
  const std::string source = Fixture("cutscene_audio_failed.m4a",
                                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac");
  const StreamPackets stream = ReadStream(source, AVMEDIA_TYPE_AUDIO);
  // Packets 0 to 2 are written, packet 0 is repeated to provoke the failure, and packet 3 is tried
  // afterwards.
  ASSERT_GE(stream.packets.size(), 4u);
  const std::string path = CachePath("audio_failed");
  // Removes a leftover from an earlier run, so that the missing file at the end says something
  // about this run.
  std::remove(path.c_str());
  CutscenesAudioWriter writer("clip://failed", path, AudioDescription(stream, AV_SAMPLE_FMT_FLTP));
  for (size_t i = 0; i < 3; ++i) ASSERT_FALSE(writer.WriteSample(std::make_shared<MediaSample>(stream.packets[i])));
  // The first packet again: its time goes back, which the container refuses.
  const ErrorPtr failed = writer.WriteSample(std::make_shared<MediaSample>(stream.packets[0]));
  ASSERT_TRUE(failed);
  // Packet 3 would be next in order, so its refusal comes from the remembered error and not from
  // its own time.
  EXPECT_EQ(writer.WriteSample(std::make_shared<MediaSample>(stream.packets[3])), failed);
  EXPECT_EQ(writer.Close(), failed);
  EXPECT_FALSE(PathExists(path));
  EXPECT_FALSE(PathExists(path + ".temp"));
}

// A close that failed stays failed: a second Close does not read as success.
TEST(CutscenesAudioWriterTest, AFailedCloseStaysFailed) {
  const std::string source = Fixture("cutscene_audio_occupied.mov",
                                     "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a pcm_s16le");
  const StreamPackets stream = ReadStream(source, AVMEDIA_TYPE_AUDIO);
  ASSERT_FALSE(stream.packets.empty());
  const std::string occupied = CachePath("audio_occupied_by_a_folder");
  ASSERT_TRUE(PathExists(occupied) || ::mkdir(occupied.c_str(), 0700) == 0);
  CutscenesAudioWriter writer("clip://occupied", occupied, AudioDescription(stream, AV_SAMPLE_FMT_S16));
  // Writing succeeds throughout because the packets go to the temporary file. Only the rename in
  // Close runs into the folder.
  for (const auto& packet : stream.packets) ASSERT_FALSE(writer.WriteSample(std::make_shared<MediaSample>(packet)));
  const ErrorPtr failed = writer.Close();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, -57020004);
  EXPECT_EQ(failed->description, "rename audio cache file: " + occupied);
  EXPECT_EQ(writer.Close(), failed);
  // The error from Close also blocks later writes, not just a second Close.
  EXPECT_EQ(writer.WriteSample(std::make_shared<MediaSample>(stream.packets.front())), failed);
}

}  // namespace
}  // namespace cvn
