/*
 * Runs the demuxers on clips made with ffmpeg and compares packets, hashes, times, seeks and log
 * lines with what ffmpeg and ffprobe say of the same files. A clip is opened, then read packet by
 * packet until NextPacket returns something other than 0, which tells the end from an error. Local
 * HTTP servers play remote files that stall, change or break off, and custom IOSource classes let
 * a test choose the moment of an interrupt or a dispose. Frame counts such as 30 or 120 follow
 * from the rate and duration in the clip's arguments.
 */
#include "av_toolbox/demuxer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/stream_util.h"
#include "mp4_avlog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include "av_toolbox/mjpeg_demuxer.h"
#include "forward_only_source.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "awl/uri.h"
#include "repair_oracle.h"
#include "llog/testing/log_capture.h"
#include "test_media.h"

namespace cvn {
namespace {

using cvn::mp4repair::testing::Media;
using cvn::mp4repair::testing::Run;

// A camera-like clip: 30000/1001 video with 48 kHz stereo AAC.
std::string Clip(const std::string& video, const std::string& extension, bool audio = true) {
  // With audio the file has two inputs and two streams. `video` is placed after the inputs, so it
  // has to hold output options such as the codec.
  const std::string a = audio ? " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac 2 -c:a aac" : "";
  return Media("-f lavfi -i testsrc=size=320x240:rate=30000/1001:duration=1" + a + " " + video +
                   " -shortest",
               extension);
}

// One kind of file to compare: the encoder options, the container and the filter ffmpeg applies to
// get the packets the demuxer should hand out. The filter is empty for the codecs that have no
// Annex B form, ProRes and MJPEG.
struct DemuxCase {
  const char* name;
  const char* video;
  const char* extension;
  const char* bsf;
};

// Reads until NextPacket returns non-zero and passes that code out through `end`, so the caller
// can tell a regular end, AVERROR_EOF, from a failure. Packets read before a failure are still
// returned.
std::vector<std::shared_ptr<OLMPacket>> ReadAll(Demuxer& demuxer, int* end) {
  std::vector<std::shared_ptr<OLMPacket>> packets;
  for (;;) {
    std::shared_ptr<OLMPacket> packet;
    const int ret = demuxer.NextPacket(&packet);
    if (ret != 0) {
      *end = ret;
      return packets;
    }
    packets.push_back(packet);
  }
}

class DemuxAgainstFFmpeg : public ::testing::TestWithParam<DemuxCase> {};

// Hashes the payload only; times and flags are compared separately.
std::string Md5(const AVPacket* packet) {
  return Md5HexString(reinterpret_cast<const char*>(packet->data), static_cast<size_t>(packet->size));
}

TEST_P(DemuxAgainstFFmpeg, PacketsHashesTimesAndFlagsMatch) {
  const DemuxCase& c = GetParam();
  const std::string path = Clip(c.video, c.extension);
  const auto oracle = mp4repair::testing::PacketsByStream(path);
  const auto hashes = mp4repair::testing::FrameMd5(path, c.bsf);
  Demuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  int end = 0;
  const auto packets = ReadAll(demuxer, &end);
  EXPECT_EQ(end, AVERROR_EOF);
  // Streams are interleaved in the file, so packets are paired by a running index per stream: the
  // third audio packet is compared with the third of the audio list, however many video packets
  // lie between.
  std::map<int, size_t> next;
  for (const auto& packet : packets) {
    const auto& list = oracle.at(packet->stream_index);
    const size_t i = next[packet->stream_index]++;
    // An assertion that ends the test, because list[i] below would read past the end when the
    // demuxer gives too many packets.
    ASSERT_LT(i, list.size()) << c.name;
    const mp4repair::testing::Packet& want = list[i];
    const mp4repair::testing::FramePacket& hash = hashes.at(packet->stream_index).at(i);
    // The size is compared with the filtered packet's, since the change to Annex B may alter the
    // length that lies in the file.
    EXPECT_EQ(packet->size, hash.size) << c.name << " stream " << packet->stream_index << " #" << i;
    EXPECT_EQ(Md5(packet.get()), hash.md5) << c.name << " #" << i;
    EXPECT_EQ(packet->pts, want.pts) << c.name << " #" << i;
    EXPECT_EQ(packet->dts, want.dts) << c.name << " #" << i;
    EXPECT_EQ((packet->flags & AV_PKT_FLAG_KEY) != 0, want.key) << c.name << " #" << i;
  }
  // The loop above finds surplus packets, this one missing ones. A stream that gave none is found
  // too, as next[stream] then starts at 0.
  for (const auto& [stream, list] : oracle) EXPECT_EQ(next[stream], list.size()) << c.name << " " << stream;
  // After the end a seek makes the file readable again.
  std::shared_ptr<OLMPacket> packet;
  // The end is lasting: reading again gives AVERROR_EOF until a seek.
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_EOF);
  EXPECT_GE(demuxer.Seek(demuxer.Current()->GetVideoStreamIndex(), 0, AVSEEK_FLAG_BACKWARD), 0);
  EXPECT_EQ(demuxer.NextPacket(&packet), 0);
}

// The lambda at the end makes each case's name part of the test's name, so names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DemuxAgainstFFmpeg,
    ::testing::Values(
        DemuxCase{"h264_nob_mp4", "-c:v libx264 -bf 0 -g 12", "mp4", "h264_mp4toannexb"},
        DemuxCase{"h264_b_mp4", "-c:v libx264 -bf 2 -g 12", "mp4", "h264_mp4toannexb"},
        DemuxCase{"h264_b_mov", "-c:v libx264 -bf 3 -g 12", "mov", "h264_mp4toannexb"},
        DemuxCase{"hevc_mp4", "-c:v libx265 -x265-params log-level=none:bframes=2", "mp4",
                  "hevc_mp4toannexb"},
        // Parameter sets in the stream, several slices per picture, open GOPs:
        // packets the demuxer converts itself sit between those the filter takes.
        DemuxCase{"h264_inband_ps_b_mp4", "-c:v libx264 -bf 2 -g 12 -x264-params repeat-headers=1", "mp4",
                  "h264_mp4toannexb"},
        DemuxCase{"h264_slices_nob_mov", "-c:v libx264 -bf 0 -g 12 -x264-params slices=3", "mov",
                  "h264_mp4toannexb"},
        DemuxCase{"hevc_nob_mov", "-c:v libx265 -x265-params log-level=none:bframes=0:keyint=12", "mov",
                  "hevc_mp4toannexb"},
        DemuxCase{"hevc_open_gop_inband_ps_mp4",
                  "-c:v libx265 -x265-params log-level=none:bframes=3:keyint=12:open-gop=1:repeat-headers=1",
                  "mp4", "hevc_mp4toannexb"},
        DemuxCase{"prores_mov", "-c:v prores_ks -profile:v 2", "mov", ""},
        DemuxCase{"mjpeg_mov", "-c:v mjpeg -q:v 5", "mov", ""},
        DemuxCase{"mjpeg_mp4", "-c:v mjpeg -q:v 5", "mp4", ""}),
    [](const ::testing::TestParamInfo<DemuxCase>& info) { return std::string(info.param.name); });

