// Network opens against scripted servers on 127.0.0.1: redirects across
// schemes, opens that get no answer, and the network id a TCP open reports.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/ffmpeg_util.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "av_toolbox/muxer.h"
#include "av_toolbox/packet_util.h"
#include "av_toolbox/stream_util.h"
#include "llog/testing/log_capture.h"
#include "repair_oracle.h"
#include "scripted_http_server.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;
using salvora::test::ScriptedHttpServer;
using Behaviour = ScriptedHttpServer::Behaviour;

// The range constructor copies by length, so zero bytes inside a media file survive; building the
// string from a C pointer would cut it at the first one.
std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = mt::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(DemuxerRedirect, PlainStartMayMoveToTlsNeverBack) {
  const std::string clip =
      FileText(mt::Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264", "mp4"));
  // This server is set up before the plain one because the redirect route below needs its finished
  // url, port included.
  ScriptedHttpServer secure(clip, ScriptedHttpServer::Options{true});
  secure.Route("/clip.mp4", Behaviour::kRange);
  ScriptedHttpServer plain(clip);
  plain.Route("/moved.mp4", Behaviour::kRedirect, secure.Url("/clip.mp4"));
  AVDemuxer demuxer(plain.Url("/moved.mp4"));
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_NE(demuxer.GetVideoStream(), nullptr);
  // A successful open alone does not show which server delivered the clip; a request counted here
  // shows that the redirect was followed.
  EXPECT_GT(secure.RequestCount(), 0);

  // The two starts differ in one entry: from http the list also admits https and tls, while from
  // https it has no http, so a redirect back to plain is refused. That second half is checked on
  // the string alone, with no connection.
  EXPECT_EQ(ProtocolWhitelistFor("http://h/a.mp4", false), "http,tcp,https,tls");
  EXPECT_EQ(ProtocolWhitelistFor("https://h/a.mp4", false), "https,tls,tcp");
}

// A server that takes the request and never answers: the open ends by the
// demuxers' network time-out, not never.
TEST(MjpegDemuxerNetwork, OpenWithoutAnswerTimesOut) {
  ScriptedHttpServer server("");
  server.Route("/cam.mjpeg", Behaviour::kStall);
  MjpegDemuxer demuxer(server.Url("/cam.mjpeg"), 0);
  const auto start = std::chrono::steady_clock::now();
  // The open blocks, so it runs on its own thread and the test can give up on it after 30 s.
  auto open = std::async(std::launch::async, [&] { return demuxer.Open(nullptr, nullptr); });
  const bool ended = open.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Without the interrupt a hung open would block the get() below, and the test would hang instead
  // of failing.
  if (!ended) demuxer.Interrupt();
  EXPECT_TRUE(ended);
  EXPECT_LT(open.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  // The stalled request is let go after the open has returned; released earlier, the open could
  // end for a reason other than its time-out.
  server.ReleaseStalls();
}

// A port on this machine that takes connections and never answers, and a
// port nothing listens on.
struct SilentPorts {
  SilentPorts() {
    silent = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // The port is still 0 here, so the system picks a free one and getsockname reads it back.
    bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    // Nothing calls accept: the kernel completes the handshake from the backlog, so a client
    // connects and then waits for bytes that never come.
    listen(silent, 4);
    getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    silentPort = ntohs(address.sin_port);
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    // The address now holds the silent port, which is in use; it goes back to 0 so that the probe
    // gets a port of its own.
    address.sin_port = 0;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    freePort = ntohs(address.sin_port);
    // Closing the probe frees its number, so the listening RTMP open can bind to it.
    close(probe);
  }
  ~SilentPorts() { close(silent); }
  int silent = -1;
  int silentPort = 0;
  int freePort = 0;
};

// RTMP gives its socket time-out (8 s for an input) to the TCP connection of
// a plain rtmp url that does not listen: an open that gets no answer fails by
// it. Over TLS, or listening for a peer, FFmpeg's own waits hold, which only
// an interrupt ends.
TEST(AVDemuxerNetwork, RtmpSocketTimeOutOnlyForAPlainConnection) {
  // Declared first and so destroyed last: the silent socket stays open until the demuxers and
  // their threads are gone.
  SilentPorts ports;
  struct Case {
    std::string url;
    std::map<std::string, std::string> options;
    bool timesOut;
  };
  const std::string silent = "127.0.0.1:" + std::to_string(ports.silentPort);
  const std::vector<Case> cases = {
      {"rtmp://" + silent + "/live/a", {}, true},
      {"rtmps://" + silent + "/live/a", {}, false},
      {"rtmp://127.0.0.1:" + std::to_string(ports.freePort) + "/live/a", {{"listen", "1"}}, false},
  };
  // The threads keep raw demuxer pointers, so each demuxer is held by a unique_ptr and stays put
  // when the vector grows. The futures are declared after the demuxers and destroyed before them;
  // a future from std::async waits for its thread, so no open outlives its demuxer, even when an
  // ASSERT returns early.
  std::vector<std::unique_ptr<AVDemuxer>> demuxers;
  std::vector<std::future<int>> opens;
  const auto start = std::chrono::steady_clock::now();
  for (const Case& c : cases) {
    demuxers.push_back(std::make_unique<AVDemuxer>(c.url));
    AVDemuxer* demuxer = demuxers.back().get();
    // Points into cases, which is const and outlives the futures.
    const std::map<std::string, std::string>* options = &c.options;
    opens.push_back(std::async(std::launch::async, [demuxer, options] { return demuxer->Open(options, nullptr); }));
  }
  const bool plainEnded = opens[0].wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Taken before the extra second of sleep, which would otherwise count towards the lower bound
  // checked at the end.
  const auto waited = std::chrono::steady_clock::now() - start;
  // The others began a moment later: give their waits time to pass 8 s too.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].url);
    // A zero wait only polls: the first open should have ended by itself, the other two should
    // still be waiting.
    const bool ended = opens[i].wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    EXPECT_EQ(ended, cases[i].timesOut);
    // For the two opens still waiting this is what ends them, and they must then return an error
    // within 5 s.
    demuxers[i]->Interrupt();
    ASSERT_EQ(opens[i].wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(opens[i].get(), 0);
  }
  EXPECT_TRUE(plainEnded);
  // The lower bound tells a time-out from an instant failure: a refused connection would also end
  // with a negative result, but within milliseconds. 7 leaves a margin below the 8 s.
  EXPECT_GE(waited, std::chrono::seconds(7));
}

// A camera file served without byte ranges cannot be sought: what FFmpeg
// read of its boxes while opening it still marks its tracks.
TEST(MovReaderPassNetwork, StreamedFileKeepsItsSpatialAudioMark) {
  const std::string path = std::string(SALVORA_TEST_TMP) + "/network_spatial.mp4";
  {
    AVDemuxer input(mt::Media("-f lavfi -i sine=sample_rate=48000:duration=1 -ac 2 -c:a aac", "m4a"));
    ASSERT_EQ(input.Open(nullptr, nullptr), 0);
    Muxer muxer(NewOutputAVFormatContext("mp4", path));
    std::shared_ptr<AVStream> audio = muxer.NewStream();
    avcodec_parameters_copy(audio->codecpar, input.GetAudioStream()->codecpar);
    // A tag copied from the input container may not suit the output; 0 lets the mp4 muxer choose
    // its own.
    audio->codecpar->codec_tag = 0;
    audio->time_base = input.GetAudioStream()->time_base;
    ASSERT_EQ(muxer.set_spatial_audio(audio), 0);
    ASSERT_EQ(muxer.Open(nullptr), 0);
    std::shared_ptr<OLMPacket> packet;
    while (input.NextPacket(&packet) == 0) {
      // The packets still carry the input stream's timestamps, so its time base goes with them.
      ASSERT_EQ(muxer.WritePacket(packet, input.GetAudioStream()->time_base), 0);
    }
    ASSERT_EQ(muxer.Close(), 0);
  }
  ScriptedHttpServer server(FileText(path));
  server.Route("/spatial.mp4", Behaviour::kIgnoreRange);
  AVDemuxer demuxer(server.Url("/spatial.mp4"));
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  // Guards the premise: on a seekable connection the mark could be found without testing the
  // streamed case.
  ASSERT_FALSE(demuxer.GetFormatContext()->pb->seekable & AVIO_SEEKABLE_NORMAL);
  const AVDictionaryEntry* mark = av_dict_get(demuxer.GetAudioStream()->metadata, "spatial_audio", nullptr, 0);
  ASSERT_NE(mark, nullptr);
  EXPECT_STREQ(mark->value, "1");
}

// FFmpeg's information messages reach the log while this lives.
class FFmpegInfoLog {
 public:
  FFmpegInfoLog() {
    InitFFmpeg();  // its one-time set-up would put the level back
    SetFFmpegLogLevel(3);
  }
  // Sets a fixed level, not the one found at the start, so a nested instance would end the outer
  // one's effect too.
  ~FFmpegInfoLog() { SetFFmpegLogLevel(4); }
};

constexpr char kDisabled[] = "User explicit disable global network id in current session";

TEST(TcpNetworkId, EveryTcpOpenReportsItsNetworkId) {
  ScriptedHttpServer server("0123456789");
  server.Route("/a.bin", Behaviour::kRange);
  struct Case {
    int64_t id;
    const char* first;
    const char* second;  // null: no second line
  };
  // The global id stays -1 throughout and the local id picks the second line: none for the lowest
  // 32-bit value, the disabled notice for -1, the override for 3.
  const Case cases[] = {
      {-2147483648LL, "global network id: -1, local -2147483648", nullptr},
      {-1, "global network id: -1, local -1", kDisabled},
      {3, "global network id: -1, local 3", "local network id 3, override global id"},
  };
  FFmpegInfoLog info;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    llog::testing::LogCapture capture;
    AVIOSource source(server.Url("/a.bin"), false, AVIO_FLAG_READ, c.id, false);
    // The body has ten characters, so this size shows that the server was really reached.
    ASSERT_EQ(source.Size(), 10);
    EXPECT_TRUE(capture.Contains(c.first));
    // Both directions are checked: id 3 must log the override and not the disabled notice, -1 the
    // reverse, and the lowest value neither.
    EXPECT_EQ(capture.Contains("override global id"), c.id >= 0);
    EXPECT_EQ(capture.Contains(kDisabled), c.id == -1);
    if (c.second != nullptr) EXPECT_TRUE(capture.Contains(c.second));
  }
  // A local file opens no TCP connection.
  llog::testing::LogCapture capture;
  AVIOSource local(mt::Media("-f lavfi -i testsrc=size=64x64:rate=30:duration=1 -c:v mjpeg", "mov"),
                   false, AVIO_FLAG_READ, 3, false);
  // Shows that the file did open, so the missing log line below is not due to a failed open. The
  // id is 3, as in the last TCP case.
  ASSERT_GT(local.Size(), 0);
  EXPECT_FALSE(capture.Contains("network id"));
}

TEST(TcpNetworkId, DemuxerAndMuxerReportTheirs) {
  const std::string clip =
      FileText(mt::Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264", "mp4"));
  ScriptedHttpServer server(clip);
  server.Route("/clip.mp4", Behaviour::kRange);
  FFmpegInfoLog info;
  {
    llog::testing::LogCapture capture;
    AVDemuxer demuxer(server.Url("/clip.mp4"));
    IOSourceParam param;
    param.networkId = -1;
    // Given before Open, which makes the connection that reports the id.
    demuxer.SetIOSourceParam(param);
    ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
    EXPECT_TRUE(capture.Contains("global network id: -1, local -1"));
    EXPECT_TRUE(capture.Contains(kDisabled));
  }
  // A TCP output to a socket that listens on this machine.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // No accept follows; the backlog is enough for the muxer's connect to succeed.
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  {
    llog::testing::LogCapture capture;
    Muxer muxer(NewOutputAVFormatContext("mpegts", url));
    muxer.set_network_id(5);
    std::shared_ptr<AVStream> video = muxer.NewStream();
    // There is no input to copy parameters from, so the stream is described by hand; no packet is
    // written, as opening the output is enough for the report.
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    video->codecpar->width = 64;
    video->codecpar->height = 64;
    video->time_base = AVRational{1, 90000};
    EXPECT_EQ(muxer.Open(nullptr), 0);
    EXPECT_TRUE(capture.Contains("global network id: -1, local 5"));
    EXPECT_TRUE(capture.Contains("local network id 5, override global id"));
    muxer.Close();
  }
  close(listener);
}

}  // namespace
}  // namespace cvn
