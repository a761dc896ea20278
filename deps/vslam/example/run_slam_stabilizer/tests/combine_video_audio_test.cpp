/*
 * Runs CombineVideoAudio on a source clip and a silent re-rendered copy, then reads the output
 * back from disk to check packet positions, stream side data, the camera trailer, the sample
 * tables and the panorama markup. MakeInputs builds the pair in a fixed order: the spherical box
 * by rewriting the clip, the display matrix by patching it in place, the trailer by appending, and
 * last the copy, encoded from the finished clip. The second test drives the stage into a missing
 * source, a set suspend flag, a missing copy and a full disk, and follows what becomes of the
 * copy.
 */
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavcodec/avcodec.h>
#include <libavutil/display.h>
#include <libavutil/spherical.h>
}

#include <fstream>
#include <iterator>

#include "combine_video_audio.h"
#include "extra_info/file_source.h"
#include "extra_info/io_tool.h"
#include "sample_tables.h"
#include "stage_fixture.h"

namespace slam_stabilizer {
namespace {

using namespace test;

// Packets of a file in the order they lie in it.
struct FileOrder {
  // Entry i of streams and entry i of dtsSec describe the same packet.
  std::vector<int> streams;
  std::vector<double> dtsSec;
  bool displayMatrix = false;
  bool spherical = false;
  // Stays -1 when the file has no stream of that type or could not be opened.
  int videoIndex = -1, audioIndex = -1;
};

// The demuxer may hand packets out by time rather than by place, so they are collected with their
// byte positions and sorted afterwards. A file that does not open gives an empty order, which the
// callers notice by the indices and the empty lists.
FileOrder ReadOrder(const std::string& path) {
  FileOrder order;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0) return order;
  avformat_find_stream_info(ctx, nullptr);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const auto type = ctx->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) {
      order.videoIndex = static_cast<int>(i);
      order.displayMatrix = av_stream_get_side_data(ctx->streams[i], AV_PKT_DATA_DISPLAYMATRIX, nullptr) != nullptr;
      order.spherical = av_stream_get_side_data(ctx->streams[i], AV_PKT_DATA_SPHERICAL, nullptr) != nullptr;
    }
    if (type == AVMEDIA_TYPE_AUDIO) order.audioIndex = static_cast<int>(i);
  }
  AVPacket* packet = av_packet_alloc();
  std::vector<std::pair<int64_t, std::pair<int, double>>> byPos;
  while (av_read_frame(ctx, packet) >= 0) {
    const AVStream* s = ctx->streams[packet->stream_index];
    // Decoding times go into seconds because each stream counts in its own time base.
    byPos.push_back({packet->pos, {packet->stream_index, packet->dts * av_q2d(s->time_base)}});
    // Releases the packet's data before the next read fills the same packet again.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&ctx);
  std::sort(byPos.begin(), byPos.end());
  for (const auto& p : byPos) {
    order.streams.push_back(p.second.first);
    order.dtsSec.push_back(p.second.second);
  }
  return order;
}

// Gives an empty block when the file does not open or nothing is read from it, so a caller
// comparing two blocks has to know that one of them is not empty.
std::vector<uint8_t> TrailerOf(const std::string& path) {
  extra_info::FileSource source(path);
  extra_info::IOTool tool(&source);
  std::vector<uint8_t> block;
  if (tool.Open() == 0) tool.ReadExtraInfo(&block);
  return block;
}

// Writes a quarter-turn display matrix into the first track header of an
// MP4 (the video track of our clips), which the demuxer hands out as
// stream side data.
void SetQuarterTurn(const std::string& path) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // Buffer iterators leave the stream's state bits alone at the end of the file, and the seek
  // further down is what lets the same stream turn from reading to writing.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t at = bytes.find("tkhd");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes[at + 4], 0);  // version 0 layout
  // Rows of two 16.16 numbers and one 2.30 number: 0x10000 is 1, 0xffff0000 is -1 and 0x40000000
  // is 1 in 2.30. The matrix therefore has a = 0, b = 1, c = -1, d = 0 and no translation.
  const uint32_t matrix[9] = {0, 0x10000, 0, 0xffff0000u, 0, 0, 0, 0, 0x40000000};
  // The box starts 4 bytes before its type, at the size field. In version 0 the matrix follows 48
  // bytes in: 8 of box header, 4 of version and flags, 20 of times, track id and duration, and 16
  // of reserved, layer, group and volume fields. Version 1 has wider times, which would move it,
  // hence the check above.
  file.seekp(static_cast<std::streamoff>(at - 4 + 48));
  for (uint32_t v : matrix) {
    // MP4 numbers are big-endian, so the bytes are split out by shifts whatever the machine's own
    // order.
    const char be[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                        static_cast<char>(v)};
    file.write(be, 4);
  }
}