// A camera that writes its parameter sets in the first GOP only: the key
// packets after it need the stream's own (the filter's state decides, which
// packets converted in place must keep as it would have been).
TEST(AVDemuxer, AnnexBPacketsWhenOnlyTheFirstGopCarriesParameterSets) {
  const std::string source = "-f lavfi -i testsrc=size=320x240:rate=30:duration=1 -c:v libx264 -bf 2 -g 12";
  const std::string withSets = Media(source, "h264");
  const std::string withoutSets = Media(source + " -x264-params repeat-headers=0", "h264");
  // The concat protocol joins the raw streams byte for byte and -c copy does not encode again, so
  // each part's key frames keep the headers they had or lacked. A raw stream has no container
  // times, so -r 30 supplies the rate.
  const std::string path = Media("-r 30 -i 'concat:" + withSets + "|" + withoutSets + "' -c copy", "mp4");
  const auto hashes = mp4repair::testing::FrameMd5(path, "h264_mp4toannexb");
  Demuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  int end = 0;
  const auto packets = ReadAll(demuxer, &end);
  ASSERT_EQ(packets.size(), hashes.at(0).size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(packets[i]->size, hashes[0][i].size) << i;
    EXPECT_EQ(Md5(packets[i].get()), hashes[0][i].md5) << i;
  }
}

// After a seek the filter starts afresh: packets read from a later key frame
// equal those of a read from the start, parameter sets in the stream or not.
TEST(AVDemuxer, AnnexBPacketsAfterASeekEqualThoseOfAFullRead) {
  for (const char* video : {"-c:v libx264 -bf 2 -g 12", "-c:v libx264 -bf 2 -g 12 -x264-params repeat-headers=1",
                            "-c:v libx265 -x265-params log-level=none:bframes=2:keyint=12"}) {
    const std::string path = Clip(video, "mov", false);
    // Keyed by pts, because a read that starts in the middle of the file cannot be paired by
    // index.
    std::map<int64_t, std::string> full;
    {
      Demuxer demuxer(path, 0);
      ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
      int end = 0;
      for (const auto& packet : ReadAll(demuxer, &end)) full[packet->pts] = Md5(packet.get());
    }
    Demuxer demuxer(path, 0);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    int end = 0;
    ReadAll(demuxer, &end);  // the filter has seen the whole stream
    AVStream* stream = demuxer.Current()->GetVideoStream();
    // With a key frame at least every 12 frames at 30000/1001 per second, the second GOP starts
    // near 400 ms; the backward flag takes the key frame at or before 500 ms.
    ASSERT_GE(demuxer.Seek(stream->index, av_rescale_q(500, AVRational{1, 1000}, stream->time_base),
                           AVSEEK_FLAG_BACKWARD),
              0);
    const auto packets = ReadAll(demuxer, &end);
    ASSERT_FALSE(packets.empty()) << video;
    EXPECT_TRUE(packets.front()->flags & AV_PKT_FLAG_KEY) << video;
    // full.at throws for a time that the full read never gave, so a wrongly timed packet fails
    // here as well.
    for (const auto& packet : packets) EXPECT_EQ(Md5(packet.get()), full.at(packet->pts)) << video << " " << packet->pts;
  }
}

TEST(AVDemuxer, StreamsDurationsAndAnnexBExtradata) {
  const std::string path = Clip("-c:v libx264 -bf 2", "mp4");
  AVDemuxer demuxer(path);
  // Before Open there are no streams, and asking for their count is allowed.
  EXPECT_EQ(demuxer.GetStreamCount(), 0u);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  AVStream* video = demuxer.GetVideoStream();
  ASSERT_NE(video, nullptr);
  ASSERT_GT(video->codecpar->extradata_size, 4);
  // The avcC form of an mp4 would begin with its version byte 1, an Annex B start code begins with
  // 0.
  EXPECT_EQ(video->codecpar->extradata[0], 0);  // Annex B after the filter
  EXPECT_NE(demuxer.GetAudioStream(), nullptr);
  EXPECT_EQ(demuxer.GetDataStream(), nullptr);
  EXPECT_LT(demuxer.GetDataStreamIndex(), 0);
  // One second, give or take about one frame, which lasts 33 ms at this rate.
  EXPECT_NEAR(demuxer.GetVideoDurationMs(), 1000, 40);
  // The count itself is the first index out of range and gives null.
  EXPECT_EQ(demuxer.GetStream(demuxer.GetStreamCount()), nullptr);
  // Filled beforehand to show that a failed lookup empties the caller's string and does not leave
  // the old value in it.
  std::string value = "old";
  EXPECT_FALSE(demuxer.GetMetadata("no-such-key", &value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(demuxer.GetMetadata("major_brand", &value));
  EXPECT_FALSE(demuxer.HasSphericalMapping());
  demuxer.Close();
  // The second Close finds nothing left to release and must do no harm, as must the destructor
  // after it.
  demuxer.Close();
}

TEST(AVDemuxer, CustomSourceOpensAndInterruptBeforeOpenStops) {
  const std::string path = Clip("-c:v libx264", "mp4");
  {
    AVDemuxer demuxer(path);
    auto source = std::make_shared<AVIOSource>(path, false, 1, -2147483648LL, false);
    ASSERT_EQ(demuxer.Open(nullptr, source), 0);
    std::shared_ptr<OLMPacket> packet;
    EXPECT_EQ(demuxer.NextPacket(&packet), 0);
  }
  AVDemuxer interrupted(path);
  // An interrupt that comes before Open is kept: the open ends with AVERROR_EXIT and does not
  // start with a cleared flag.
  interrupted.Interrupt();
  auto source = std::make_shared<AVIOSource>(path, false, 1, -2147483648LL, false);
  EXPECT_EQ(interrupted.Open(nullptr, source), AVERROR_EXIT);
}

TEST(AVDemuxer, FailedOpenOfCustomSourceFreesItsContext) {
  // A text file: FFmpeg gives up, our byte context must still be freed
  // (the leak checkers of the sanitizer build see it).
  const std::string path = std::string(SALVORA_TEST_TMP) + "/not_media.bin";
  // The file exists and can be read, so the open fails over its content and gets as far as
  // FFmpeg's probing.
  std::ofstream(path) << std::string(100, 'x');
  AVDemuxer demuxer(path);
  auto source = std::make_shared<AVIOSource>(path, false, 1, -2147483648LL, false);
  llog::testing::LogCapture capture;
  EXPECT_LT(demuxer.Open(nullptr, source), 0);
  EXPECT_TRUE(capture.Contains("avformat open input error:"));
}

TEST(AVDemuxer, PlaylistsThatOpenOtherFilesAreRefused) {
  const std::string clip = Clip("-c:v libx264", "mp4");
  const std::string dir = std::string(SALVORA_TEST_TMP);
  const std::string concat = dir + "/list.ffconcat";
  std::ofstream(concat) << "ffconcat version 1.0\nfile '" << clip << "'\n";
  const std::string hls = dir + "/list.m3u8";
  std::ofstream(hls) << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" << clip << "\n#EXT-X-ENDLIST\n";
  // Both lists name a real clip, so the failure comes from the list formats and not from a bad
  // entry.
  for (const std::string& path : {concat, hls}) {
    AVDemuxer demuxer(path);
    EXPECT_LT(demuxer.Open(nullptr, nullptr), 0) << path;
  }
  // The commas on both sides look for hls as a whole entry, not as a part of a longer name.
  EXPECT_EQ(DemuxerWhitelist().find(",hls,"), std::string::npos);
  EXPECT_NE(DemuxerWhitelist().find("mov,mp4"), std::string::npos);
}

TEST(AVDemuxer, WhitelistsAndLoggedUrls) {
  EXPECT_EQ(ProtocolWhitelistFor("/data/a.mp4", false), "file");
  // With the flag set, the answer is `file` even for an https url.
  EXPECT_EQ(ProtocolWhitelistFor("https://h/a.mp4", true), "file");
  EXPECT_EQ(ProtocolWhitelistFor("https://h/a.mp4", false), "https,tls,tcp");
  // An http url may move on to https, while the list for https has no plain http in it.
  EXPECT_EQ(ProtocolWhitelistFor("http://h/a.mp4", false), "http,tcp,https,tls");
  // The query may carry a token and is cut from logged urls. In a local path the question mark is
  // an ordinary character of the file name and stays.
  EXPECT_EQ(UrlForLog("https://h/a.mp4?token=secret"), "https://h/a.mp4");
  EXPECT_EQ(UrlForLog("/data/a?b.mp4"), "/data/a?b.mp4");
  EXPECT_TRUE(IsRtmpUrl("rtmps://x"));
  // The scheme is compared with its case, so upper-case letters do not match.
  EXPECT_FALSE(IsRtmpUrl("RTMP://x"));
  EXPECT_TRUE(IsRtspUrl("rtp://x"));
}

TEST(AVDemuxer, RawH264IsTimedAt30000Over1001AndDoesNotSeek) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264 -bf 0 -f h264", "h264");
  AVDemuxer demuxer(path);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const AVRational base = demuxer.GetVideoStream()->time_base;
  // The clip is encoded at 25 frames per second, but packet n is timed at n * 1001/30000 seconds:
  // in a 1/30000 time base packet 2 would be at 2002.
  for (int64_t n = 0; n < 5; ++n) {
    std::shared_ptr<OLMPacket> packet;
    ASSERT_EQ(demuxer.NextPacket(&packet), 0);
    EXPECT_EQ(packet->pts, av_rescale_q(n, AVRational{1001, 30000}, base));
    EXPECT_EQ(packet->dts, packet->pts);
  }
  EXPECT_EQ(demuxer.Seek(0, 0, 0), 0);
}

TEST(AVDemuxer, InterruptEndsStalledHttpRead) {
  const std::string clip = Clip("-c:v libx264", "mp4");
  std::ifstream in(clip, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // `done` is shared between this test and the server's handler thread and is read and written
  // under the mutex; `released` wakes the handler once it is set.
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  httplib::Server server;
  server.Get("/clip.mp4", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(
        bytes.size(), "video/mp4",
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          // Serve the head, then stall until the test ends.
          if (offset < 4096) {
            // Never sends past byte 4096: a call at offset 1000 writes at most 3096 bytes. Later
            // offsets go on to the wait below.
            sink.write(bytes.data() + offset, std::min<size_t>(length, 4096 - offset));
            return true;
          }
          std::unique_lock<std::mutex> lock(mutex);
          released.wait(lock, [&] { return done; });
          return false;
        });
  });
  // Binding before the thread starts makes the port known to the url below; taking any free port
  // avoids a clash with other servers.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  // ffmpeg writes the moov box behind the media by default, so the open cannot finish with the
  // first 4096 bytes and runs into the stall.
  AVDemuxer demuxer("http://127.0.0.1:" + std::to_string(port) + "/clip.mp4");
  std::thread interrupter([&] {
    // Gives the open time to reach the stalled read, so that the interrupt meets a read in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    demuxer.Interrupt();
  });
  const auto start = std::chrono::steady_clock::now();
  const int ret = demuxer.Open(nullptr, nullptr);
  const auto took = std::chrono::steady_clock::now() - start;
  interrupter.join();
  EXPECT_NE(ret, 0);
  // The timeouts in the options test further down are 5 and 8 seconds, so an end within 3 comes
  // from the interrupt.
  EXPECT_LT(took, std::chrono::seconds(3));
  std::shared_ptr<OLMPacket> packet;
  // The interrupt outlasts the failed open: later reads report it too.
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_EXIT);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The handler may still be waiting, and the serving thread could not be joined while it is. It
    // has to be woken before the server is stopped.
    done = true;
  }
  released.notify_all();
  server.stop();
  serving.join();
}

