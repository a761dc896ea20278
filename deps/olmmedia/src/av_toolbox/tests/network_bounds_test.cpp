// Demuxers against scripted HTTP servers on 127.0.0.1: redirects across
// schemes, and opens that get no answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "av_toolbox/av_demuxer.h"
#include "av_toolbox/mjpeg_demuxer.h"
#include "repair_oracle.h"
#include "scripted_http_server.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;
using salvora::test::ScriptedHttpServer;
using Behaviour = ScriptedHttpServer::Behaviour;

std::string FileText(const std::string& path) {
  const std::vector<uint8_t> bytes = mt::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(DemuxerRedirect, PlainStartMayMoveToTlsNeverBack) {
  const std::string clip =
      FileText(mt::Media("-f lavfi -i testsrc=size=160x120:rate=30:duration=1 -c:v libx264", "mp4"));
  ScriptedHttpServer secure(clip, ScriptedHttpServer::Options{true});
  secure.Route("/clip.mp4", Behaviour::kRange);
  ScriptedHttpServer plain(clip);
  plain.Route("/moved.mp4", Behaviour::kRedirect, secure.Url("/clip.mp4"));
  AVDemuxer demuxer(plain.Url("/moved.mp4"));
  ASSERT_EQ(demuxer.Open(nullptr, nullptr), 0);
  ASSERT_NE(demuxer.GetVideoStream(), nullptr);
  EXPECT_GT(secure.RequestCount(), 0);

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
  auto open = std::async(std::launch::async, [&] { return demuxer.Open(nullptr, nullptr); });
  const bool ended = open.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) demuxer.Interrupt();
  EXPECT_TRUE(ended);
  EXPECT_LT(open.get(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  server.ReleaseStalls();
}

}  // namespace
}  // namespace cvn
