/*
 * Writes files, a stream and a socket through Muxer and checks the results with other readers: the
 * atom parser, raw byte searches, ffprobe's packet lists, an ffmpeg decode and AVDemuxer. Streams
 * and layout settings go in before Open, then packets, then Close, after which the output is
 * inspected. Real clips pass through RemuxInto; tests about sizes, times or versions mostly use
 * filler payloads from WriteFrames and count packets instead of decoding. Atom field offsets count
 * from the end of the 8-byte box header, while positions found in the raw text point at the box
 * type.
 */
#include "av_toolbox/muxer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "atom.h"
#include "atomfile.h"
#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/codec_util.h"
#include "av_toolbox/encoder.h"
#include "av_toolbox/frame_util.h"
#include "av_toolbox/mov_reader_pass.h"
#include "av_toolbox/stream_util.h"
#include "forward_only_source.h"
#include "llog/testing/log_capture.h"
#include "repair_oracle.h"
#include "test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

namespace cvn {
namespace {

using mp4repair::Atom;
using mp4repair::AtomFile;
using mp4repair::testing::Media;
using mp4repair::testing::ReadBytes;
using mp4repair::testing::Run;

std::string Out(const std::string& name) { return std::string(SALVORA_TEST_TMP) + "/mux_" + name; }

// The engine's atom tree of a file: the independent reader of our boxes.
std::shared_ptr<Atom> Atoms(const std::string& path) {
  // Parses top-level atoms one by one until the end and hangs them under an empty root, so that
  // Find and FindAll can search the whole file from one node.
  AtomFile file;
  EXPECT_TRUE(file.OpenRead(path));
  auto root = std::make_shared<Atom>();
  while (!file.AtEnd()) {
    auto atom = std::make_shared<Atom>();
    atom->Parse(file);
    root->children.push_back(atom);
  }
  return root;
}

// What `ffmpeg -v error -i OUT -f null -` says.
std::string Silence(const std::string& path) { return mp4repair::testing::DecodeErrors(path); }

// The packets ffprobe lists in a file of fabricated payloads (whose
// decoding would fail).
size_t ListedPackets(const std::string& path) { return mp4repair::testing::Packets(path).size(); }

// Copies every stream of `input` into `muxer`, with `setup` run between
// adding the streams and opening on `sink`, and `written` after each packet
// with the count so far; `*packets` ends with the count.
void RemuxInto(const std::string& input, Muxer& muxer, const std::function<void(Muxer&, AVDemuxer&)>& setup,
               std::shared_ptr<IOSource> sink, const std::function<void(int)>& written, int* packets) {
  AVDemuxer demuxer(input);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  // Streams are added in input order, so a packet's stream index means the same on both sides.
  for (unsigned i = 0; i < demuxer.GetStreamCount(); ++i) {
    std::shared_ptr<AVStream> out = muxer.NewStream();
    avcodec_parameters_copy(out->codecpar, demuxer.GetStream(i)->codecpar);
    // The input container's tag may not fit the output format; zero lets FFmpeg choose one.
    out->codecpar->codec_tag = 0;
    out->time_base = demuxer.GetStream(i)->time_base;
  }
  if (setup) setup(muxer, demuxer);
  ASSERT_EQ(muxer.Open(std::move(sink)), 0);
  int count = 0;
  for (;;) {
    std::shared_ptr<OLMPacket> packet;
    // An error ends the loop just as the end of input does; a run cut short shows in the packet
    // count.
    if (demuxer.NextPacket(&packet) != 0) break;
    const AVRational base = demuxer.GetStream(packet->stream_index)->time_base;
    ASSERT_EQ(muxer.WritePacket(packet, base), 0);
    ++count;
    if (written) {
      written(count);
      // A failed ASSERT inside the callback leaves only the callback, so the copy has to stop here
      // itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  if (packets != nullptr) *packets = count;
  EXPECT_EQ(muxer.Close(), 0);
}

// The same into a new muxer for `output`.
void Remux(const std::string& input, const std::string& output, const std::string& format,
           const std::function<void(Muxer&, AVDemuxer&)>& setup = {}, int* packets = nullptr) {
  Muxer muxer(NewOutputAVFormatContext(format, output));
  RemuxInto(input, muxer, setup, nullptr, {}, packets);
}

std::string Camera() {
  return Media("-f lavfi -i testsrc=size=320x240:rate=30000/1001:duration=2 -f lavfi -i "
               "sine=sample_rate=48000:duration=2 -ac 2 -c:v libx264 -bf 2 -g 15 -c:a aac -shortest",
               "mp4");
}

TEST(Muxer, RemuxKeepsEveryPacketAndDecodesSilently) {
  for (const char* format : {"mp4", "mov"}) {
    const std::string out = Out(std::string("remux.") + format);
    int written = 0;
    Remux(Camera(), out, format, {}, &written);
    const size_t before = ListedPackets(Camera());
    EXPECT_EQ(ListedPackets(out), before) << format;
    EXPECT_EQ(static_cast<size_t>(written), before);
    EXPECT_EQ(Silence(out), "") << format;
    std::shared_ptr<Atom> mvhd = Atoms(out)->Find("mvhd");
    ASSERT_TRUE(mvhd);
    // A version 0 mvhd has the timescale at 12, behind version, flags and two 4-byte times.
    EXPECT_EQ(mvhd->ReadUInt32(12), 1000000u) << format;
  }
}

TEST(Muxer, SphericalUuidAndFFmpegSideData) {
  const std::string out = Out("spherical.mp4");
  Remux(Camera(), out, "mp4", [](Muxer& m, AVDemuxer&) {
    m.set_panorama_video_metadata(m.GetStreamByType(AVMEDIA_TYPE_VIDEO), "equirectangular", "left-right");
  });
  const std::vector<uint8_t> bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  const std::string xml = SphericalXml("equirectangular", "left-right");
  const size_t at = text.find(xml);
  ASSERT_NE(at, std::string::npos);
  // size, "uuid", the Spherical Video V1 id, then the text.
  EXPECT_EQ(ReadBE32(bytes.data() + at - 24), 24 + xml.size());
  EXPECT_EQ(text.substr(at - 20, 4), "uuid");
  EXPECT_EQ(bytes[at - 16], 0xff);
  EXPECT_EQ(bytes[at - 1], 0xdd);
  EXPECT_NE(text.find("sv3d"), std::string::npos);
  EXPECT_EQ(Silence(out), "");
  AVDemuxer back(out);
  ASSERT_EQ(back.Open(nullptr, nullptr), 0);
  int projection = -1;
  EXPECT_TRUE(back.GetSphericalProjection(&projection));
  EXPECT_EQ(projection, AV_SPHERICAL_EQUIRECTANGULAR);
}

// The stream's metadata and side data as the MP4 writer will find them.
TEST(Muxer, PanoramaMetadataAndSideDataPerText) {
  struct Case {
    const char* spherical;
    const char* stereo;
    const char* mapping;   // stored "spherical_mapping"
    int projection;        // -1: no spherical side data
    int stereoType;        // -1: no stereo side data
  };
  // Two texts have no counterpart among the expected FFmpeg types, fisheye dome and anaglyph: they
  // are stored as metadata unchanged and add no side data. The tiled text is the one stored under
  // another name, half_equirectangular.
  const Case cases[] = {
      {"tiled equirectangular", "left-right", "half_equirectangular", AV_SPHERICAL_EQUIRECTANGULAR_TILE,
       AV_STEREO3D_SIDEBYSIDE},
      {"equirectangular", "mono", "equirectangular", AV_SPHERICAL_EQUIRECTANGULAR, AV_STEREO3D_2D},
      {"fisheye dome", "top-bottom", "fisheye dome", -1, AV_STEREO3D_TOPBOTTOM},
      {"cubemap", "anaglyph", "cubemap", AV_SPHERICAL_CUBEMAP, -1},
  };
  for (const Case& c : cases) {
    Muxer muxer(NewOutputAVFormatContext("mp4", Out("panorama_texts.mp4")));
    std::shared_ptr<AVStream> st = muxer.NewStream();
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    muxer.set_panorama_video_metadata(st, c.spherical, c.stereo);
    const AVDictionaryEntry* mapping = av_dict_get(st->metadata, "spherical_mapping", nullptr, 0);
    const AVDictionaryEntry* stereo = av_dict_get(st->metadata, "stereo_3d", nullptr, 0);
    ASSERT_TRUE(mapping && stereo) << c.spherical;
    EXPECT_STREQ(mapping->value, c.mapping);
    EXPECT_STREQ(stereo->value, c.stereo);
    size_t size = 0;
    const auto* sph = reinterpret_cast<const AVSphericalMapping*>(
        av_stream_get_side_data(st.get(), AV_PKT_DATA_SPHERICAL, &size));
    if (c.projection < 0) {
      EXPECT_EQ(sph, nullptr) << c.spherical;
    } else {
      ASSERT_NE(sph, nullptr) << c.spherical;
      EXPECT_EQ(sph->projection, c.projection);
      const bool tiled = c.projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE;
      // Bounds are fractions of the full picture in 0.32 fixed point: 0x40000000 / 2^32 = 0.25. A
      // quarter cut from the left and from the right leaves the middle half, 180 of 360 degrees;
      // nothing is cut at top and bottom.
      EXPECT_EQ(sph->bound_left, tiled ? 0x40000000u : 0u);
      EXPECT_EQ(sph->bound_right, tiled ? 0x40000000u : 0u);
      EXPECT_EQ(sph->bound_top, 0u);
      EXPECT_EQ(sph->bound_bottom, 0u);
    }
    const auto* s3d = reinterpret_cast<const AVStereo3D*>(
        av_stream_get_side_data(st.get(), AV_PKT_DATA_STEREO3D, &size));
    if (c.stereoType < 0) {
      EXPECT_EQ(s3d, nullptr) << c.stereo;
    } else {
      ASSERT_NE(s3d, nullptr) << c.stereo;
      EXPECT_EQ(s3d->type, c.stereoType);
      EXPECT_EQ(s3d->flags, 0);
    }
  }
}

TEST(Muxer, OnlyMappingWritesNoUuid) {
  const std::string out = Out("mapping_only.mp4");
  Remux(Camera(), out, "mp4", [](Muxer& m, AVDemuxer&) {
    // Sets the mapping directly, without the stereo_3d entry that set_panorama_video_metadata also
    // stores; the mapping alone must not bring out the uuid text.
    av_dict_set(&m.GetStreamByType(AVMEDIA_TYPE_VIDEO)->metadata, "spherical_mapping", "cubemap", 0);
  });
  const std::vector<uint8_t> bytes = ReadBytes(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("GSpherical"), std::string::npos);
}

TEST(Muxer, SpatialAudioBoxFollowsEsdsAndReadsBack) {
  const std::string out = Out("spatial.mp4");
  Remux(Camera(), out, "mp4", [](Muxer& m, AVDemuxer&) {
    EXPECT_EQ(m.set_spatial_audio(m.GetStreamByType(AVMEDIA_TYPE_AUDIO)), 0);
  });
  std::shared_ptr<Atom> stsd;
  // Picks the stsd of the sound track by its handler type, which stands at 8, behind version,
  // flags and a 4-byte field. A search from the root could return the video track's.
  for (const auto& trak : Atoms(out)->FindAll("trak")) {
    auto hdlr = trak->Find("hdlr");
    if (hdlr && hdlr->ReadUInt32(8) == FourCC("soun")) stsd = trak->Find("stsd");
  }
  ASSERT_TRUE(stsd);
  const std::vector<uint8_t> bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  const size_t esds = text.find("esds");
  const size_t sa3d = text.find("SA3D");
  ASSERT_NE(sa3d, std::string::npos);
  ASSERT_NE(esds, std::string::npos);
  // Both positions point at the box type, 4 bytes behind the start of the box. The start of esds
  // plus its size must be the start of SA3D.
  EXPECT_EQ(esds - 4 + ReadBE32(bytes.data() + esds - 4), sa3d - 4);  // right after esds
  // 8 of header, 12 of fixed fields and 4 map entries of 4 bytes. Counted from the type, the order
  // stands at 4 + 2, the channel count at 4 + 8 and the last map entry at 4 + 12 + 12 = 28. The
  // source audio has two channels, so the 4 is not the stream's own count.
  EXPECT_EQ(ReadBE32(bytes.data() + sa3d - 4), 36u);
  EXPECT_EQ(ReadBE32(bytes.data() + sa3d + 6), 1u);   // order
  EXPECT_EQ(ReadBE32(bytes.data() + sa3d + 12), 4u);  // channels
  EXPECT_EQ(ReadBE32(bytes.data() + sa3d + 28), 3u);  // map
  EXPECT_EQ(Silence(out), "");
  AVDemuxer back(out);
  ASSERT_EQ(back.Open(nullptr, nullptr), 0);
  const AVDictionaryEntry* mark = av_dict_get(back.GetAudioStream()->metadata, "spatial_audio", nullptr, 0);
  ASSERT_NE(mark, nullptr);
  EXPECT_STREQ(mark->value, "1");
}

TEST(Muxer, NonOneSpatialValueWritesNoBox) {
  const std::string out = Out("spatial_true.mp4");
  Remux(Camera(), out, "mp4", [](Muxer& m, AVDemuxer&) {
    // The value 1 asks for the box; true does not.
    av_dict_set(&m.GetStreamByType(AVMEDIA_TYPE_AUDIO)->metadata, "spatial_audio", "true", 0);
  });
  const std::vector<uint8_t> bytes = ReadBytes(out);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("SA3D"), std::string::npos);
}

// A muxer with one video stream of fabricated packets.
struct FakeVideo {
  AVCodecID codec;
  // Zero leaves the sample entry's type to FFmpeg.
  uint32_t tag;
  int width;
  AVRational timeBase;
};

std::shared_ptr<AVStream> AddVideo(Muxer& muxer, const FakeVideo& v) {
  std::shared_ptr<AVStream> stream = muxer.NewStream();
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = v.codec;
  stream->codecpar->codec_tag = v.tag;
  stream->codecpar->width = v.width;
  // A width of 640 gives 360 and 64 gives 36. A width of 0 also gives a height of 0, which
  // FailedHeaderClosesTheOutputAndDropsPackets uses to have the header refused.
  stream->codecpar->height = v.width * 9 / 16;
  stream->codecpar->format = AV_PIX_FMT_YUV422P10LE;
  stream->time_base = v.timeBase;
  return stream;
}

// `count` packets of `size` bytes, `duration` apart from `first` on.
void WriteFrames(Muxer& muxer, int stream, int count, int64_t duration, int size, AVRational base,
                 int64_t first = 0) {
  // The bytes are filler and no real picture, so these files are judged by their boxes and packet
  // counts. A run ends at first + count * duration: 10 frames of 1024 from 1024 on end at 11264.
  std::vector<uint8_t> payload(static_cast<size_t>(size), 0x5A);
  for (int i = 0; i < count; ++i) {
    const int64_t at = first + i * duration;
    std::shared_ptr<AVPacket> packet = NewPacketFromBuf(payload.data(), size, at, at, true, stream);
    packet->duration = duration;
    ASSERT_EQ(muxer.WritePacket(packet, base), 0);
  }
}

// An AAC stream with a real configuration and silent packets of 1024 samples.
std::shared_ptr<AVStream> AddAac(Muxer& muxer, std::vector<std::shared_ptr<AVPacket>>* packets, int frames) {
  std::shared_ptr<AVCodecContext> enc = NewAVEncodeContextFromName("aac");
  enc->sample_rate = 48000;
  enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&enc->ch_layout, 2);
  enc->time_base = AVRational{1, 48000};
  // Puts the AAC configuration into the codec context instead of the packets.
  // avcodec_parameters_from_context below copies it to the stream, so that call must come after
  // the encoder is opened.
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Encoder encoder(enc);
  EXPECT_EQ(encoder.Open(), 0);
  for (int i = 0; i < frames; ++i) {
    auto frame = NewAudioAVFrame(AV_CH_LAYOUT_STEREO, 48000, 1024, AV_SAMPLE_FMT_FLTP);
    frame->pts = 1024 * i;
    encoder.SendFrame(frame);
    std::shared_ptr<AVPacket> p;
    while (encoder.ReceivePacket(p) == 0) packets->push_back(p);
  }
  // The encoder holds packets back, and the rest appears after the end of input is signalled. The
  // number of packets can therefore differ from the number of frames, and callers go by the list's
  // size.
  encoder.SendEOF();
  std::shared_ptr<AVPacket> p;
  while (encoder.ReceivePacket(p) == 0) packets->push_back(p);
  std::shared_ptr<AVStream> stream = muxer.NewStream();
  avcodec_parameters_from_context(stream->codecpar, enc.get());
  stream->time_base = AVRational{1, 48000};
  // The stream is added after encoding, so the packets can get its index only now.
  for (auto& packet : *packets) packet->stream_index = stream->index;
  return stream;
}

// An edit list's entries: segment duration and media time.
std::vector<std::pair<int64_t, int64_t>> Edits(const std::shared_ptr<Atom>& trak) {
  std::vector<std::pair<int64_t, int64_t>> edits;
  std::shared_ptr<Atom> elst = trak->Find("elst");
  if (!elst) return edits;
  // Version 1 entries hold two 8-byte fields, version 0 entries two 4-byte ones; both end with 4
  // bytes of rate, which gives 20 and 12.
  const bool v1 = elst->ReadUInt8(0) == 1;
  const uint32_t count = elst->ReadUInt32(4);
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t at = 8 + int64_t{i} * (v1 ? 20 : 12);
    if (v1) {
      edits.emplace_back(int64_t(elst->ReadUInt64(at)), int64_t(elst->ReadUInt64(at + 8)));
    } else {
      // The cast through int32_t keeps the sign: 0xFFFFFFFF must come out as -1, the mark of an
      // empty edit.
      edits.emplace_back(elst->ReadUInt32(at), int32_t(elst->ReadUInt32(at + 4)));
    }
  }
  return edits;
}

// A track's header duration, in either version.
uint64_t HeaderDuration(const std::shared_ptr<Atom>& trak) {
  std::shared_ptr<Atom> tkhd = trak->Find("tkhd");
  // The duration comes after version and flags, two times, the track id and a reserved field: 4 +
  // 4 + 4 + 4 + 4 = 20 in version 0 and 4 + 8 + 8 + 4 + 4 = 28 in version 1.
  return tkhd->ReadUInt8(0) == 1 ? tkhd->ReadUInt64(28) : tkhd->ReadUInt32(20);
}

struct AppleCase {
  bool apple;
  uint32_t mvhdScale;
  uint64_t mvhdDuration;
  uint64_t videoTkhd;
  // 200 AAC frames play 204800 samples at 48000 (the 1024 priming ones
  // aside); the late track's 10 pictures of 1024 units start 1024 in.
  uint64_t audioTkhd;
  uint64_t lateTkhd;
  std::vector<std::pair<int64_t, int64_t>> videoEdits, audioEdits, lateEdits;
};

TEST(MuxerApple, TimescalesDurationsNamesAndQualities) {
  // The Apple layout counts movie time at the ProRes track's 24000, the plain one at 1000000.
  // Video: 240 * 1001 = 240240 units, or 10010000 microseconds. Sound: 204800 / 48000 s is 102400
  // at 24000, but 4266666.67 at 1000000, which the track header rounds up and the edit rounds
  // down. Late track: 512 empty and 5120 played units make 5632; in the plain file 21333 + 213334
  // = 234667.
  for (const AppleCase& c :
       {AppleCase{true, 24000, 240240, 240240, 102400, 5632, {{240240, 0}}, {{102400, 1024}}, {{512, -1}, {5120, 0}}},
        AppleCase{false, 1000000, 10010000, 10010000, 4266667, 234667, {{10010000, 0}}, {{4266666, 1024}},
                  {{21333, -1}, {213334, 0}}}}) {
    const std::string out = Out(c.apple ? "apple.mov" : "plain.mov");
    Muxer muxer(NewOutputAVFormatContext("mov", out));
    std::shared_ptr<AVStream> video =
        AddVideo(muxer, {AV_CODEC_ID_PRORES, MKTAG('a', 'p', 'c', 'h'), 640, AVRational{1, 24000}});
    av_dict_set(&video->metadata, "encoder", "Lavc prores_ks", 0);
    video->codecpar->color_primaries = AVCOL_PRI_SMPTE240M;
    video->codecpar->color_trc = AVCOL_TRC_SMPTE240M;
    video->codecpar->color_space = AVCOL_SPC_SMPTE240M;
    std::vector<std::shared_ptr<AVPacket>> audio;
    std::shared_ptr<AVStream> aac = AddAac(muxer, &audio, 200);
    std::shared_ptr<AVStream> late = AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 48000}});
    if (c.apple) muxer.set_apple_layout();
    ASSERT_EQ(muxer.Open(nullptr), 0);
    WriteFrames(muxer, video->index, 240, 1001, 2000, AVRational{1, 24000});
    for (auto& packet : audio) ASSERT_EQ(muxer.WritePacket(packet, AVRational{1, 48000}), 0);
    WriteFrames(muxer, late->index, 10, 1024, 100, AVRational{1, 48000}, 1024);
    ASSERT_EQ(muxer.Close(), 0);

    std::shared_ptr<Atom> root = Atoms(out);
    std::shared_ptr<Atom> mvhd = root->Find("mvhd");
    ASSERT_TRUE(mvhd);
    EXPECT_EQ(mvhd->ReadUInt32(12), c.mvhdScale) << c.apple;
    EXPECT_EQ(mvhd->ReadUInt32(16), c.mvhdDuration) << c.apple;
    const auto traks = root->FindAll("trak");
    ASSERT_EQ(traks.size(), 3u);
    EXPECT_EQ(HeaderDuration(traks[0]), c.videoTkhd) << c.apple;
    EXPECT_EQ(HeaderDuration(traks[1]), c.audioTkhd) << c.apple;
    EXPECT_EQ(HeaderDuration(traks[2]), c.lateTkhd) << c.apple;
    EXPECT_EQ(Edits(traks[0]), c.videoEdits) << c.apple;
    EXPECT_EQ(Edits(traks[1]), c.audioEdits) << c.apple;
    EXPECT_EQ(Edits(traks[2]), c.lateEdits) << c.apple;
    const std::vector<uint8_t> bytes = ReadBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    // The encoder name set on the stream must not reach the file: both layouts write the name that
    // belongs to the apch tag.
    EXPECT_NE(text.find("Apple ProRes 422 HQ"), std::string::npos);
    EXPECT_EQ(text.find("Lavc prores_ks"), std::string::npos);
    const size_t entry = text.find("apch");
    ASSERT_NE(entry, std::string::npos);
    // Behind the type come 6 reserved bytes, a 2-byte index, version and revision: 12 bytes up to
    // the vendor. Vendor and temporal quality take 8 more, so the spatial quality stands at 20.
    EXPECT_EQ(text.substr(entry + 4 + 12, 4), c.apple ? "appl" : "FFMP");
    EXPECT_EQ(ReadBE32(bytes.data() + entry + 4 + 20), c.apple ? 0x3FFu : 512u);
    if (c.apple) {
      const size_t colr = text.find("colrnclc");
      ASSERT_NE(colr, std::string::npos);
      // The stream was given SMPTE 240M for all three values, and the file holds 6, 1, 6 in the
      // order primaries, transfer, matrix. The 8 skips the two types colr and nclc.
      EXPECT_EQ(ReadBE16(bytes.data() + colr + 8), 6);
      EXPECT_EQ(ReadBE16(bytes.data() + colr + 10), 1);
      EXPECT_EQ(ReadBE16(bytes.data() + colr + 12), 6);
    }
    EXPECT_EQ(ListedPackets(out), 240 + audio.size() + 10);
  }
}