TEST(Demuxer, MjpegSwitchFollowsTheFlag) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
  {
    Demuxer demuxer(path, 0);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    // Without the flag the FFmpeg demuxer keeps the file even though it holds bare JPEG pictures.
    EXPECT_NE(std::dynamic_pointer_cast<AVDemuxer>(demuxer.Current()), nullptr);
  }
  Demuxer demuxer(path, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  auto mjpeg = std::dynamic_pointer_cast<MjpegDemuxer>(demuxer.Current());
  ASSERT_NE(mjpeg, nullptr);
  EXPECT_EQ(mjpeg->frames().size(), 30u);
}

// ffprobe's frame count, average rate and duration of the first video stream.
std::map<std::string, std::string> ProbeVideo(const std::string& path) {
  std::string text;
  // The exit code is not looked at: a failed probe leaves the map without fields, which the caller
  // finds by asserting that nb_read_frames is not empty.
  Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
      "stream=nb_read_frames,avg_frame_rate,duration -of default=nw=1 '" + path + "'",
      &text);
  std::map<std::string, std::string> fields;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    // Each output line has the form key=value and is split at the first equals sign; lines without
    // one are skipped.
    if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return fields;
}

// With the JPEG demuxer allowed, as the export readers open their files:
// only bare JPEG pictures go to it and play at 30 frames per second; an
// MJPEG track in a container is read through the container's index, with
// its frames, its rate and its duration as ffprobe gives them.
TEST(Demuxer, MjpegTrackInAContainerKeepsItsIndexAndBarePicturesSwitch) {
  // `bare` says which demuxer has to end up with the file; it also selects how rate and duration
  // are checked below.
  const struct {
    const char* name;
    const char* args;
    const char* extension;
    bool bare;
  } cases[] = {
      {"mp4 at 25", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 75 -c:v mjpeg", "mp4", false},
      {"mp4 at 30 with sound",
       "-f lavfi -i testsrc=size=160x120:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 "
       "-c:v mjpeg -c:a aac",
       "mp4", false},
      {"mp4 at 60", "-f lavfi -i testsrc=size=160x120:rate=60 -frames:v 180 -c:v mjpeg", "mp4", false},
      {"mov at 30000/1001", "-f lavfi -i testsrc=size=160x120:rate=30000/1001 -frames:v 90 -c:v mjpeg", "mov",
       false},
      {"bare pictures", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 75 -c:v mjpeg -f mjpeg", "mjpeg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Media(c.args, c.extension);
    std::map<std::string, std::string> probed = ProbeVideo(path);
    ASSERT_FALSE(probed["nb_read_frames"].empty());
    const int frames = std::stoi(probed["nb_read_frames"]);
    Demuxer demuxer(path, 0);
    demuxer.set_enable_mjpeg_demuxer(true);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    // The switch is allowed in each case, so only the content of the file decides: the JPEG
    // demuxer exactly when the pictures are bare.
    EXPECT_EQ(std::dynamic_pointer_cast<MjpegDemuxer>(demuxer.Current()) != nullptr, c.bare);
    AVStream* video = demuxer.GetVideoStream();
    ASSERT_NE(video, nullptr);
    const AVRational rate = video->avg_frame_rate;
    int end = 0;
    const auto packets = ReadAll(demuxer, &end);
    EXPECT_EQ(end, AVERROR_EOF);
    int pictures = 0;
    int64_t last = 0;
    for (const auto& packet : packets) {
      // One case has a sound track, whose packets must count neither as pictures nor towards the
      // video's end.
      if (packet->stream_index != video->index) continue;
      ++pictures;
      // The end of the track is the largest pts plus duration, in units of the stream's time base:
      // in a 1/25 base, an end at 75 means 3 seconds.
      last = std::max(last, packet->pts + packet->duration);
    }
    EXPECT_EQ(pictures, frames);
    const double seconds = static_cast<double>(last) * video->time_base.num / video->time_base.den;
    if (c.bare) {
      // The file was made at 25 per second but is played at 30, so its 75 pictures last 2.5
      // seconds instead of 3.
      EXPECT_EQ(av_cmp_q(rate, AVRational{30, 1}), 0) << rate.num << "/" << rate.den;
      EXPECT_NEAR(seconds, frames / 30.0, 1e-6);
    } else {
      // ffprobe prints the rate as a fraction such as 30000/1001, so the two are compared as text,
      // without rounding.
      EXPECT_EQ(std::to_string(rate.num) + "/" + std::to_string(rate.den), probed["avg_frame_rate"]);
      EXPECT_NEAR(seconds, std::stod(probed["duration"]), 1e-6);
      EXPECT_NEAR(demuxer.GetVideoDurationMs(), std::stod(probed["duration"]) * 1000, 1);
    }
  }
}

TEST(MjpegDemuxer, PositionsAndSizesMatchFFprobeAndSeekByFrame) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=2 -c:v mjpeg -f mjpeg", "mjpeg");
  const auto probe = mp4repair::testing::PacketsByStream(path);
  MjpegDemuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const auto& list = probe.at(0);
  ASSERT_EQ(demuxer.frames().size(), list.size());
  // ffprobe's raw MJPEG positions are those of its read chunks; its sizes
  // are the pictures', which lie back to back from the first byte.
  int64_t position = 0;
  // The expected position is the sum of the sizes before it, so a gap or an overlap at one frame
  // shows in the frames after it too.
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(demuxer.frames()[i].position, position) << i;
    EXPECT_EQ(demuxer.frames()[i].size, list[i].size) << i;
    position += list[i].size;
  }
  const AVRational base = demuxer.GetVideoStream()->time_base;
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->pts, 0);
  // A JPEG needs no other picture, so each packet is a key packet. The whole flag word is
  // compared: no other flag may be set.
  EXPECT_EQ(packet->flags, AV_PKT_FLAG_KEY);
  // Frame 45 of 60 starts at 1.5 seconds. The target is given in the stream's time base, as for
  // the FFmpeg demuxer.
  ASSERT_EQ(demuxer.Seek(0, av_rescale_q(45, AVRational{1, 30}, base), 0), 0);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->pos, demuxer.frames()[45].position);
  EXPECT_EQ(packet->pts, av_rescale_q(45, AVRational{1, 30}, base));
  // A time before the start is taken as the first frame, not refused.
  ASSERT_EQ(demuxer.Seek(0, -100, 0), 0);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->pos, 0);
  // Frame 1000 of a 60-frame file is taken as the last frame; one packet follows and then the end.
  ASSERT_EQ(demuxer.Seek(0, av_rescale_q(1000, AVRational{1, 30}, base), 0), 0);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->pos, demuxer.frames().back().position);
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_EOF);
}

