// The playlist asset's background opens of remote segments against a server
// that stalls: interrupts, seeks and destruction while an open is pending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "editor2/EmuAsset.h"
#include "editor2/MediaAsset.h"
#include "llog/testing/log_capture.h"
#include "playlist_fixtures.h"
#include "scripted_http_server.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;
namespace pt = cvn::playlist_testing;
using salvora::test::ScriptedHttpServer;
using Behaviour = ScriptedHttpServer::Behaviour;
using Clock = std::chrono::steady_clock;

// Whatever is asked of a stalled open must come back well within this.
constexpr double kPromptSeconds = 2.0;

template <typename F>
double Seconds(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A remote recording served under /a.mp4 and /c.mp4, and under /b.mp4 by a
// server that reads the request and never answers.
class RemoteSegments : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = pt::CameraRecording(2);
    durationMs_ = pt::DurationMs(file);
    const std::vector<uint8_t> bytes = mt::ReadBytes(file);
    server_ = std::make_unique<ScriptedHttpServer>(std::string(bytes.begin(), bytes.end()));
    server_->Route("/a.mp4", Behaviour::kRange);
    server_->Route("/b.mp4", Behaviour::kStall);
    server_->Route("/c.mp4", Behaviour::kRange);
  }
  void TearDown() override { server_->ReleaseStalls(); }

  std::string Playlist(const std::vector<std::string>& paths) const {
    std::vector<EmSegment> segments;
    for (const std::string& path : paths) segments.emplace_back(server_->Url(path), durationMs_, true);
    return pt::InlinePlaylist(segments);
  }

  // Reads the first segment until its last 200 ms, where the next one's
  // background open starts.
  static void ReadIntoPreload(MediaAsset& asset, double durationMs) {
    for (;;) {
      MediaSamplePtr sample;
      ASSERT_EQ(asset.ReadPacket(sample), nullptr);
      if (sample->GetMeta()->sampleTime.timeMs > durationMs - 150.0) return;
    }
  }

  double durationMs_ = 0.0;
  std::unique_ptr<ScriptedHttpServer> server_;
};

struct StallCase {
  const char* name;
  std::vector<std::string> paths;
  bool preload;
};

class InterruptWhileStalled : public RemoteSegments, public ::testing::WithParamInterface<StallCase> {};