// The Apple layout's qualities 0 / 1023 are for compressed pictures; the
// entries FFmpeg writes as lossless keep 0 / 1024.
TEST(MuxerApple, LosslessPicturesKeepTheirQualities) {
  struct Case {
    AVCodecID codec;
    uint32_t spatial;
  };
  for (const Case& c : {Case{AV_CODEC_ID_RAWVIDEO, 1024}, Case{AV_CODEC_ID_V210, 1024}, Case{AV_CODEC_ID_V308, 1024},
                        Case{AV_CODEC_ID_V408, 1024}, Case{AV_CODEC_ID_V410, 1024}, Case{AV_CODEC_ID_MJPEG, 0x3FF}}) {
    const std::string name = avcodec_get_name(c.codec);
    const std::string out = Out("apple_quality_" + name + ".mov");
    Muxer muxer(NewOutputAVFormatContext("mov", out));
    std::shared_ptr<AVStream> video = AddVideo(muxer, {c.codec, 0, 64, AVRational{1, 25}});
    // Replaces AddVideo's 10-bit 4:2:2, since for raw video the pixel format determines the sample
    // entry.
    if (c.codec == AV_CODEC_ID_RAWVIDEO) video->codecpar->format = AV_PIX_FMT_RGB24;
    muxer.set_apple_layout();
    ASSERT_EQ(muxer.Open(nullptr), 0) << name;
    WriteFrames(muxer, video->index, 2, 1, 100, AVRational{1, 25});
    ASSERT_EQ(muxer.Close(), 0) << name;
    // The sample entry's fields behind stsd's count: vendor, temporal and
    // spatial quality.
    std::shared_ptr<Atom> stsd = Atoms(out)->Find("stsd");
    ASSERT_TRUE(stsd) << name;
    // The 28 counts from stsd's payload: 8 for version, flags and count, 8 for the entry's size
    // and type, then the 12 bytes before the vendor.
    EXPECT_EQ(stsd->ReadUInt32(28), MKBETAG('a', 'p', 'p', 'l')) << name;
    EXPECT_EQ(stsd->ReadUInt32(32), 0u) << name;
    EXPECT_EQ(stsd->ReadUInt32(36), c.spatial) << name;
  }
}