TEST(MjpegDemuxer, ShrunkFileIsStickyInvalidData) {
  const std::string source = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
  const std::string path = std::string(SALVORA_TEST_TMP) + "/shrinking.mjpeg";
  // The test cuts the file, so it works on a copy and leaves the clip itself whole.
  std::filesystem::copy_file(source, path, std::filesystem::copy_options::overwrite_existing);
  MjpegDemuxer demuxer(path, 0);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  const auto frames = demuxer.frames();
  // Open has already indexed all the frames. The cut falls in the middle of the third picture, so
  // two can be read whole and the third comes up short.
  std::filesystem::resize_file(path, frames[2].position + frames[2].size / 2);
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  // A picture cut short is invalid data and not the end of the file, and the error stays on
  // further reads.
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_INVALIDDATA);
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_INVALIDDATA);
}

TEST(MjpegDemuxer, InterruptedScanFailsTheOpen) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
  MjpegDemuxer demuxer(path, 0);
  // With fast parse, Open returns before the frames are scanned. The interrupt therefore comes
  // ahead of the scan, and both the first read and a seek answer AVERROR_EXIT.
  demuxer.set_enable_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  demuxer.Interrupt();
  std::shared_ptr<OLMPacket> packet;
  EXPECT_EQ(demuxer.NextPacket(&packet), AVERROR_EXIT);
  EXPECT_EQ(demuxer.Seek(0, 0, 0), AVERROR_EXIT);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

std::string IntraRefreshClip(const char* cycle, const char* gop) {
  // With intra refresh x264 renews the picture bit by bit over a cycle of frames instead of
  // sending regular key frames. The mp4 muxer writes free tags such as cycle and gop only with
  // use_metadata_tags.
  return Media(std::string("-f lavfi -i testsrc=size=160x120:rate=30:duration=3 -c:v libx264 -bf 0 "
                           "-x264-params intra-refresh=1:keyint=10 -movflags use_metadata_tags "
                           "-metadata cycle=") + cycle + " -metadata gop=" + gop,
               "mp4");
}

TEST(AVDemuxerIntraRefresh, SeekStartsAtTheFirstKeyThenThreeCyclesBefore) {
  const std::string path = IntraRefreshClip("10", "10");
  AVDemuxer demuxer(path);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  AVStream* video = demuxer.GetVideoStream();
  const AVDictionaryEntry* cycle = av_dict_get(video->metadata, "cycle", nullptr, 0);
  ASSERT_NE(cycle, nullptr);
  EXPECT_STREQ(cycle->value, "10");
  // Three seconds at 30 per second give about 90 entries; the test reads entries up to 50.
  ASSERT_GT(AVStreamIndexEntriesCount(video), 60);
  std::shared_ptr<OLMPacket> first;
  ASSERT_EQ(demuxer.NextPacket(&first), 0);
  ASSERT_TRUE(first->flags & AV_PKT_FLAG_KEY);
  // Kept to recognise this packet when the seek hands it out a second time.
  const std::string firstHash = Md5(first.get());

  // The lead-in is three cycles of 10 frames: for entry 50 it starts at 50 - 30 = 20.
  const int64_t target = AVStreamIndexEntry(video, 50)->timestamp;
  ASSERT_GE(demuxer.Seek(video->index, target, 0), 0);
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  // The decoder needs a key frame to start from, and the only one is far back. So the seek puts
  // the file's first packet ahead of the lead-in, marked as not to be shown.
  EXPECT_EQ(Md5(packet.get()), firstHash);
  EXPECT_TRUE(packet->flags & kPacketFlagDecodeOnly);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->dts, AVStreamIndexEntry(video, 20)->timestamp);
  EXPECT_TRUE(packet->flags & kPacketFlagDecodeOnly);
  for (int i = 21; i <= 50; ++i) {
    ASSERT_EQ(demuxer.NextPacket(&packet), 0);
    // Packets before the target are only decoded, to build up a full picture. The mark has to be
    // gone on the target itself, or the frame asked for would not be shown.
    EXPECT_EQ(packet->pts < target, (packet->flags & kPacketFlagDecodeOnly) != 0) << i;
  }
  // Near the start the lead-in is clamped to the first entry: no key copy.
  ASSERT_GE(demuxer.Seek(video->index, AVStreamIndexEntry(video, 10)->timestamp, 0), 0);
  // Entry 10 lies less than 30 entries from the start, so reading begins at entry 0, the key
  // packet itself.
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(packet->dts, AVStreamIndexEntry(video, 0)->timestamp);
}

TEST(AVDemuxerIntraRefresh, SeekPastTheIndexTargetsTheLastEntry) {
  AVDemuxer demuxer(IntraRefreshClip("10", "10"));
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  AVStream* video = demuxer.GetVideoStream();
  const int n = AVStreamIndexEntriesCount(video);
  ASSERT_GT(n, 40);
  const int64_t last = AVStreamIndexEntry(video, n - 1)->timestamp;
  llog::testing::LogCapture capture;
  // The target lies beyond the last entry; it is moved back to that entry and logged, not refused.
  ASSERT_GE(demuxer.Seek(video->index, last + 100000, 0), 0);
  EXPECT_TRUE(capture.Contains("seek video stream out of range, adjust to end")) << capture.Text();
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);  // the file's first key packet
  EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(packet->flags & kPacketFlagDecodeOnly);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);  // three cycles before the last entry
  // With 90 entries the last is 89, so the lead-in begins at 59.
  EXPECT_EQ(packet->dts, AVStreamIndexEntry(video, n - 1 - 30)->timestamp);
}