// The reader blocks in the stalled open (a foreground load waiting for the
// background open, or the foreground open itself); Interrupt from another
// thread returns at once and ends the blocked call with an error.
TEST_P(InterruptWhileStalled, ReturnsAtOnceAndEndsTheBlockedRead) {
  auto asset = std::make_shared<MediaAsset>(Playlist(GetParam().paths), 0);
  asset->SetPreloadNextSegment(GetParam().preload);
  std::atomic<int> samples{0};
  std::atomic<bool> done{false};
  ErrorPtr end;
  std::thread reader([&] {
    end = asset->Load();
    while (!end) {
      MediaSamplePtr sample;
      end = asset->ReadPacket(sample);
      if (!end) ++samples;
    }
    done = true;
  });
  // Blocked: no progress for half a second.
  int seen = -1;
  for (int i = 0; i < 100 && !done && seen != samples; ++i) {
    seen = samples;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  ASSERT_FALSE(done) << (end ? end->description : "ended");
  EXPECT_LT(Seconds([&] { asset->Interrupt(); }), 0.2);
  const double joined = Seconds([&] { reader.join(); });
  EXPECT_LT(joined, kPromptSeconds);
  ASSERT_NE(end, nullptr);
  EXPECT_NE(end->code, AVERROR_EOF) << end->description;
  if (GetParam().preload) EXPECT_GT(samples, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptWhileStalled,
                         ::testing::Values(StallCase{"pending_preload", {"/a.mp4", "/b.mp4"}, true},
                                           StallCase{"foreground_open", {"/b.mp4", "/a.mp4"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteSegments, DestructionDuringAPendingOpenInterruptsAndWaitsForIt) {
  auto asset = std::make_shared<MediaAsset>(Playlist({"/a.mp4", "/b.mp4"}), 0);
  asset->SetPreloadNextSegment(true);
  ASSERT_EQ(asset->Load(), nullptr);
  ReadIntoPreload(*asset, durationMs_);
  EXPECT_LT(Seconds([&] { asset.reset(); }), kPromptSeconds);
}

// A seek to a later segment drops the pending open of the stalled one: it
// is interrupted at once and closed when its task has ended.
TEST_F(RemoteSegments, SeekPastAPendingOpenDropsIt) {
  auto asset = std::make_shared<MediaAsset>(Playlist({"/a.mp4", "/b.mp4", "/c.mp4"}), 0);
  asset->SetPreloadNextSegment(true);
  ASSERT_EQ(asset->Load(), nullptr);
  ReadIntoPreload(*asset, durationMs_);
  const AVRational tb = asset->GetTracks()[0]->timeBase;
  ErrorPtr sought;
  EXPECT_LT(Seconds([&] {
              sought = asset->Seek(0, MsToTimestamp(2 * durationMs_ + 100.0, tb), AVSEEK_FLAG_BACKWARD);
            }),
            kPromptSeconds);
  ASSERT_EQ(sought, nullptr) << sought->description;
  MediaSamplePtr sample;
  ASSERT_EQ(asset->ReadPacket(sample), nullptr);
  EXPECT_EQ(sample->GetMeta()->sampleTime.index, 2);
}

// Entering a preloaded segment takes the background open's demuxer: the
// server sees the requests of reading without preload, not a second open.
TEST_F(RemoteSegments, PreloadedSegmentIsTakenOver) {
  auto readAll = [this](bool preload, std::map<int, int>* perSegment) {
    server_->ResetCounts();
    auto asset = std::make_shared<MediaAsset>(Playlist({"/a.mp4", "/c.mp4"}), 0);
    asset->SetPreloadNextSegment(preload);
    EXPECT_EQ(asset->Load(), nullptr);
    for (;;) {
      MediaSamplePtr sample;
      if (ErrorPtr error = asset->ReadPacket(sample)) {
        EXPECT_EQ(error->code, AVERROR_EOF) << error->description;
        break;
      }
      ++(*perSegment)[sample->GetMeta()->sampleTime.index];
    }
    asset.reset();
    return server_->RequestCount();
  };
  std::map<int, int> preloaded, plain;
  const int withPreload = readAll(true, &preloaded);
  const int without = readAll(false, &plain);
  EXPECT_EQ(preloaded, plain);
  ASSERT_EQ(preloaded.size(), 2u);
  EXPECT_EQ(preloaded[0], preloaded[1]);
  EXPECT_EQ(withPreload, without);
}

// Loading segment i releases the connections of the remote segments other
// than i and i + 1; the one after it is kept for the reader to go on.
TEST_F(RemoteSegments, LoadingASegmentReleasesTheFarConnections) {
  server_->Route("/d.mp4", Behaviour::kRange);
  auto asset = std::make_shared<MediaAsset>(Playlist({"/a.mp4", "/c.mp4", "/d.mp4"}), 0);
  ASSERT_EQ(asset->Load(), nullptr);
  MediaSamplePtr sample;
  ASSERT_EQ(asset->ReadPacket(sample), nullptr);
  const AVRational tb = asset->GetTracks()[0]->timeBase;
  const std::string released = " dispose connection, uri: ";
  {
    llog::testing::LogCapture log;
    ASSERT_EQ(asset->Seek(0, MsToTimestamp(2 * durationMs_ + 100.0, tb), AVSEEK_FLAG_BACKWARD), nullptr);
    ASSERT_EQ(asset->ReadPacket(sample), nullptr);
    EXPECT_EQ(sample->GetMeta()->sampleTime.index, 2);
    EXPECT_TRUE(log.Contains(released + server_->Url("/a.mp4")));
  }
  llog::testing::LogCapture log;
  ASSERT_EQ(asset->Seek(0, MsToTimestamp(durationMs_ + 100.0, tb), AVSEEK_FLAG_BACKWARD), nullptr);
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(asset->ReadPacket(sample), nullptr);
    EXPECT_EQ(sample->GetMeta()->sampleTime.index, 1);
  }
  EXPECT_FALSE(log.Contains(released + server_->Url("/d.mp4")));
  EXPECT_FALSE(log.Contains(released + server_->Url("/c.mp4")));
}

// The asset's own byte-source parameters follow the segments it opens: a
// local segment switches buffering off for the ones after it, and a remote
// one switches dispose on.
TEST_F(RemoteSegments, SegmentsAdjustTheAssetsSourceParameters) {
  const std::string local = pt::CameraRecording(2);
  const double localMs = pt::DurationMs(local);
  struct Case {
    const char* name;
    bool localFirst;
    const char* remoteParams;
  };
  const Case cases[] = {
      {"remote_first", false, " enable buffering, buffer size: 1048576, back read size: 0 enable dispose }"},
      {"local_first", true, " enable dispose }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<EmSegment> segments{EmSegment(server_->Url("/a.mp4"), durationMs_, true)};
    segments.insert(c.localFirst ? segments.begin() : segments.end(), EmSegment(local, localMs, true));
    auto asset = std::make_shared<MediaAsset>(pt::InlinePlaylist(segments), 0);
    asset->EnableBuffering(1 << 20, 0);
    llog::testing::LogCapture log;
    ASSERT_EQ(asset->Load(), nullptr);
    ErrorPtr end;
    while (!end) {
      MediaSamplePtr sample;
      end = asset->ReadPacket(sample);
    }
    EXPECT_EQ(end->code, AVERROR_EOF) << end->description;
    EXPECT_TRUE(log.Contains("use custom source. param: { uri: " + server_->Url("/a.mp4") + c.remoteParams))
        << log.Text();
  }
}

TEST(PlaylistLists, FirstBuildFromTwoThreadsMakesOneList) {
  const auto cuts = pt::CutSegments(pt::CameraRecording(4), 1);
  std::vector<EmSegment> segments;
  for (const pt::SegmentFile& cut : cuts) segments.emplace_back(cut.path, cut.durationMs, true);
  EmuAsset asset(pt::InlinePlaylist(segments), 0);
  ASSERT_EQ(asset.Load(), nullptr);
  std::shared_ptr<PtsList> first, second;
  std::thread other([&] { second = asset.GetFullVideoKeyframePtsList(); });
  first = asset.GetFullVideoKeyframePtsList();
  other.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->size(), cuts.size());
}

}  // namespace
}  // namespace cvn