// A start 36 minutes in needs 64-bit edit fields at 1000000 units per second,
// not at the ProRes timescale: the edit list is version 0 there, while the
// track header keeps the version its duration at 1000000 asks for.
TEST(MuxerApple, EditListVersionFollowsTheWrittenDelay) {
  const std::string out = Out("apple_late.mov");
  Muxer muxer(NewOutputAVFormatContext("mov", out));
  std::shared_ptr<AVStream> video =
      AddVideo(muxer, {AV_CODEC_ID_PRORES, MKTAG('a', 'p', 'c', 'n'), 640, AVRational{1, 24000}});
  std::shared_ptr<AVStream> late = AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 1000}});
  muxer.set_apple_layout();
  ASSERT_EQ(muxer.Open(nullptr), 0);
  WriteFrames(muxer, video->index, 24, 1001, 2000, AVRational{1, 24000});
  // Starts at 2160 s and ends at 2162 s. In microseconds the start is 2160000000, above the signed
  // 32-bit limit of 2147483647; at 24000 units per second it is 51840000.
  WriteFrames(muxer, late->index, 2, 1000, 100, AVRational{1, 1000}, 2160000);
  ASSERT_EQ(muxer.Close(), 0);
  const auto traks = Atoms(out)->FindAll("trak");
  ASSERT_EQ(traks.size(), 2u);
  EXPECT_EQ(traks[1]->Find("elst")->ReadUInt8(0), 0);
  EXPECT_EQ(Edits(traks[1]), (std::vector<std::pair<int64_t, int64_t>>{{2160 * 24000, -1}, {2 * 24000, 0}}));
  EXPECT_EQ(traks[1]->Find("tkhd")->ReadUInt8(0), 1);
  EXPECT_EQ(HeaderDuration(traks[1]), 2162u * 24000);
}