TEST(AVDemuxerIntraRefresh, MetadataMustAgree) {
  struct Case {
    const char* cycle;
    const char* gop;
    const char* log;
  };
  // The first pair are numbers that differ, the second has a cycle that is no number. Both fail
  // the open with the same code, so only the log line tells them apart.
  for (const Case& c : {Case{"10", "12", "invalid refresh count and gop size, 10 12"},
                        Case{"x", "10", "convert fresh count and gop size to int type failed"}}) {
    AVDemuxer demuxer(IntraRefreshClip(c.cycle, c.gop));
    llog::testing::LogCapture capture;
    EXPECT_EQ(demuxer.Open(nullptr, nullptr), AVERROR_DEMUXER_NOT_FOUND) << c.cycle;
    EXPECT_TRUE(capture.Contains(c.log)) << capture.Text();
  }
}

TEST(AVDemuxerIntraRefresh, DisagreeingMetadataKeepsTheCountsItRead) {
  // The open fails, but the counts stay as read: a caller that reads on
  // regardless seeks the file as the intra-refresh recording it says it is.
  AVDemuxer demuxer(IntraRefreshClip("10", "12"));
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), AVERROR_DEMUXER_NOT_FOUND);
  // The stream is still reachable after the failed open, which the seek below depends on.
  AVStream* video = demuxer.GetVideoStream();
  ASSERT_NE(video, nullptr);
  ASSERT_GT(AVStreamIndexEntriesCount(video), 50);
  ASSERT_GE(demuxer.Seek(video->index, AVStreamIndexEntry(video, 50)->timestamp, 0), 0);
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);  // the file's first key packet, queued by the seek
  EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
  EXPECT_TRUE(packet->flags & kPacketFlagDecodeOnly);
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);  // three cycles of 10 before the target
  EXPECT_EQ(packet->dts, AVStreamIndexEntry(video, 20)->timestamp);
}

