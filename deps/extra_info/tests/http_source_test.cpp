/*
 * Runs HttpSource against a local scripted server whose routes answer well, wrongly or not at all.
 * The fixture serves 2000 media bytes followed by a 708-byte trailer block, and the path in the
 * URL picks the behaviour a test meets. Sizes, reads and refusals are checked on the source itself
 * first; the last test puts an IOTool on top and reads the trailer through it.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

#include "extra_info/http_source.h"
#include "extra_info/io_tool.h"
#include "scripted_http_server.h"
#include "trailer_test_util.h"

namespace extra_info::test {
namespace {

using salvora::test::ScriptedHttpServer;
using Behaviour = ScriptedHttpServer::Behaviour;

// Short limits let both calls on the stalled route time out inside the ten seconds that test
// allows.
const HttpTimeouts kQuick{1, 2, 1};

class HttpSourceTest : public ::testing::Test {
 protected:
  HttpSourceTest()
      : block_(V3Block({{1, 1, Pattern(64, 1)}, {3, 1, Pattern(560, 2)}})),
        file_(Concat({Pattern(2000, 9), block_})),
        server_(std::string(file_.begin(), file_.end())) {
    server_.Route("/file", Behaviour::kRange);
    server_.Route("/ignore", Behaviour::kIgnoreRange);
    server_.Route("/short", Behaviour::kShortBody);
    server_.Route("/long", Behaviour::kLongBody);
    server_.Route("/stall", Behaviour::kStall);
    server_.Route("/nolength", Behaviour::kNoLength);
    server_.Route("/to-file", Behaviour::kRedirect, server_.Url("/file"));
    server_.Route("/to-ftp", Behaviour::kRedirect, "ftp://127.0.0.1/file");
  }
  HttpSource Source(const std::string& path) { return HttpSource(server_.Url(path), 7, kQuick); }

  // Declaration order matters: file_ is built from block_ and server_ from file_, and members are
  // initialised in this order whatever the initialiser list says.
  Bytes block_;
  Bytes file_;
  ScriptedHttpServer server_;
};

TEST_F(HttpSourceTest, SizeRequest) {
  struct Case {
    const char* path;
    int expected;
  };
  const Case cases[] = {
      {"/file", 0},
      {"/missing", 404},
      {"/nolength", HttpSource::kUnknownSize},
      {"/to-file", 302},
      {"/to-ftp", 302},
  };
  for (const Case& c : cases) {
    // Preset to a value no route yields, so a failed call can be shown to leave the caller's size
    // untouched.
    uint64_t size = 12345;
    EXPECT_EQ(Source(c.path).GetSize(&size), c.expected) << c.path;
    EXPECT_EQ(size, c.expected == 0 ? file_.size() : 12345u) << c.path;
  }
}

TEST_F(HttpSourceTest, RangeReadAsksForTheInclusiveRange) {
  HttpSource source = Source("/file");
  Bytes buffer(72);
  ASSERT_EQ(source.Read(buffer.data(), 72, 1000), 0);
  EXPECT_EQ(buffer, Bytes(file_.begin() + 1000, file_.begin() + 1072));
  ASSERT_FALSE(server_.Ranges().empty());
  // A range header names its last byte inclusively: 1000 + 72 - 1 = 1071.
  EXPECT_EQ(server_.Ranges().back(), "bytes=1000-1071");
}

TEST_F(HttpSourceTest, AnswersThatAreNotTheAskedBytesAreRefused) {
  struct Case {
    const char* path;
    int32_t length;
    uint64_t offset;
    int expected;
  };
  const int32_t whole = static_cast<int32_t>(file_.size());
  // For 10 bytes asked, /short and /long send 9 and 11 with a matching Content-Length, so the
  // transfer itself completes and the refusal has to come from comparing byte counts. Redirects
  // are reported as 302 and not followed, even when the target would have served the range.
  const Case cases[] = {
      {"/file", 10, 0, 0},
      {"/to-file", 10, 5, 302},
      {"/ignore", 10, 1000, HttpSource::kUnexpectedBody},
      {"/ignore", 10, 0, HttpSource::kUnexpectedBody},
      {"/ignore", whole, 0, 0},  // the exact byte count from the start is the range
      {"/short", 10, 5, HttpSource::kUnexpectedBody},
      {"/long", 10, 5, HttpSource::kUnexpectedBody},
      {"/missing", 10, 5, 404},
      {"/to-ftp", 10, 5, 302},
  };
  for (const Case& c : cases) {
    Bytes buffer(static_cast<size_t>(c.length));
    EXPECT_EQ(Source(c.path).Read(buffer.data(), c.length, c.offset), c.expected) << c.path;
    if (c.expected == 0) {
      EXPECT_EQ(buffer, Bytes(file_.begin() + c.offset, file_.begin() + c.offset + c.length))
          << c.path;
    }
  }
  // The 404 body is the 7 bytes of "missing", which would fit in this buffer, so only an unchanged
  // fill proves that nothing was copied.
  Bytes untouched(10, 0xEE);
  Source("/missing").Read(untouched.data(), 10, 5);
  EXPECT_EQ(untouched, Bytes(10, 0xEE)) << "an error page is not copied";
}

TEST_F(HttpSourceTest, StalledServerTimesOut) {
  HttpSource source = Source("/stall");
  const auto start = std::chrono::steady_clock::now();
  uint64_t size = 0;
  EXPECT_EQ(source.GetSize(&size), CURLE_OPERATION_TIMEDOUT);
  Bytes buffer(10);
  EXPECT_EQ(source.Read(buffer.data(), 10, 0), CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(HttpSourceTest, OnlyHttpAndHttpsAreSpoken) {
  HttpSource local("file:///etc/hostname", 7, kQuick);
  uint64_t size = 0;
  EXPECT_EQ(local.GetSize(&size), CURLE_UNSUPPORTED_PROTOCOL);
  uint8_t byte;
  EXPECT_EQ(local.Read(&byte, 1, 0), CURLE_UNSUPPORTED_PROTOCOL);
}

TEST_F(HttpSourceTest, IsReadOnly) {
  HttpSource source = Source("/file");
  const uint8_t byte = 1;
  EXPECT_EQ(source.Write(&byte, 1, -1), -1);
  EXPECT_EQ(source.Truncate(0), -1);
  EXPECT_EQ(source.NetworkId(), 7);
}

TEST_F(HttpSourceTest, TrailerReadsOverHttp) {
  HttpSource source = Source("/file");
  IOTool tool(&source);
  ASSERT_EQ(tool.Open(), 0);
  EXPECT_EQ(tool.Offset(), 2000);
  Bytes gyro(560);
  ASSERT_EQ(tool.ReadFrame(3, gyro.data(), 560, 0), 0);
  EXPECT_EQ(gyro, Pattern(560, 2));
  std::vector<uint8_t> whole;
  ASSERT_EQ(tool.ReadExtraInfo(&whole), 0);
  EXPECT_EQ(whole, block_);
}

}  // namespace
}  // namespace extra_info::test