TEST(MuxerApple, ProResChunksByWidth) {
  struct ChunkCase {
    int width;
    uint64_t limit;
  };
  for (const ChunkCase& c : {ChunkCase{3840, 4u << 20}, ChunkCase{1024, 2u << 20}}) {
    const std::string out = Out("chunks_" + std::to_string(c.width) + ".mov");
    Muxer muxer(NewOutputAVFormatContext("mov", out));
    std::shared_ptr<AVStream> video =
        AddVideo(muxer, {AV_CODEC_ID_PRORES, MKTAG('a', 'p', 'c', 'n'), c.width, AVRational{1, 24000}});
    muxer.set_apple_layout();
    ASSERT_EQ(muxer.Open(nullptr), 0);
    WriteFrames(muxer, video->index, 40, 1001, 300000, AVRational{1, 24000});
    ASSERT_EQ(muxer.Close(), 0);
    std::shared_ptr<Atom> stsc = Atoms(out)->Find("stsc");
    ASSERT_TRUE(stsc);
    // Every chunk but the last holds as many frames as stay below the limit.
    const uint32_t perChunk = stsc->ReadUInt32(12);
    // (4194304 - 1) / 300000 = 13 frames per chunk, and (2097152 - 1) / 300000 = 6: a seventh
    // frame would end at 2100000, past the limit. Taking 1 off the limit rules out a chunk that
    // reaches it exactly.
    EXPECT_EQ(uint64_t{perChunk}, (c.limit - 1) / 300000) << c.width;
    EXPECT_EQ(ListedPackets(out), 40u);
  }
}