TEST(FFmpegLogInEngine, QuietAvLogStateKeepsFFmpegLinesOut) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264", "mp4");
  std::vector<uint8_t> bytes = mp4repair::testing::ReadBytes(path);
  InitFFmpeg();
  llog::testing::LogCapture capture;
  {
    // Holds FFmpeg's log state and puts it back at the end of this block, so the quiet level does
    // not reach the code after it.
    mp4repair::AvLogState saved;
    av_log_set_level(AV_LOG_QUIET);
    // Garbage into a decoder: FFmpeg complains at error level.
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    // The bytes begin 00 00 01 65, a start code and an IDR slice header. No parameter sets came
    // before it, so the decoder cannot decode the slice and would log an error.
    std::vector<uint8_t> junk(4096, 0);
    junk[2] = 1;
    junk[3] = 0x65;
    std::shared_ptr<AVPacket> packet = NewPacketFromBuf(junk.data(), int(junk.size()), 0, 0, true, 0);
    avcodec_send_packet(ctx, packet.get());
    avcodec_free_context(&ctx);
  }
  EXPECT_EQ(capture.Text().find("ffmpeg:0000"), std::string::npos) << capture.Text();
  // Shows that the level came back with the end of the block: without this, a log that stayed
  // silent for good would pass the check above.
  av_log(nullptr, AV_LOG_ERROR, "after-the-guard\n");
  EXPECT_TRUE(capture.Contains("after-the-guard"));
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(AVDemuxer, BufferedSourceFromParameters) {
  const std::string path = Clip("-c:v libx264 -bf 2", "mp4");
  const auto oracle = mp4repair::testing::PacketsByStream(path);
  Demuxer demuxer(path, 0);
  // 1 << 20 is 1 MiB and 1 << 16 is 64 KiB.
  demuxer.EnableBuffering(1 << 20, 1 << 16);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_GE(demuxer.GetCacheInfo().capacity, 0);
  int end = 0;
  const auto packets = ReadAll(demuxer, &end);
  EXPECT_EQ(end, AVERROR_EOF);
  // The packets of all streams are added up, so a buffered read that loses or repeats one changes
  // the total.
  size_t expected = 0;
  for (const auto& [stream, list] : oracle) expected += list.size();
  EXPECT_EQ(packets.size(), expected);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// Serves one file with ranges.
class CountingServer {
 public:
  explicit CountingServer(const std::string& path) {
    // The file is loaded before the handler is registered and the thread started, so no request
    // can find bytes_ empty.
    Serve(path);
    server_.Get("/clip.mp4", [this](const httplib::Request&, httplib::Response& response) {
      std::shared_ptr<const std::string> bytes;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The response takes its own reference under the lock. If Serve swaps the file meanwhile,
        // the running response goes on with the bytes whose size it announced.
        bytes = bytes_;
      }
      response.set_content_provider(bytes->size(), "video/mp4",
                                    [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                      sink.write(bytes->data() + offset, length);
                                      return true;
                                    });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CountingServer() {
    // stop makes the listening call return; joining first would wait for ever.
    server_.stop();
    thread_.join();
  }
  // The url carries a query so that the tests cover records of such urls; the record's name is
  // made without it.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.mp4?token=t"; }
  // Later requests get this file: the remote file changed.
  void Serve(const std::string& path) {
    // The file is read before the lock is taken, so requests wait only for the pointer swap.
    std::ifstream in(path, std::ios::binary);
    auto bytes = std::make_shared<const std::string>((std::istreambuf_iterator<char>(in)),
                                                     std::istreambuf_iterator<char>());
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ = std::move(bytes);
  }

 private:
  // Guards bytes_, which the test's thread replaces and the server's threads read.
  std::mutex mutex_;
  std::shared_ptr<const std::string> bytes_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

TEST(AVDemuxerFormatCache, SecondOpenReadsTheHeadFromTheRecord) {
  // moov last, as a camera writes it: the open reads the head, then the end.
  const std::string path = Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=4 -c:v libx264", "mp4");
  CountingServer server(path);
  const std::string root = std::string(SALVORA_TEST_TMP) + "/format_cache_root";
  // A record left by an earlier run would help the first open, which has to work from the real
  // file.
  std::filesystem::remove_all(root);
  IOSourceParam param;
  param.enableFormatCache = true;
  param.cacheLocation = CacheLocation(root, kFormatParse);
  // The first round reads the real clip and records it; the second meets a blank file of zeros and
  // can open only from the record.
  for (int round = 0; round < 2; ++round) {
    AVDemuxer demuxer(server.Url());
    demuxer.SetIOSourceParam(param);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0) << round;
    EXPECT_EQ(demuxer.GetFormatContext()->nb_streams, 1u);
    // Records are written in the background, so the folder may be looked at, and the file swapped,
    // only once the manager is idle.
    FormatCacheManager::ForRoot(root)->WaitForIdle();
    EXPECT_FALSE(std::filesystem::is_empty(root + "/formatparse"));
    // Same size, no media in it: only the record can lay out the next open.
    const std::string blank = std::string(SALVORA_TEST_TMP) + "/format_cache_blank.mp4";
    // The size has to stay the same, because a different one shows that the record belongs to
    // another file.
    std::ofstream(blank, std::ios::binary) << std::string(std::filesystem::file_size(path), '\0');
    server.Serve(blank);
  }
  // A local path never uses the cache and clears the switch.
  AVDemuxer local(path);
  local.SetIOSourceParam(param);
  llog::testing::LogCapture capture;
  ASSERT_EQ(local.Open(nullptr, nullptr), 0);
  EXPECT_FALSE(capture.Contains("format parse"));
}

// The fast parse decodes no picture: its analysis refuses the video decoders
// without a word above verbose, and reads the picture size from the container
// and the pixel format from the parameter sets, as a full analysis (which
// decodes) finds them.
TEST(AVDemuxerFastParse, DescribesVideoAsAFullAnalysisWithoutDecoding) {
  const std::string pcm = Media(
      "-f lavfi -i testsrc=size=320x240:rate=30:duration=1 -f lavfi -i sine=sample_rate=48000:duration=1 "
      "-c:v libx264 -c:a pcm_s16le",
      "mov");
  // The test picture is RGB. Without -pix_fmt libx264 encodes it as 4:4:4 and libx265 as planar
  // GBR, hence YUV444P and GBRP in those cases.
  const struct {
    std::string path;
    AVPixelFormat format;
  } cases[] = {
      {Clip("-c:v libx264 -bf 2", "mp4"), AV_PIX_FMT_YUV444P},
      {Clip("-c:v libx264 -bf 2", "mov"), AV_PIX_FMT_YUV444P},
      {pcm, AV_PIX_FMT_YUV444P},
      {Clip("-c:v libx264 -pix_fmt yuv420p", "mp4"), AV_PIX_FMT_YUV420P},
      {Clip("-c:v libx264 -pix_fmt yuvj420p", "mp4"), AV_PIX_FMT_YUVJ420P},
      {Clip("-c:v libx264 -pix_fmt yuv422p", "mov"), AV_PIX_FMT_YUV422P},
      {Clip("-c:v libx264 -pix_fmt yuv420p10le", "mp4"), AV_PIX_FMT_YUV420P10},
      {Clip("-c:v libx265 -pix_fmt yuv420p -x265-params log-level=none", "mp4"), AV_PIX_FMT_YUV420P},
      {Clip("-c:v libx265 -pix_fmt yuv422p10le -x265-params log-level=none", "mov"), AV_PIX_FMT_YUV422P10},
      {Clip("-c:v libx265 -x265-params log-level=none", "mp4"), AV_PIX_FMT_GBRP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // The full analysis serves as the reference. It runs before the log capture is made, so its
    // lines do not mix with those of the fast parse.
    AVDemuxer full(c.path);
    ASSERT_EQ(full.Open(nullptr, nullptr), 0);
    ASSERT_NE(full.GetVideoStream(), nullptr);
    EXPECT_EQ(full.GetVideoStream()->codecpar->format, c.format);

    AVDemuxer demuxer(c.path);
    demuxer.set_enable_fast_parse(true);
    llog::testing::LogCapture capture;
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    const std::string log = capture.Text();
    // The log may hold no mention of the whitelist, no error line and no warning from FFmpeg.
    EXPECT_EQ(log.find("whitelist"), std::string::npos) << log;
    EXPECT_EQ(log.find(" E "), std::string::npos) << log;
    EXPECT_EQ(log.find(" W ffmpeg"), std::string::npos) << log;
    ASSERT_NE(demuxer.GetVideoStream(), nullptr);
    EXPECT_EQ(demuxer.GetVideoStream()->codecpar->width, 320);
    EXPECT_EQ(demuxer.GetVideoStream()->codecpar->format, c.format);
    // The audio is described as a full analysis does: the export fills
    // audio gaps with silent frames of this sample format (PCM in MOV).
    ASSERT_NE(demuxer.GetAudioStream(), nullptr);
    EXPECT_EQ(demuxer.GetAudioStream()->codecpar->format, full.GetAudioStream()->codecpar->format);
  }
  // With FFmpeg's verbose messages shown, its refusal of the video decoder
  // is there, at verbose level: the analysis decoded no picture.
  std::string log;
  // The level holds for the whole process, so it is set to 4 again right after the open.
  SetFFmpegLogLevel(2);
  {
    AVDemuxer demuxer(cases[3].path);
    demuxer.set_enable_fast_parse(true);
    llog::testing::LogCapture capture;
    const int opened = demuxer.Open(nullptr, nullptr);
    log = capture.Text();
    // Checked without leaving the test, so that the log level is set back even when the open
    // failed.
    EXPECT_EQ(opened, 0);
  }
  SetFFmpegLogLevel(4);
  const size_t refusal = log.find("(h264) not on whitelist");
  ASSERT_NE(refusal, std::string::npos) << log;
  // Finds the start of the line that holds the refusal. On the first line rfind gives npos, and
  // npos + 1 wraps to 0, the start of the text.
  const size_t line = log.rfind('\n', refusal) + 1;
  EXPECT_NE(log.substr(line, refusal - line).find(" V ffmpeg"), std::string::npos) << log;
}

// After a failed open all fields keep their zeros; `end` is then 0, which no finished read gives.
struct OpenedClip {
  int64_t durationUs = 0;
  size_t packets = 0;
  int end = 0;
};

OpenedClip OpenAndRead(const std::string& url, const IOSourceParam& param) {
  OpenedClip clip;
  Demuxer demuxer(url, 0);
  demuxer.SetIOSourceParam(param);
  if (demuxer.Open(nullptr, nullptr) != 0) return clip;
  // Taken before the packets are read, so it is the duration the open laid out, from a record or
  // from the file.
  clip.durationUs = demuxer.GetFormatContext()->duration;
  clip.packets = ReadAll(demuxer, &clip.end).size();
  return clip;
}

// A failed open forgets the URL's record in its root's manager, also when
// the open used no record and the root is empty (records kept in memory).
TEST(AVDemuxerFormatCache, FailedOpenForgetsTheRecord) {
  const std::string missing = std::string(SALVORA_TEST_TMP) + "/format_cache_missing.mp4";
  std::filesystem::remove(missing);
  auto* manager = FormatCacheManager::ForRoot("");
  auto record = manager->GetOrCreate(missing);
  record->SetSourceInfo({1000, 1});
  manager->AsyncUpdate(record);
  // Makes sure the manager holds the record beforehand; otherwise the null at the end would prove
  // nothing.
  ASSERT_EQ(manager->Get(missing), record);
  AVDemuxer demuxer(missing);
  IOSourceParam param;
  // cacheLocation keeps its default, which has to lead to the same empty-root manager as the one
  // taken above.
  param.enableFormatCache = true;
  demuxer.SetIOSourceParam(param);
  EXPECT_LT(demuxer.Open(nullptr, nullptr), 0);
  EXPECT_EQ(manager->Get(missing), nullptr);
}

TEST(AVDemuxerFormatCache, RecordOfAnOlderFileIsCaughtByTheFirstRealReadAndDropped) {
  // Files far larger than what an open reads, so that reading the packets
  // reaches the real source.
  const std::string older = Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=4 -c:v libx264 -crf 12 -movflags +faststart", "mp4");
  // faststart puts the moov box at the head of the file, so the recorded head is enough for an
  // open and the real source is first needed by the packets.
  const std::string newer = Media("-f lavfi -i testsrc2=size=640x360:rate=30:duration=2 -c:v libx264 -crf 12 -movflags +faststart", "mp4");
  CountingServer server(older);
  const std::string root = std::string(SALVORA_TEST_TMP) + "/format_cache_stale";
  std::filesystem::remove_all(root);
  IOSourceParam param;
  param.enableFormatCache = true;
  param.cacheLocation = CacheLocation(root, kFormatParse);
  // The record's file is named after the MD5 of the url without its query, so another token finds
  // the same record.
  const std::string file = root + "/formatparse/formatparse_" + Md5HexString(awl::Uri(server.Url()).UrlWithoutQuery());
  auto* manager = FormatCacheManager::ForRoot(root);

  const OpenedClip first = OpenAndRead(server.Url(), param);
  // Four seconds at 30 per second; the newer file has two seconds and so 60.
  EXPECT_EQ(first.packets, 120u);
  manager->WaitForIdle();
  ASSERT_TRUE(std::filesystem::is_regular_file(file));

  // The recorded head lays out the open; the first read past it meets the
  // real file's other size.
  server.Serve(newer);
  {
    llog::testing::LogCapture capture;
    OpenAndRead(server.Url(), param);
    EXPECT_TRUE(capture.Contains("filesize not match. filesize: " +
                                 std::to_string(std::filesystem::file_size(older)) + " sourceFileSize:" +
                                 std::to_string(std::filesystem::file_size(newer))));
  }
  // The record goes from its manager and from disk at once.
  manager->WaitForIdle();
  // It must be gone from memory as well as from disk, or one of them would lay out the next open
  // from the older file.
  EXPECT_EQ(manager->Get(server.Url()), nullptr);
  EXPECT_FALSE(std::filesystem::exists(file));
  // A manager of the next process finds nothing to lay out its open.
  {
    // A new manager knows only what is on disk. The block ends it before the folder is used again.
    FormatCacheManager next(root);
    EXPECT_EQ(next.Get(server.Url()), nullptr);
  }

  // Opens through another manager of the same folder, then through the first,
  // read the new file and record it.
  IOSourceParam other = param;
  // The added `/.` names the same folder with another text, and ForRoot gives a manager of its own
  // for it.
  other.cacheLocation = CacheLocation(root + "/.", kFormatParse);
  ASSERT_NE(FormatCacheManager::ForRoot(root + "/."), manager);
  // The reference is read straight from the local file, with no cache involved.
  const OpenedClip newerClip = OpenAndRead(newer, IOSourceParam());
  // The other manager comes first. The first one, which had held the older record, must then not
  // bring it back.
  for (const IOSourceParam& through : {other, param}) {
    const OpenedClip again = OpenAndRead(server.Url(), through);
    EXPECT_EQ(again.durationUs, newerClip.durationUs);
    EXPECT_EQ(again.packets, 60u);
    EXPECT_EQ(again.end, AVERROR_EOF);
    FormatCacheManager::ForRoot(through.cacheLocation.rootDir)->WaitForIdle();
    auto recorded = FormatCacheManager::ForRoot(through.cacheLocation.rootDir)->Get(server.Url());
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->GetSourceError(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(file));
  }
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// A seekable file that interrupts its demuxer when asked whether it can seek
// for the given time: the third time is the facade's own check between the
// FFmpeg demuxer's open and the switch to the JPEG demuxer.
class InterruptingSource : public IOSource {
 public:
  InterruptingSource(const std::string& path, Demuxer* demuxer, int interruptAt)
      : inner_(path, false, 1, -2147483648LL, false), demuxer_(demuxer), interruptAt_(interruptAt) {}
  bool IsSeekable() override {
    // Counts first and compares then, so the value 3 strikes on the third call, and only once,
    // since the count moves on.
    if (++asked_ == interruptAt_) demuxer_->Interrupt();
    return true;
  }
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override { return inner_.Read(buf, size); }
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t offset, int32_t whence) override { return inner_.Seek(offset, whence); }
  // Left to the demuxers, as a url's own source goes with its demuxer.
  void Interrupt() override {}

 private:
  AVIOSource inner_;
  // Not owned: the demuxer has to live as long as IsSeekable can be called.
  Demuxer* demuxer_;
  const int interruptAt_;
  int asked_ = 0;
};

TEST(Demuxer, InterruptDuringTheSwitchReachesTheJpegDemuxer) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
  Demuxer demuxer(path, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  auto source = std::make_shared<InterruptingSource>(path, &demuxer, 3);
  EXPECT_EQ(demuxer.Open(nullptr, source), AVERROR_EXIT);
  // The JPEG demuxer is already the current one, so the interrupt was not lost between the two
  // demuxers.
  EXPECT_NE(std::dynamic_pointer_cast<MjpegDemuxer>(demuxer.Current()), nullptr);
  std::shared_ptr<OLMPacket> packet;
  EXPECT_LT(demuxer.NextPacket(&packet), 0);
}

TEST(Demuxer, MjpegSwitchNeedsASeekableCustomSourceAndKeepsSettings) {
  const std::string path = Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg");
  {
    Demuxer demuxer(path, 0);
    demuxer.set_enable_mjpeg_demuxer(true);
    llog::testing::LogCapture capture;
    // Detecting the format uses up the start of the source, and the JPEG demuxer has to read it
    // again from there. A source that only goes forward cannot, so the open fails and the FFmpeg
    // demuxer stays current.
    EXPECT_EQ(demuxer.Open(nullptr, std::make_shared<ForwardOnlySource>(path)), -5);
    EXPECT_TRUE(capture.Contains("custom source cannot seek, can't open it again after format detect"));
    EXPECT_NE(std::dynamic_pointer_cast<AVDemuxer>(demuxer.Current()), nullptr);
  }
  Demuxer demuxer(path, 0);
  demuxer.set_enable_mjpeg_demuxer(true);
  demuxer.set_enable_fast_parse(true);
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  auto mjpeg = std::dynamic_pointer_cast<MjpegDemuxer>(demuxer.Current());
  ASSERT_NE(mjpeg, nullptr);
  // Fast parse reached the JPEG demuxer: the scan waits for the first read.
  EXPECT_TRUE(mjpeg->frames().empty());
  std::shared_ptr<OLMPacket> packet;
  ASSERT_EQ(demuxer.NextPacket(&packet), 0);
  EXPECT_EQ(mjpeg->frames().size(), 30u);
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(MjpegDemuxer, ScanThatLosesItsConnectionFails) {
  const std::string path = Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -c:v mjpeg -f mjpeg", "mjpeg");
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The clip must be clearly longer than the point of the cut, or the scan could finish before the
  // connection breaks.
  ASSERT_GT(bytes.size(), 200000u);
  // Atomic because the handler runs on the server's threads.
  std::atomic<int> requests{0};
  httplib::Server server;
  server.Get("/clip.mjpeg", [&](const httplib::Request&, httplib::Response& response) {
    // The first request (FFmpeg's probing) is served whole; the scan's
    // connection breaks after 100 KB.
    const bool cut = requests++ > 0;
    // `cut` is captured by value, because it is a local of the handler and the provider runs after
    // the handler has returned.
    response.set_content_provider(bytes.size(), "video/x-motion-jpeg",
                                  [&, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                    // Checked before each chunk: a request from byte 0 still gets
                                    // the chunks at 0 and 65536, 131072 bytes in all, and is
                                    // broken off at the next. The announced length stays that of
                                    // the whole file.
                                    if (cut && offset >= 100000) return false;
                                    sink.write(bytes.data() + offset, std::min<size_t>(length, 65536));
                                    return true;
                                  });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  MjpegDemuxer demuxer("http://127.0.0.1:" + std::to_string(port) + "/clip.mjpeg", 0);
  const int ret = demuxer.Open(nullptr, nullptr);
  // Not a shorter index reported as success.
  EXPECT_LT(ret, 0);
  // AVERROR_EOF would look like a regular end after fewer pictures.
  EXPECT_NE(ret, AVERROR_EOF);
  std::shared_ptr<OLMPacket> packet;
  // The scan's error is kept and given again by each read, so a caller that missed the open's
  // result still learns of it.
  EXPECT_EQ(demuxer.NextPacket(&packet), ret);
  server.stop();
  serving.join();
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

TEST(AVDemuxerOptions, OursWinAndTimeoutsFollowTheScheme) {
  // Each option shows another outcome: framerate 5 gives way to the 30 passed in, probesize is
  // kept because nothing else sets it, and timeout depends on the scheme.
  const std::map<std::string, std::string> caller = {{"timeout", "1"}, {"framerate", "5"}, {"probesize", "32"}};
  IOSourceParam plain;
  // Reconnecting shortens the timeout from 8000000 to 5000000 microseconds and adds the reconnect
  // options and the network id.
  IOSourceParam reconnect;
  reconnect.enableReconnect = true;
  reconnect.networkId = 3;
  // The rtmp case is the one in which the caller's timeout of 1 survives; the demuxer's own value
  // goes into rtmp_tcp_timeout there. The https case alone expects tls_verify.
  struct Case {
    const char* url;
    const IOSourceParam* param;
    std::map<std::string, std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/data/a.mp4", &plain,
       {{"framerate", "30.000000"}, {"probesize", "32"}, {"timeout", "8000000"}}},
      {"rtmp://host/live", &plain,
       {{"framerate", "30.000000"}, {"probesize", "32"}, {"timeout", "1"}, {"rtmp_tcp_timeout", "8000000"}}},
      {"rtsp://host/s", &plain, {{"framerate", "30.000000"}, {"probesize", "32"}, {"timeout", "8000000"}}},
      {"RTSP://host/s", &reconnect,
       {{"framerate", "30.000000"}, {"probesize", "32"}, {"timeout", "5000000"}, {"reconnect", "1"},
        {"reconnect_delay_max", "1"}, {"network_id", "3"}}},
      {"https://host/a.mp4", &reconnect,
       {{"framerate", "30.000000"}, {"probesize", "32"}, {"timeout", "5000000"}, {"reconnect", "1"},
        {"reconnect_delay_max", "1"}, {"network_id", "3"}, {"tls_verify", "1"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DemuxerOpenOptions(c.url, &caller, *c.param, 30.0), c.expected) << c.url;
    // The JPEG demuxer gives its whole frame rate as an integer text and
    // otherwise opens with the same options.
    std::map<std::string, std::string> mjpeg = c.expected;
    // Only the text form of the rate differs, 30 against 30.000000; the remaining options must be
    // equal.
    mjpeg["framerate"] = "30";
    EXPECT_EQ(MjpegOpenOptions(c.url, &caller, *c.param, 30), mjpeg) << c.url;
  }
}

}  // namespace
}  // namespace cvn

namespace cvn {
namespace {

// A file whose reads stall, once asked to, until the source is interrupted,
// and whose Dispose waits while a read runs, as the rebuildable source's
// does. Release ends every wait, so that a failing test still finishes.
class StallingSource : public IOSource {
 public:
  explicit StallingSource(const std::string& path) : inner_(path, false, 1, -2147483648LL, false) {}
  bool IsSeekable() override { return inner_.IsSeekable(); }
  bool IsWritable() override { return false; }
  int32_t Read(uint8_t* buf, int32_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stall_) {
      // The lock is given up before the real read, so that Stall, Interrupt and Dispose need not
      // wait for file access.
      lock.unlock();
      return inner_.Read(buf, size);
    }
    ++reading_;
    // Wakes WaitUntilReading, which waits for the count to rise above 0.
    changed_.notify_all();
    // The wait lets go of the mutex, so Interrupt, Dispose and Release can take it while the read
    // hangs.
    changed_.wait(lock, [&] { return interrupted_ || released_; });
    --reading_;
    // Wakes a Dispose that waits for the last stalled read to leave.
    changed_.notify_all();
    return AVERROR_EXIT;
  }
  int32_t Write(const uint8_t*, int32_t) override { return AVERROR(ENOSYS); }
  int64_t Seek(int64_t offset, int32_t whence) override { return inner_.Seek(offset, whence); }
  void Interrupt() override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never set back, so stalled reads that start later return at once as well.
    interrupted_ = true;
    changed_.notify_all();
  }
  void Dispose() override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Set and announced before the wait, so the test can tell that the dispose has begun while the
    // read still hangs.
    disposing_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return reading_ == 0 || released_; });
  }

  // Takes effect with the next Read; one that is already in the file runs to its end.
  void Stall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stall_ = true;
  }
  bool WaitUntilReading() { return WaitFor([&] { return reading_ > 0; }); }
  bool WaitUntilDisposing() { return WaitFor([&] { return disposing_; }); }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  template <typename Condition>
  bool WaitFor(Condition condition) {
    // Returns false after 10 seconds without the condition, so a demuxer that never reads or
    // disposes fails the test and does not hang it. The condition is evaluated under the mutex.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), condition);
  }

  AVIOSource inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The four flags and the count below are guarded by mutex_. No flag is ever set back, so a
  // source serves for one run only.
  bool stall_ = false;
  bool interrupted_ = false;
  bool disposing_ = false;
  bool released_ = false;
  int reading_ = 0;
};

// A dispose that waits for a running read must leave Interrupt free to end
// that read.
TEST(DemuxerDispose, InterruptReachesTheReadADisposeWaitsFor) {
  struct Case {
    const char* name;
    std::string path;
    std::function<std::shared_ptr<IDemuxer>(const std::string&)> make;
  };
  const std::vector<Case> cases = {
      {"ffmpeg", Media("-f lavfi -i testsrc=size=640x480:rate=30:duration=4 -c:v libx264 -g 30", "mp4"),
       [](const std::string& path) { return std::make_shared<AVDemuxer>(path); }},
      {"mjpeg", Media("-f lavfi -i testsrc=size=320x240:rate=30:duration=1 -c:v mjpeg -f mjpeg", "mjpeg"),
       [](const std::string& path) { return std::make_shared<MjpegDemuxer>(path, 0); }},
  };
  for (const Case& c : cases) {
    std::shared_ptr<IDemuxer> demuxer = c.make(c.path);
    auto source = std::make_shared<StallingSource>(c.path);
    ASSERT_EQ(demuxer->Open(nullptr, source), 0) << c.name;
    std::shared_ptr<OLMPacket> first;
    // A packet is read first, so the hang that follows is that of a working, opened demuxer.
    ASSERT_EQ(demuxer->NextPacket(&first), 0) << c.name;
    source->Stall();
    std::thread reader([&] {
      std::shared_ptr<OLMPacket> packet;
      // Reads on in a loop because packets from data already buffered may still come before the
      // source is asked again and stalls.
      while (demuxer->NextPacket(&packet) == 0) {
      }
    });
    // The read must hang before the dispose starts, and the dispose must be waiting before the
    // interrupt is sent; another order would not test the two together.
    const bool reading = source->WaitUntilReading();
    std::thread disposer([&] { demuxer->DisposeSource(); });
    // When no read began, the dispose is not waited for, which saves another 10 seconds.
    const bool disposing = reading && source->WaitUntilDisposing();
    // Runs on a thread of its own because Interrupt itself hangs if the dispose holds a lock that
    // it needs.
    std::future<void> interrupted = std::async(std::launch::async, [&] { demuxer->Interrupt(); });
    const bool returned = interrupted.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    // Has to come before the wait and the joins: if the interrupt did not get through, this alone
    // ends the read and the dispose.
    source->Release();
    interrupted.wait();
    disposer.join();
    reader.join();
    // Checked only after the joins, since leaving the test with a thread still joinable would end
    // the whole process.
    EXPECT_TRUE(reading && disposing) << c.name;
    EXPECT_TRUE(returned) << c.name;
  }
}

}  // namespace
}  // namespace cvn
