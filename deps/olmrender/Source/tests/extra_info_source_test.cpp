/*
 * Checks which source CreateExtraInfoSource picks for an address, then reads through that source
 * from a scripted local HTTP server. The first test compares dynamic types, the second calls
 * ExtraInfoCachedSource directly, and the third goes through ExtraInfoAsset, which must find a
 * trailer at the end of a remote file. Server routes are set before the source that uses them is
 * built, and the cache folder is created first as well.
 */
#include "Source/extra_info_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <typeinfo>

#include "Source/extra_info_asset.h"
#include "Source/extra_info_cached_source.h"
#include "extra_info/file_source.h"
#include "extra_info/http_source.h"
#include "scripted_http_server.h"
#include "trailer_fixture.h"

namespace olmrender {
namespace {

using salvora::test::ScriptedHttpServer;

TEST(ExtraInfoSourceTest, ChoosesBySchemeAndCache) {
  struct Case {
    const char* url;
    const char* cacheDir;
    const std::type_info& type;
  };
  // The cache folder matters for http and https alone: without one they get the plain HTTP source,
  // with one the cached source. Other addresses, ftp included, fall to the file source even when a
  // cache folder is given.
  const Case cases[] = {
      {"/tmp/a.mp4", "", typeid(extra_info::FileSource)},
      {"file:///tmp/a.mp4", "/tmp", typeid(extra_info::FileSource)},
      {"ftp://host/a.mp4", "/tmp", typeid(extra_info::FileSource)},
      {"http://host/a.mp4", "", typeid(extra_info::HttpSource)},
      {"https://host/a.mp4", "/tmp/cache", typeid(ExtraInfoCachedSource)},
  };
  for (const Case& c : cases) {
    const auto source = CreateExtraInfoSource(Url(c.url), c.cacheDir, kNoNetworkId);
    // typeid needs a reference to the object here; applied to the pointer it would give the
    // pointer's type for every case.
    const extra_info::IOSource& ref = *source;
    EXPECT_EQ(typeid(ref), c.type) << c.url;
  }
}

TEST(ExtraInfoSourceTest, CachedSourceReadsWholeRangesOnly) {
  std::string body(50000, '\0');
  // Since 7 is odd, the pattern repeats after 256 bytes, so a read that is off by fewer bytes than
  // that cannot match.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  ScriptedHttpServer server(body);
  server.Route("/clip.mp4", ScriptedHttpServer::Behaviour::kRange);
  server.Route("/short.mp4", ScriptedHttpServer::Behaviour::kShortBody);
  server.Route("/gone.mp4", ScriptedHttpServer::Behaviour::kNotFound);
  const std::string cache = testing::TestPath("cache");
  std::filesystem::create_directories(cache);

  ExtraInfoCachedSource source(server.Url("/clip.mp4"), cache, kNoNetworkId);
  uint64_t size = 0;
  ASSERT_EQ(source.GetSize(&size), 0);
  EXPECT_EQ(size, body.size());
  std::string part(1000, '\0');
  ASSERT_EQ(source.Read(part.data(), 1000, 12345), 0);
  EXPECT_EQ(part, body.substr(12345, 1000));
  // Ten bytes remain for a request of 1000, and the read fails instead of returning a count of 10.
  EXPECT_EQ(source.Read(part.data(), 1000, body.size() - 10), -1);  // past the end: short
  EXPECT_EQ(source.Write("x", 1, 0), -1);
  EXPECT_EQ(source.Truncate(0), -1);

  ExtraInfoCachedSource gone(server.Url("/gone.mp4"), cache, kNoNetworkId);
  uint64_t untouched = 77;
  EXPECT_LT(gone.GetSize(&untouched), 0);
  // A failed GetSize leaves the caller's variable alone.
  EXPECT_EQ(untouched, 77u);
}

TEST(ExtraInfoSourceTest, RemoteTrailerThroughTheCache) {
  const std::string path = testing::TestPath("remote.mp4");
  { std::ofstream(path, std::ios::binary) << std::string(3000, 'm'); }
  // The stream above is a temporary in its own block, so the 3000 bytes are on disk before the
  // trailer goes behind them.
  ASSERT_TRUE(testing::AppendTrailer(path, testing::CameraTrailer()));
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ScriptedHttpServer server(bytes);
  server.Route("/remote.mp4", ScriptedHttpServer::Behaviour::kRange);
  const std::string cache = testing::TestPath("cache");
  std::filesystem::create_directories(cache);
  ExtraInfoAsset asset(server.Url("/remote.mp4"), cache, 7);
  ASSERT_TRUE(asset.Parse(MetadataOption::ExtraInfo));
  EXPECT_EQ(asset.GetLensType(), 41);
  EXPECT_EQ(asset.GetCameraName(), kCameraNameSoloX2);
}

}  // namespace
}  // namespace olmrender