// The audio still held back at the end goes out with Close: a packet of that
// run FFmpeg refuses (its time runs backwards) leaves the file without it, and
// Close says so instead of answering a whole file.
TEST(MuxerApple, CloseAnswersTheHeldAudioItCouldNotWrite) {
  const std::string out = Out("apple_tail.mov");
  Muxer muxer(NewOutputAVFormatContext("mov", out));
  std::vector<std::shared_ptr<AVPacket>> audio;
  AddAac(muxer, &audio, 4);
  ASSERT_GE(audio.size(), 3u);
  muxer.set_apple_layout();
  ASSERT_EQ(muxer.Open(nullptr), 0);
  llog::testing::LogCapture capture;
  // Takes the packets at 1, 2 and 1 again, so the third is the first one, stamped with a time that
  // runs backwards. Three packets of 1024 samples last 64 ms, so nothing is flushed early and each
  // WritePacket still answers 0.
  for (int64_t at : {1024, 2048, 1024}) {
    std::shared_ptr<AVPacket> packet = audio[static_cast<size_t>(at / 1024)];
    packet->pts = packet->dts = at;
    // Less than 600 ms: the run is held until Close.
    ASSERT_EQ(muxer.WritePacket(packet, AVRational{1, 48000}), 0);
  }
  EXPECT_EQ(muxer.Close(), AVERROR(EINVAL));
  EXPECT_TRUE(capture.Contains("flush_audio_cache_q error: "));
  EXPECT_EQ(ListedPackets(out), 2u);
}