// Rewrites the clip with an equirectangular spherical box on its video
// stream (stream copy through libavformat, which writes the box at the
// unofficial compliance level).
void AddSphericalBox(const std::string& path) {
  const std::string out = path + ".sv3d.mp4";
  AVFormatContext* in = nullptr;
  ASSERT_GE(avformat_open_input(&in, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  AVFormatContext* o = nullptr;
  ASSERT_GE(avformat_alloc_output_context2(&o, nullptr, nullptr, out.c_str()), 0);
  o->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(o, nullptr);
    avcodec_parameters_copy(s->codecpar, in->streams[i]->codecpar);
    // Clears the tag taken over from the input so that the muxer picks one that fits its own
    // container.
    s->codecpar->codec_tag = 0;
    // Only a wish: writing the header may replace it. The packets are therefore rescaled to the
    // time base the output stream has by then.
    s->time_base = in->streams[i]->time_base;
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      size_t size = 0;
      AVSphericalMapping* map = av_spherical_alloc(&size);
      map->projection = AV_SPHERICAL_EQUIRECTANGULAR;
      // The stream takes the mapping over, so it is not freed here; this is also why it has to
      // come from FFmpeg's own allocator.
      av_stream_add_side_data(s, AV_PKT_DATA_SPHERICAL, reinterpret_cast<uint8_t*>(map), size);
    }
  }
  ASSERT_GE(avio_open(&o->pb, out.c_str(), AVIO_FLAG_WRITE), 0);
  ASSERT_GE(avformat_write_header(o, nullptr), 0);
  AVPacket* p = av_packet_alloc();
  while (av_read_frame(in, p) >= 0) {
    av_packet_rescale_ts(p, in->streams[p->stream_index]->time_base, o->streams[p->stream_index]->time_base);
    // Takes over the packet's reference and leaves it blank, so the loop needs no unref of its
    // own.
    av_interleaved_write_frame(o, p);
  }
  av_packet_free(&p);
  // Writes the index of the MP4, so it must come before the output is closed.
  av_write_trailer(o);
  avio_closep(&o->pb);
  avformat_free_context(o);
  avformat_close_input(&in);
  std::filesystem::rename(out, path);
}

// A clip with audio, a spherical box, a display matrix and a camera
// trailer, and a silent re-rendered copy.
struct Inputs {
  // File names are appended to dir directly, so it has to end with a slash. temp is the silent
  // copy.
  std::string dir, clip, temp;
  std::vector<uint8_t> trailer;
};

Inputs MakeInputs(const std::string& name) {
  Inputs in;
  in.dir = TempDir(name);
  in.clip = MakeClip(in.dir, true);
  // Must run before the trailer is appended: it carries over only packets and codec parameters,
  // and bytes behind the clip's boxes would not reach the new file.
  AddSphericalBox(in.clip);
  SetQuarterTurn(in.clip);
  extra_info::FileSource source(in.clip);
  extra_info::IOTool tool(&source);
  EXPECT_EQ(tool.CreateExtraInfo(3), 0);
  const std::vector<uint8_t> meta(64, 0x42);
  EXPECT_EQ(tool.AppendFrame(1, meta.data(), static_cast<int32_t>(meta.size())), 0);
  // Read back from the clip instead of being put together here, so the comparison covers the whole
  // block as it is stored.
  in.trailer = TrailerOf(in.clip);
  in.temp = in.dir + "stab_tmp.mp4";
  // With -an the copy has no sound, so audio found in the output can only come from the clip.
  EXPECT_EQ(Ffmpeg("-i '" + in.clip + "' -an -c:v libx264 -pix_fmt yuv420p -threads 1 '" + in.temp + "'"), 0);
  return in;
}

