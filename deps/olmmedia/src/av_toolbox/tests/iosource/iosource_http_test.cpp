// The byte-source chain against the scripted HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "av_toolbox/buffered_io_source.h"
#include "av_toolbox/io_source.h"
#include "av_toolbox/iosource/CachedSource.h"
#include "av_toolbox/iosource/CommonDef.h"
#include "av_toolbox/iosource/FileCacherMananger.h"
#include "av_toolbox/iosource/FormatCacheManager.h"
#include "av_toolbox/iosource/RebuildSourceWrapper.h"
#include "camera_clip.h"
#include "fake_source.h"
#include "ffmpeg_open.h"
#include "format_file_bytes.h"
#include "scripted_http_server.h"
#include "test_dir.h"
#include "test_proxy.h"

namespace cvn {
namespace {

namespace fs = std::filesystem;
using salvora::test::ScriptedHttpServer;
using Behaviour = ScriptedHttpServer::Behaviour;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

std::string Body(size_t size, uint32_t seed = 1) {
  const auto bytes = iosource_test::PatternBytes(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReadAll(IOSource& source, int32_t chunk = 65536) {
  std::string out;
  std::string buf(chunk, '\0');
  while (true) {
    const int32_t n = source.Read(reinterpret_cast<uint8_t*>(buf.data()), chunk);
    if (n < 0) break;
    out.append(buf.data(), n);
  }
  return out;
}

// A read blocked in a stalled transfer ends promptly after Interrupt.
template <typename Source>
void ExpectInterruptEndsTheStall(Source& source, ScriptedHttpServer& server) {
  std::string buf(100000, '\0');
  auto read = std::async(std::launch::async, [&] {
    int32_t n = 0;
    while ((n = source.Read(reinterpret_cast<uint8_t*>(buf.data()), 100000)) > 0) {
    }
    return n;
  });
  ASSERT_TRUE(iosource_test::WaitFor([&] { return server.BytesSent() >= 4096; }));
  std::this_thread::sleep_for(milliseconds(100));
  const auto start = Clock::now();
  source.Interrupt();
  ASSERT_EQ(read.wait_for(milliseconds(2000)), std::future_status::ready);
  EXPECT_LT(read.get(), 0);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST(IOSourceHttpTest, InterruptEndsAStalledTransfer) {
  ScriptedHttpServer server(Body(1 << 20));
  server.Route("/v.mp4", Behaviour::kStallBody);
  server.SetStallAfter(4096);
  AVIOSource plain(server.Url("/v.mp4?sig=secret"), false, AVIO_FLAG_READ, -2147483648LL, false);
  ExpectInterruptEndsTheStall(plain, server);
  EXPECT_EQ(plain.GetError(), AVERROR_EXIT);

  server.ResetCounts();
  IOSourceParam param(server.Url("/v.mp4"));
  param.EnableBuffering(1 << 20, 65536);
  auto buffered = CreateIOSource(param);
  ExpectInterruptEndsTheStall(*buffered, server);
  server.ReleaseStalls();
}

TEST(IOSourceHttpTest, DisposeWaitingOnAStalledReadIsFreedByInterrupt) {
  ScriptedHttpServer server(Body(1 << 20));
  server.Route("/v.mp4", Behaviour::kStallBody);
  server.SetStallAfter(4096);
  IOSourceParam param(server.Url("/v.mp4"));
  param.enableDispose = true;
  param.EnableBuffering(65536, 0);
  RebuildSourceWrapper source(param, nullptr);
  std::string buf(100000, '\0');
  auto read = std::async(std::launch::async, [&] {
    int32_t n = 0;
    while ((n = source.Read(reinterpret_cast<uint8_t*>(buf.data()), 100000)) > 0) {
    }
    return n;
  });
  ASSERT_TRUE(iosource_test::WaitFor([&] { return server.BytesSent() >= 4096; }));
  std::this_thread::sleep_for(milliseconds(100));
  // Dispose waits for the blocked read; the chain it is releasing is still
  // reachable by Interrupt.
  auto dispose = std::async(std::launch::async, [&] { source.Dispose(); });
  EXPECT_EQ(dispose.wait_for(milliseconds(200)), std::future_status::timeout);
  const auto start = Clock::now();
  source.Interrupt();
  ASSERT_EQ(read.wait_for(milliseconds(2000)), std::future_status::ready);
  ASSERT_EQ(dispose.wait_for(milliseconds(2000)), std::future_status::ready);
  EXPECT_EQ(read.get(), AVERROR_EXIT);
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_EQ(source.Size(), 0);
  uint8_t b = 0;
  EXPECT_EQ(source.Read(&b, 1), AVERROR_EXIT);
  server.ReleaseStalls();
}

// A server that offers ranges but no length: the plain source calls itself
// seekable, the disk-cached one keeps the size error and is not seekable.
TEST(IOSourceHttpTest, CachedSourceOfUnknownSizeIsNotSeekable) {
  ScriptedHttpServer server(Body(10000));
  server.Route("/v.mp4", Behaviour::kRangesNoLength);
  AVIOSource plain(server.Url("/v.mp4"), true, AVIO_FLAG_READ, -2147483648LL, false);
  ASSERT_TRUE(plain.IsSeekable());
  ASSERT_LT(plain.Size(), 0);

  IOSourceParam param(server.Url("/v.mp4"));
  param.EnableFileCache(iosource_test::FreshDir(), kDefaultFileCache);
  auto source = CreateIOSource(param);
  ASSERT_NE(dynamic_cast<CachedSource*>(source.get()), nullptr);
  const int64_t error = source->Size();
  ASSERT_LT(error, 0);
  EXPECT_FALSE(source->IsSeekable());
  EXPECT_EQ(source->GetError(), error);
  uint8_t b = 0;
  EXPECT_EQ(source->Read(&b, 1), error);
  EXPECT_EQ(source->Seek(0, SEEK_SET), error);
}

TEST(IOSourceHttpTest, SelfSignedServerIsRefused) {
  ScriptedHttpServer server(Body(10000), ScriptedHttpServer::Options{true});
  server.Route("/v.mp4", Behaviour::kRange);
  ASSERT_EQ(server.Url("/v.mp4").rfind("https://", 0), 0u);
  AVIOSource source(server.Url("/v.mp4"), true, AVIO_FLAG_READ, -2147483648LL, false);
  uint8_t b = 0;
  EXPECT_LT(source.Read(&b, 1), 0);
  EXPECT_LT(source.Size(), 0);
  // Without verification the same server serves: the refusal is the check's.
  AVIOContext* io = nullptr;
  ASSERT_EQ(avio_open2(&io, server.Url("/v.mp4").c_str(), AVIO_FLAG_READ, nullptr, nullptr), 0);
  EXPECT_EQ(avio_size(io), 10000);
  avio_closep(&io);
}

class IOSourceHttpClipTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // ctest runs the cases of this suite in processes of their own at once.
    dir_ = new std::string(SALVORA_TEST_TMP "/iosource/http_clip." + std::to_string(getpid()));
    fs::create_directories(*dir_);
    clip_ = new std::string(iosource_test::ReadFileBytes(iosource_test::MakeCameraClip(*dir_, 3)));
  }
  static void TearDownTestSuite() {
    fs::remove_all(*dir_);
    delete clip_;
    delete dir_;
  }

  // The clip served by ranges through a disk cache, read whole: a read the
  // cache answers in part goes on to the server.
  static IOSourceParam CachedParam(ScriptedHttpServer& server) {
    server.Route("/cam/VID.mp4", Behaviour::kRange);
    IOSourceParam param(server.Url("/cam/VID.mp4"));
    param.readPartial = false;
    param.EnableFileCache(iosource_test::FreshDir(), kDefaultFileCache);
    return param;
  }

  // Caches the clip's first 200000 bytes, then serves a longer file in its
  // place; answers the new file.
  static std::string CacheTheHeadThenChangeTheFile(ScriptedHttpServer& server, const IOSourceParam& param) {
    {
      auto source = CreateIOSource(param);
      std::string head(200000, '\0');
      EXPECT_EQ(source->Read(reinterpret_cast<uint8_t*>(head.data()), 200000), 200000);
    }
    std::string changed = Body(clip_->size() + 12345, 9);
    server.SetBody(changed);
    return changed;
  }

  // One open as the demuxer makes it with the format-parse cache.
  iosource_test::OpenOutcome OpenWithFormatCache(FormatCacheManager* manager, const std::string& url) {
    auto record = manager->GetOrCreate(url);
    auto proxy = std::make_shared<iosource_test::TestProxy>(record);
    IOSourceParam param(url);
    param.enableFormatCache = true;
    param.cacheLocation = CacheLocation(manager->Location().rootDir, kFormatParse);
    auto source = CreateIOSourceWithCache(param, proxy);
    const auto outcome = iosource_test::OpenThrough(source.get());
    proxy->enabled = false;
    if (outcome.result >= 0 && record->GetSourceError() == 0) {
      manager->AsyncUpdate(record);
    } else {
      manager->Remove(url, "");
    }
    return outcome;
  }

  static std::string* dir_;
  static std::string* clip_;
};

std::string* IOSourceHttpClipTest::dir_ = nullptr;
std::string* IOSourceHttpClipTest::clip_ = nullptr;

TEST_F(IOSourceHttpClipTest, FormatCacheServesTheSecondOpenFromMemoryAndThenFromTheFile) {
  ScriptedHttpServer server(*clip_);
  server.Route("/cam/VID.mp4", Behaviour::kRange);
  const std::string root = iosource_test::FreshDir();
  auto* manager = FormatCacheManager::ForRoot(root);
  const auto first = OpenWithFormatCache(manager, server.Url("/cam/VID.mp4?token=1"));
  ASSERT_GE(first.result, 0);
  EXPECT_EQ(first.streams, 2);
  EXPECT_GT(server.RequestCount(), 0);

  // Blocks are merged when the record is written; before that a read that
  // runs from one recorded block into the next takes the rest from the source.
  manager->WaitForIdle();
  server.ResetCounts();
  const auto second = OpenWithFormatCache(manager, server.Url("/cam/VID.mp4?token=2"));
  ASSERT_GE(second.result, 0);
  EXPECT_EQ(second.streams, 2);
  EXPECT_EQ(server.RequestCount(), 0);  // the record answers the size too

  manager->WaitForIdle();
  auto* other = FormatCacheManager::ForRoot(root + "/");
  server.ResetCounts();
  const auto third = OpenWithFormatCache(other, server.Url("/cam/VID.mp4"));
  ASSERT_GE(third.result, 0);
  EXPECT_EQ(third.durationUs, first.durationUs);
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(IOSourceHttpClipTest, FlippedOrOldFormatFileIsRemovedAndRecordedAgain) {
  ScriptedHttpServer server(*clip_);
  server.Route("/cam/VID.mp4", Behaviour::kRange);
  const std::string root = iosource_test::FreshDir();
  const std::string url = server.Url("/cam/VID.mp4");
  const std::string path = root + "/formatparse/formatparse_" + Md5HexString(url);
  for (int spoil = 0; spoil < 2; ++spoil) {
    auto* writer = FormatCacheManager::ForRoot(root + std::string(2 * spoil + 1, '/'));
    ASSERT_GE(OpenWithFormatCache(writer, url).result, 0);
    writer->WaitForIdle();
    std::string bytes = iosource_test::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 100u);
    if (spoil == 0) {
      bytes[bytes.size() / 2] ^= 0x10;
    } else {
      bytes[8] = 3;  // version 3, checksum made right
      std::vector<uint8_t> v(bytes.begin(), bytes.end());
      iosource_test::FormatFile::FixCrc(&v);
      bytes.assign(v.begin(), v.end());
    }
    std::ofstream(path, std::ios::binary) << bytes;
    auto* reader = FormatCacheManager::ForRoot(root + std::string(2 * spoil + 2, '/'));
    server.ResetCounts();
    ASSERT_GE(OpenWithFormatCache(reader, url).result, 0);
    EXPECT_GT(server.RequestCount(), 0);  // detected: fetched again
    reader->WaitForIdle();
    auto* check = FormatCacheManager::ForRoot(root + std::string(2 * spoil + 2, '/') + ".");
    EXPECT_NE(check->Get(url), nullptr);  // and written again
  }
}

TEST_F(IOSourceHttpClipTest, FullySlicedUrlOpensNoConnection) {
  ScriptedHttpServer server(*clip_);
  server.Route("/cam/VID.mp4", Behaviour::kRange);
  IOSourceParam param(server.Url("/cam/VID.mp4?sig=1"));
  param.EnableFileCache(iosource_test::FreshDir(), kDefaultFileCache);
  {
    auto source = CreateIOSource(param);
    ASSERT_NE(dynamic_cast<CachedSource*>(source.get()), nullptr);
    EXPECT_EQ(ReadAll(*source), *clip_);
  }
  server.ResetCounts();
  {
    auto source = CreateIOSource(param);
    EXPECT_EQ(source->Size(), static_cast<int64_t>(clip_->size()));
    EXPECT_EQ(ReadAll(*source), *clip_);
    ASSERT_EQ(source->Seek(0, SEEK_SET), 0);
    EXPECT_GE(iosource_test::OpenThrough(source.get(), 50).result, 0);
  }
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(IOSourceHttpClipTest, ChangedFileGivesOneMismatchThenOnlyNewBytes) {
  ScriptedHttpServer server(*clip_);
  const IOSourceParam param = CachedParam(server);
  const std::string changed = CacheTheHeadThenChangeTheFile(server, param);
  {
    auto source = CreateIOSource(param);
    ASSERT_EQ(source->Seek(300000, SEEK_SET), 300000);
    uint8_t b = 0;
    EXPECT_EQ(source->Read(&b, 1), kCacheSizeMismatchError);
    EXPECT_EQ(source->Size(), static_cast<int64_t>(changed.size()));
    ASSERT_EQ(source->Seek(0, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(*source), changed);
  }
  // Fresh chains per read, as the render assets build them: no stale cache.
  for (int i = 0; i < 3; ++i) {
    auto source = CreateIOSource(param);
    EXPECT_EQ(source->Size(), static_cast<int64_t>(changed.size()));
    std::string head(1000, '\0');
    ASSERT_EQ(source->Read(reinterpret_cast<uint8_t*>(head.data()), 1000), 1000);
    EXPECT_EQ(head, changed.substr(0, 1000));
  }
}

// The mismatch is found after the read took bytes from the stale cache: the
// failed read hands out nothing, so the next one starts where it started.
TEST_F(IOSourceHttpClipTest, MismatchAfterCachedBytesKeepsThePosition) {
  ScriptedHttpServer server(*clip_);
  const IOSourceParam param = CachedParam(server);
  const std::string changed = CacheTheHeadThenChangeTheFile(server, param);
  auto source = CreateIOSource(param);
  ASSERT_EQ(source->Seek(150000, SEEK_SET), 150000);
  std::string bytes(100000, '\0');
  EXPECT_EQ(source->Read(reinterpret_cast<uint8_t*>(bytes.data()), 100000), kCacheSizeMismatchError);
  ASSERT_EQ(source->Read(reinterpret_cast<uint8_t*>(bytes.data()), 100000), 100000);
  EXPECT_TRUE(bytes == changed.substr(150000, 100000)) << "the read after the mismatch did not start at 150000";
}

// A cache that lacks the first bytes: the first read finds the real source
// where it stands, at 0, and must still find out that the file changed, or
// the new file's head is cached beside the old file's bytes.
TEST_F(IOSourceHttpClipTest, ChangedFileIsFoundAlsoWhenTheFirstReadNeedsNoSeek) {
  ScriptedHttpServer server(*clip_);
  const IOSourceParam param = CachedParam(server);
  {
    auto source = CreateIOSource(param);
    ASSERT_EQ(source->Seek(300000, SEEK_SET), 300000);
    std::string middle(1000, '\0');
    ASSERT_EQ(source->Read(reinterpret_cast<uint8_t*>(middle.data()), 1000), 1000);
  }
  const std::string changed = Body(clip_->size() + 12345, 9);
  server.SetBody(changed);

  auto source = CreateIOSource(param);
  uint8_t b = 0;
  EXPECT_EQ(source->Read(&b, 1), kCacheSizeMismatchError);
  EXPECT_EQ(source->Size(), static_cast<int64_t>(changed.size()));
  EXPECT_TRUE(ReadAll(*source) == changed) << "bytes of the old file were served";
}

TEST_F(IOSourceHttpClipTest, ProcessUsingBothManagersDrainsAtExit) {
  // The child runs this test afresh, with a server and managers of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto server = std::make_unique<ScriptedHttpServer>(*clip_);
  server->Route("/cam/VID.mp4", Behaviour::kRange);
  const std::string root = iosource_test::FreshDir();
  const std::string url = server->Url("/cam/VID.mp4");
  EXPECT_EXIT(
      {
        server->SetLatency(milliseconds(5));
        OpenWithFormatCache(FormatCacheManager::ForRoot(root), url);
        IOSourceParam param(url);
        param.EnableFileCache(root, kBgmCache);
        auto source = CreateIOSource(param);
        ReadAll(*source);
        source.reset();
        server.reset();  // its threads end before the exit runs the drains
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  // The child's server had a port of its own: look for the files by kind.
  auto count = [](const std::string& dir, const std::string& pattern) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
      n += entry.path().filename().string().find(pattern) != std::string::npos;
    }
    return n;
  };
  EXPECT_EQ(count(root + "/formatparse", "formatparse_"), 1);
  EXPECT_EQ(count(root + "/bgmcache", ".json"), 1);
}

}  // namespace
}  // namespace cvn