TEST(Muxer, LongRecordingsGetVersionOneHeaders) {
  const std::string out = Out("long.mp4");
  Muxer muxer(NewOutputAVFormatContext("mp4", out));
  std::shared_ptr<AVStream> video =
      AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 1000}});
  ASSERT_EQ(muxer.Open(nullptr), 0);
  // Two pictures 36 minutes apart: 2^31 microseconds is 35:47.
  WriteFrames(muxer, video->index, 2, 2160000, 100, AVRational{1, 1000});
  ASSERT_EQ(muxer.Close(), 0);
  std::shared_ptr<Atom> root = Atoms(out);
  EXPECT_EQ(root->Find("tkhd")->ReadUInt8(0), 1);
  // The edit list is checked if there is one; a track that starts at zero can do without.
  if (auto elst = root->Find("elst")) EXPECT_EQ(elst->ReadUInt8(0), 1);
  std::shared_ptr<Atom> mvhd = root->Find("mvhd");
  // Version 1 widens the two times before the timescale from 4 to 8 bytes, which moves it from 12
  // to 20.
  EXPECT_EQ(mvhd->ReadUInt32(mvhd->ReadUInt8(0) == 1 ? 20 : 12), 1000000u);
}

struct DataCase {
  const char* name;
  uint32_t tag;
  const char* format;
  uint32_t entry;
  // 16 is a bare sample entry: size, type, 6 reserved bytes and a 2-byte index. The gpmd entry
  // carries 4 bytes more.
  uint32_t entrySize;
  uint32_t handler;
  const char* handlerName;
  bool gmhd;
};

TEST(Muxer, TimedMetadataTracks) {
  const std::vector<DataCase> cases = {
      {"gpmd_mp4", MKTAG('g', 'p', 'm', 'd'), "mp4", FourCC("gpmd"), 20, FourCC("meta"), "GoPro MET", true},
      {"gpmd_mov", MKTAG('g', 'p', 'm', 'd'), "mov", FourCC("gpmd"), 20, FourCC("meta"), "GoPro MET", true},
      {"camm_mp4", MKTAG('c', 'a', 'm', 'm'), "mp4", FourCC("camm"), 16, FourCC("camm"),
       "CameraMetadataMotionHandler", false},
  };
  for (const DataCase& c : cases) {
    const std::string out = Out(std::string(c.name) + "." + c.format);
    Muxer muxer(NewOutputAVFormatContext(c.format, out));
    std::shared_ptr<AVStream> video = AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 30}});
    std::shared_ptr<AVStream> data = muxer.NewStream();
    data->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    data->codecpar->codec_tag = c.tag;
    data->time_base = AVRational{1, 1000};
    ASSERT_EQ(muxer.Open(nullptr), 0) << c.name;
    // Both tracks cover about a third of a second: 10 / 30 s of video beside 10 * 33 ms of data.
    for (int i = 0; i < 10; ++i) {
      const uint8_t bytes[8] = {uint8_t(i), 1, 2, 3, 4, 5, 6, 7};
      auto v = NewPacketFromBuf(bytes, 8, i, i, true, video->index);
      v->duration = 1;
      ASSERT_EQ(muxer.WritePacket(v, AVRational{1, 30}), 0);
      auto d = NewPacketFromBuf(bytes, 8, i * 33, i * 33, true, data->index);
      d->duration = 33;
      ASSERT_EQ(muxer.WritePacket(d, AVRational{1, 1000}), 0);
    }
    ASSERT_EQ(muxer.Close(), 0);
    const auto traks = Atoms(out)->FindAll("trak");
    ASSERT_EQ(traks.size(), 2u) << c.name;
    std::shared_ptr<Atom> stsd = traks[1]->Find("stsd");
    ASSERT_TRUE(stsd);
    const std::vector<uint8_t> bytes = ReadBytes(out);
    const std::string text(bytes.begin(), bytes.end());
    // Starts at stsd because the handler box before it can hold the same four letters, as with
    // camm, and a search from the top would stop there.
    const size_t entry = text.find(FourCCText(c.entry), static_cast<size_t>(stsd->start));
    ASSERT_NE(entry, std::string::npos) << c.name;
    EXPECT_EQ(ReadBE32(bytes.data() + entry - 4), c.entrySize) << c.name;
    std::shared_ptr<Atom> hdlr = traks[1]->Find("hdlr");
    EXPECT_EQ(hdlr->ReadUInt32(8), c.handler) << c.name;
    EXPECT_NE(text.find(c.handlerName), std::string::npos) << c.name;
    EXPECT_EQ(static_cast<bool>(traks[1]->Find("gmhd")), c.gmhd) << c.name;
    EXPECT_EQ(ListedPackets(out), 20u) << c.name;
    // On reading, the camm track has to get kCammCodecId from a seekable file as well as from a
    // forward-only source.
    if (c.entry == FourCC("camm")) {
      AVDemuxer back(out);
      ASSERT_EQ(back.Open(nullptr, nullptr), 0);
      EXPECT_EQ(static_cast<int>(back.GetStream(1)->codecpar->codec_id), kCammCodecId);
      AVDemuxer forward(out);
      ASSERT_EQ(forward.Open(nullptr, std::make_shared<ForwardOnlySource>(out)), 0);
      EXPECT_EQ(static_cast<int>(forward.GetStream(1)->codecpar->codec_id), kCammCodecId);
    }
  }
}