TEST(CombineVideoAudioTest, AudioBeforeVideoWithSideDataAndTrailer) {
  const Inputs in = MakeInputs("combine");
  // Without this, the trailer comparison at the end would also pass on two empty blocks.
  ASSERT_FALSE(in.trailer.empty());
  StageContext context;
  context.source_video_path_ = in.clip;
  context.temp_video_path_ = in.temp;
  context.output_path_ = in.dir + "stab.mp4";
  ASSERT_EQ(CombineVideoAudio(context), kCombineDone);
  EXPECT_FALSE(std::filesystem::exists(in.temp));
  // This stage counts in percent, unlike the driver's GetProgress, which runs from 0 to 1.
  EXPECT_NEAR(context.combine_progress_.load(), 100.0, 1.0);

  const FileOrder order = ReadOrder(context.output_path_);
  EXPECT_EQ(order.videoIndex, 0);
  EXPECT_EQ(order.audioIndex, 1);
  EXPECT_TRUE(order.displayMatrix);
  EXPECT_TRUE(order.spherical);
  // Every audio packet lies before the first video packet, each stream in its
  // own decoding order.
  ASSERT_FALSE(order.streams.empty());
  EXPECT_EQ(order.streams.front(), order.audioIndex);
  EXPECT_EQ(order.streams.back(), order.videoIndex);
  // With audio at the front and video at the back, exactly one change of stream means two unbroken
  // runs. Streams 1 1 1 0 0 change once, while an interleaved 1 0 1 0 changes three times.
  int switches = 0;
  for (size_t i = 1; i < order.streams.size(); ++i) {
    switches += order.streams[i] != order.streams[i - 1];
    if (order.streams[i] == order.streams[i - 1]) EXPECT_GE(order.dtsSec[i], order.dtsSec[i - 1]) << i;
  }
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(TrailerOf(context.output_path_), in.trailer);

  // Written as every MP4 of the program is: a movie time scale of 1000000,
  // each track's length in it, and the clip's panorama in the spherical-video box.
  std::ifstream file(context.output_path_, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto tables = cvn::mp4repair::testing::ReadSampleTables(bytes);
  ASSERT_EQ(tables.error, "");
  EXPECT_EQ(tables.timescale, 1000000u);
  for (const auto& track : tables.tracks) {
    // The track header counts in the movie's time scale and the media header in the track's own,
    // so both are turned into seconds first. A track of 2 s has a track_duration of 2000000.
    EXPECT_NEAR(static_cast<double>(track.track_duration) / 1e6,
                static_cast<double>(track.media_duration) / track.timescale, 0.05) << track.handler;
  }
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("<GSpherical:ProjectionType>equirectangular</GSpherical:ProjectionType>"), std::string::npos);
  EXPECT_NE(text.find("<GSpherical:StereoMode>mono</GSpherical:StereoMode>"), std::string::npos);
}

TEST(CombineVideoAudioTest, FailuresAndSuspension) {
  const Inputs in = MakeInputs("combine-fail");
  StageContext missing;
  missing.source_video_path_ = in.dir + "absent.mp4";
  missing.temp_video_path_ = in.temp;
  missing.output_path_ = in.dir + "stab.mp4";
  EXPECT_EQ(CombineVideoAudio(missing), kCombineFailed);
  EXPECT_TRUE(std::filesystem::exists(in.temp));  // the clip failed: the copy stays

  StageContext suspended;
  suspended.source_video_path_ = in.clip;
  suspended.temp_video_path_ = in.temp;
  suspended.output_path_ = in.dir + "stab.mp4";
  suspended.suspended_ = true;
  EXPECT_EQ(CombineVideoAudio(suspended), kCombineSuspended);
  // A suspension removes the copy, where the missing clip above left it in place. The full-disk
  // case below therefore has to encode it anew.
  EXPECT_FALSE(std::filesystem::exists(in.temp));

  StageContext noTemp;
  noTemp.source_video_path_ = in.clip;
  noTemp.temp_video_path_ = in.dir + "absent_tmp.mp4";
  noTemp.output_path_ = in.dir + "stab.mp4";
  EXPECT_EQ(CombineVideoAudio(noTemp), kCombineFailed);

  // A full disk: wherever the writes meet it, the stage fails.
  ASSERT_EQ(Ffmpeg("-i '" + in.clip + "' -an -c:v libx264 -pix_fmt yuv420p -threads 1 '" + in.temp + "'"), 0);
  // Opening /dev/full succeeds and writing to it reports no space left, so the failure comes from
  // the writes and not from opening the output.
  std::filesystem::create_symlink("/dev/full", in.dir + "full.mp4");
  StageContext full;
  full.source_video_path_ = in.clip;
  full.temp_video_path_ = in.temp;
  full.output_path_ = in.dir + "full.mp4";
  EXPECT_EQ(CombineVideoAudio(full), kCombineFailed);
}

}  // namespace
}  // namespace slam_stabilizer