TEST(Muxer, FragmentedOutputCarriesTheUuid) {
  const std::string fragmented = Out("fragmented_custom.mp4");
  std::shared_ptr<AVFormatContext> ctx = NewOutputAVFormatContext("mp4", fragmented);
  // frag_custom cuts fragments on request, here through WriteNewFragmentMP4 after every 20th
  // packet; empty_moov writes moov first, with no samples in it. The option must be set before
  // Open writes the header.
  av_opt_set(ctx->priv_data, "movflags", "frag_custom+empty_moov", 0);
  Muxer muxer(ctx);
  int count = 0;
  ASSERT_NO_FATAL_FAILURE(RemuxInto(
      Camera(), muxer,
      [](Muxer& m, AVDemuxer&) {
        m.set_panorama_video_metadata(m.GetStreamByType(AVMEDIA_TYPE_VIDEO), "equirectangular", "mono");
      },
      nullptr, [&](int n) { if (n % 20 == 0) ASSERT_GE(muxer.WriteNewFragmentMP4(), 0); }, &count));
  const std::vector<uint8_t> bytes = ReadBytes(fragmented);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("moof"), std::string::npos);
  const size_t uuid = text.find("GSpherical");
  ASSERT_NE(uuid, std::string::npos);
  // The text belongs to moov, which here stands before the first fragment, so a reader knows the
  // projection before it meets any samples.
  EXPECT_LT(uuid, text.find("moof"));
  EXPECT_EQ(Silence(fragmented), "");
  // Packets after the last multiple of 20 are left for Close to write; the count shows that none
  // got lost.
  EXPECT_EQ(ListedPackets(fragmented), static_cast<size_t>(count));
}

TEST(Muxer, RefusesUnknownStreamAndDropsBeforeOpen) {
  Muxer muxer(NewOutputAVFormatContext("mp4", Out("refuse.mp4")));
  std::shared_ptr<AVStream> video = AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 30}});
  const uint8_t bytes[4] = {1, 2, 3, 4};
  llog::testing::LogCapture capture;
  // Before Open the packet is dropped with a warning but answered with 0, so the result alone does
  // not tell a caller about the loss.
  EXPECT_EQ(muxer.WritePacket(NewPacketFromBuf(bytes, 4, 0, 0, true, 0), AVRational{1, 30}), 0);
  EXPECT_TRUE(capture.Contains("write frame warning: muxer closed or not open!!! "));
  ASSERT_EQ(muxer.Open(nullptr), 0);
  // With one stream, 0 is the valid index; 1 is just past the end and -1 below it.
  EXPECT_EQ(muxer.WritePacket(NewPacketFromBuf(bytes, 4, 0, 0, true, 1), AVRational{1, 30}), AVERROR(EINVAL));
  EXPECT_EQ(muxer.WritePacket(NewPacketFromBuf(bytes, 4, 0, 0, true, -1), AVRational{1, 30}), AVERROR(EINVAL));
  EXPECT_EQ(muxer.Close(), 0);
  // A second Close answers 0 as well.
  EXPECT_EQ(muxer.Close(), 0);
}

size_t OpenDescriptors() {
  size_t n = 0;
  // Linux lists the process's open descriptors here. The iterator's own is part of each count, so
  // it cancels out when two counts are compared.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) n += entry.exists() ? 1 : 0;
  return n;
}

// A header FFmpeg refuses (a video stream without dimensions) leaves the
// muxer closed, with the file it opened already closed again.
TEST(Muxer, FailedHeaderClosesTheOutputAndDropsPackets) {
  llog::testing::LogCapture capture;
  // Counted after the log capture exists, so that whatever it may open is in both numbers.
  const size_t before = OpenDescriptors();
  {
    Muxer muxer(NewOutputAVFormatContext("mp4", Out("no_header.mp4")));
    AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 0, AVRational{1, 30}});
    EXPECT_LT(muxer.Open(nullptr), 0);
    EXPECT_TRUE(capture.Contains("writer header error:"));
    // Checked before Close and before the destructor, so it is Open itself that must have closed
    // the file.
    EXPECT_EQ(OpenDescriptors(), before);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(muxer.WritePacket(NewPacketFromBuf(bytes, 4, 0, 0, true, 0), AVRational{1, 30}), 0);
    EXPECT_TRUE(capture.Contains("write frame warning: muxer closed or not open!!! "));
    EXPECT_EQ(muxer.Close(), 0);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(Muxer, InterruptEndsBlockedTcpOutput) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0, so the system picks a free one; getsockname then tells which, for the
  // URL.
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  listen(server, 1);
  // The peer accepts and never reads: the writer blocks once the buffers fill.
  int peer = -1;
  std::thread accepting([&] { peer = accept(server, nullptr, nullptr); });
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  Muxer muxer(NewOutputAVFormatContext("mpegts", url));
  std::shared_ptr<AVStream> video = AddVideo(muxer, {AV_CODEC_ID_MPEG2VIDEO, 0, 64, AVRational{1, 90000}});
  ASSERT_EQ(muxer.Open(nullptr), 0);
  // After the join, peer is set and can be read on this thread.
  accepting.join();
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    muxer.Interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> payload(1 << 20, 0);
  int ret = 0;
  // 200 packets of 1 MiB are far more than the socket buffers are expected to hold, so the loop
  // should end through the interrupt at about 500 ms, not by running out of packets.
  for (int i = 0; i < 200 && ret == 0; ++i) {
    auto packet = NewPacketFromBuf(payload.data(), int(payload.size()), i * 3000, i * 3000, true, 0);
    ret = muxer.WritePacket(packet, AVRational{1, 90000});
  }
  const auto took = std::chrono::steady_clock::now() - start;
  interrupter.join();
  // The peer is still open and unread at this point, so the error does not come from the other
  // side hanging up.
  EXPECT_NE(ret, 0);
  EXPECT_LT(took, std::chrono::seconds(3));
  muxer.Close();
  close(peer);
  close(server);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(Muxer, FaststartOutputStaysValid) {
  const std::string out = Out("faststart.mp4");
  int written = 0;
  std::shared_ptr<AVFormatContext> ctx = NewOutputAVFormatContext("mp4", out);
  // faststart moves moov before mdat when the file is finished, which shifts the chunk offsets;
  // the decode and the packet count show that they still fit.
  av_opt_set(ctx->priv_data, "movflags", "+faststart", 0);
  Muxer muxer(ctx);
  RemuxInto(Camera(), muxer, {}, nullptr, {}, &written);
  EXPECT_EQ(Silence(out), "");
  EXPECT_EQ(ListedPackets(out), static_cast<size_t>(written));
  const std::vector<uint8_t> bytes = ReadBytes(out);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_LT(text.find("moov"), text.find("mdat"));
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// A forward-only sink collecting what it is given.
class MemorySink : public IOSource {
 public:
  // Written bytes cannot be revisited, so the format must not need sizes patched in later.
  bool IsSeekable() override { return false; }
  bool IsWritable() override { return true; }
  int32_t Read(uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  // Returning the full size reports that nothing is left to write.
  int32_t Write(const uint8_t* buf, int32_t size) override {
    bytes.insert(bytes.end(), buf, buf + size);
    return size;
  }
  int64_t Seek(int64_t, int32_t) override { return AVERROR(ENOSYS); }
  void Interrupt() override {}
  std::vector<uint8_t> bytes;
};

TEST(Muxer, FragmentedOutputToAForwardOnlySink) {
  std::shared_ptr<AVFormatContext> ctx = NewOutputAVFormatContext("mp4", "");
  // A plain MP4 goes back to fill in the size of mdat, which this sink cannot offer. Fragments
  // behind an empty moov can be written in order; frag_keyframe starts a new one at each video
  // keyframe.
  av_opt_set(ctx->priv_data, "movflags", "frag_keyframe+empty_moov", 0);
  Muxer muxer(ctx);
  auto sink = std::make_shared<MemorySink>();
  int written = 0;
  ASSERT_NO_FATAL_FAILURE(RemuxInto(
      Camera(), muxer,
      [](Muxer& m, AVDemuxer&) {
        m.set_panorama_video_metadata(m.GetStreamByType(AVMEDIA_TYPE_VIDEO), "cubemap", "top-bottom");
      },
      sink, {}, &written));
  const std::string out = Out("sink_fragmented.mp4");
  // Saved to a file so that ffmpeg and ffprobe can read it.
  mp4repair::testing::WriteBytes(out, sink->bytes);
  const std::string text(sink->bytes.begin(), sink->bytes.end());
  EXPECT_NE(text.find(SphericalXml("cubemap", "top-bottom")), std::string::npos);
  EXPECT_EQ(Silence(out), "");
  EXPECT_EQ(ListedPackets(out), static_cast<size_t>(written));
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(MuxerOptions, NetworkIdAlwaysTimeoutWhenSet) {
  using Options = std::map<std::string, std::string>;
  // The network id goes out even when negative, down to the lowest 32-bit number, while the
  // time-out is left out at -1 and 0. Local outputs, plain path or file: URL, get no write limit.
  EXPECT_EQ(MuxerOpenOptions("/out/a.mp4", -2147483648LL, -1), (Options{{"network_id", "-2147483648"}}));
  EXPECT_EQ(MuxerOpenOptions("file:/out/a.mp4", 3, 0), (Options{{"network_id", "3"}}));
  EXPECT_EQ(MuxerOpenOptions("/out/a.mp4", -1, 5000000),
            (Options{{"network_id", "-1"}, {"rtmp_tcp_timeout", "5000000"}}));
  // Network outputs: no write blocks for good.
  EXPECT_EQ(MuxerOpenOptions("http://host/up/a.ts", 3, 0),
            (Options{{"network_id", "3"}, {"rw_timeout", "8000000"}, {"timeout", "8000000"}}));
  // A plain rtmp output's time-out is its TCP connection's; rtmps keeps the bound of all outputs.
  EXPECT_EQ(MuxerOpenOptions("rtmp://host/live/key", 3, 5000000),
            (Options{{"network_id", "3"}, {"rtmp_tcp_timeout", "5000000"}, {"rw_timeout", "5000000"}}));
  // rw_timeout falls back to 8 s here. The timeout key stays out for rtmp and rtmps: FFmpeg's rtmp
  // protocol takes it as the wait for an incoming connection and would listen instead of
  // connecting.
  EXPECT_EQ(MuxerOpenOptions("rtmp://host/live/key", 3, 0),
            (Options{{"network_id", "3"}, {"rw_timeout", "8000000"}}));
  EXPECT_EQ(MuxerOpenOptions("rtmps://host/live/key", 3, 5000000),
            (Options{{"network_id", "3"}, {"rtmp_tcp_timeout", "5000000"}, {"rw_timeout", "8000000"}}));
}

TEST(Muxer, LocalFileIgnoresNetworkOptionsAndWarnsOnLateId) {
  Muxer muxer(NewOutputAVFormatContext("mp4", Out("network.mp4")));
  muxer.set_network_id(7);
  muxer.set_rtmp_tcp_timeout(5000000);
  std::shared_ptr<AVStream> video = AddVideo(muxer, {AV_CODEC_ID_MJPEG, 0, 64, AVRational{1, 30}});
  // Network settings that mean nothing to a local file must not make Open fail.
  ASSERT_EQ(muxer.Open(nullptr), 0);
  llog::testing::LogCapture capture;
  // The id is an option for opening the output, so one set afterwards comes too late and is
  // answered with a warning.
  muxer.set_network_id(8);
  EXPECT_TRUE(capture.Contains("set_network_id 8 after open() is invalid"));
  EXPECT_EQ(muxer.Close(), 0);
}

}  // namespace
}  // namespace cvn
