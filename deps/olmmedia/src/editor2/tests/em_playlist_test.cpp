// Segment playlists, their EmuJson form and asset uris.
#include <gtest/gtest.h>

#include "editor2/EmPlaylist.h"
#include "editor2/UriConfig.h"
#include "scripted_http_server.h"
#include "test_media.h"

namespace cvn {
namespace {

namespace mt = cvn::mp4repair::testing;
using salvora::test::ScriptedHttpServer;

// The segments lie end to end on the clip: the first covers 0 to 1000 ms, the second 1000 to 3000
// ms.
EmPlaylist TwoSegments() {
  return EmPlaylist({EmSegment("/v/a.mp4", 1000.0, true), EmSegment("/v/b.mp4", 2000.0, true)});
}

TEST(EmPlaylist, ClipTimeToSegmentTime) {
  const EmPlaylist playlist = TwoSegments();
  // A joint belongs to the following segment, and a time just short of it is counted there too,
  // which gives the tiny negative -0.000005. The same small tolerance applies past the end.
  // Further out the mapping returns false but still fills in the nearest position: 3001 gives the
  // end of segment 1 and -1 gives the start of segment 0.
  const struct {
    double clipMs;
    bool ok;
    int index;
    double timeMs;
  } cases[] = {
      {999.99, true, 0, 999.99},       {1000.0, true, 1, 0.0},     {999.999995, true, 1, -0.000005},
      {3000.0, true, 1, 2000.0},       {3000.000005, true, 1, 2000.000005},
      {3001.0, false, 1, 2000.0},      {-1.0, false, 0, 0.0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.clipMs);
    MediaSampleTime time;
    EXPECT_EQ(playlist.MapClipSrcTimeToSegmentSrcTime(row.clipMs, &time), row.ok);
    EXPECT_EQ(time.index, row.index);
    EXPECT_NEAR(time.timeMs, row.timeMs, 1e-9);
    EXPECT_EQ(time.timelineMs, -1.0);
  }
  double clip = 0;
  // The start of the segment is added: 1000 + 500 = 1500.
  EXPECT_TRUE(playlist.MapSegmentSrcTimeToClipSrcTime(MediaSampleTime(1, 500.0), &clip));
  EXPECT_DOUBLE_EQ(clip, 1500.0);
  // Just 0.1 ms beyond the segment's length is refused, and the result is clamped to the clip's
  // end at 3000.
  EXPECT_FALSE(playlist.MapSegmentSrcTimeToClipSrcTime(MediaSampleTime(1, 2000.1), &clip));
  EXPECT_DOUBLE_EQ(clip, 3000.0);
  EXPECT_FALSE(playlist.MapSegmentSrcTimeToClipSrcTime(MediaSampleTime(0, -1.0), &clip));
  EXPECT_DOUBLE_EQ(clip, 0.0);
}

TEST(EmPlaylist, TimestampForms) {
  const EmPlaylist playlist = TwoSegments();
  IdxTimestamp position;
  // 135000 ticks of 1/90000 s are 1500 ms, which is 500 ms into segment 1, or 45000 ticks in the
  // same time base.
  EXPECT_TRUE(playlist.MapClipSrcTsToSegmentSrcTs(1500 * 90, {1, 90000}, &position));
  EXPECT_EQ(position.index, 1);
  EXPECT_EQ(position.ts, 500 * 90);
  int64_t clip = 0;
  EXPECT_TRUE(playlist.MapSegmentSrcTsToClipSrcTs(IdxTimestamp(1, 250), {1, 1000}, &clip));
  EXPECT_EQ(clip, 1250);
}

TEST(EmPlaylist, ValidityAndNames) {
  // The second segment is passed as valid but has no url, which makes it invalid. Its 1000 ms
  // still count towards the total of 4000.
  EmPlaylist playlist({EmSegment("/v/a.mp4", 1000.0, true), EmSegment("", 1000.0, true),
                       EmSegment("/w/a.mp4", 1000.0, true), EmSegment("/w/a.mp4", 1000.0, true)});
  EXPECT_EQ(playlist.GetLastInvalidSegmentIndex(), 1);
  EXPECT_EQ(playlist.GetFirstValidSegmentIndex(), 0);
  EXPECT_DOUBLE_EQ(playlist.totalSrcDurationMs_, 4000.0);
  EXPECT_FALSE(playlist.sameFile_);  // the empty url has another name
  EXPECT_TRUE(playlist.IsAllLocal());

  EmPlaylist marked = TwoSegments();
  // The range ends exactly where the second segment starts, and that segment still counts as
  // touched.
  marked.MarkValidRange(0, 1000);
  EXPECT_TRUE(marked.segments_[0].isValid && marked.segments_[1].isValid);
  // The second segment covers 1000 to 3000 and overlaps this range. The first ends at 1000, before
  // it begins, and loses its mark.
  marked.MarkValidRange(1500, 2500);
  EXPECT_FALSE(marked.segments_[0].isValid);
  EXPECT_TRUE(marked.segments_[1].isValid);
  marked.MarkValidRange(2000, 100);  // reversed: unchanged
  EXPECT_FALSE(marked.segments_[0].isValid);
  EXPECT_NE(marked.ToString().find("{ index: 1, total: 2000.000000, valid: 1, url: /v/b.mp4},\n"),
            std::string::npos);
}

TEST(EmuJson, UrlKinds) {
  // Kind 0 is no playlist, 1 a document to be loaded and 2 an inline one. The inline prefix must
  // match in case and be followed by content, while the json ending is accepted in any case. So
  // emujson:x.json is kind 1 because of its ending alone.
  const struct {
    const char* url;
    int kind;
  } cases[] = {{"EmuJson:", 0},          {"EmuJson:{}", 2},          {"/a/B.JSON", 1},
               {"http://h/p/list.json", 1}, {"emujson:{}", 0},          {"emujson:x.json", 1},
               {"/a/b.mp4", 0}};
  for (const auto& row : cases) EXPECT_EQ(GetEmuJsonUrlType(row.url), row.kind) << row.url;
  // An inline document has no name of its own, so the label is built from the two numbers. A file
  // keeps its path and the numbers are not used.
  EXPECT_EQ(GetEmuJsonClipLabel("EmuJson:{}", 1, 2), "EmuJsonString-clip[1-2]");
  EXPECT_EQ(GetEmuJsonClipLabel("/a.json", 1, 2), "/a.json");
}

TEST(EmuJson, DocumentsRefused) {
  // The checks come in steps. A text that is not an object or has no EmuVersion is invalid json,
  // whatever else it holds. The version's value may be a string, as the third row gets as far as
  // the segment check. A missing duration reads as -1 and is refused like 0. A playlist without a
  // single usable segment fails last.
  const struct {
    const char* text;
    int32_t code;
    const char* description;
  } cases[] = {
      {R"({"playlist":[{"url":"a","totalSrcDurationMs":1}]})", -57012302, "invalid json"},
      {R"([1])", -57012302, "invalid json"},
      {R"({"EmuVersion":"x","playlist":[{"url":"a"}]})", -57012302, "invalid segment info, total -1.000000"},
      {R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":0}]})", -57012302,
       "invalid segment info, total 0.000000"},
      {R"({"EmuVersion":1,"playlist":[]})", -57012302, "no segment info found"},
      {R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":5,"isValid":false}]})",
       -57012302, " playlist has no file exist, "},
      {R"({"EmuVersion":1,"playlist":[{"totalSrcDurationMs":5}]})", -57012302,
       " playlist has no file exist, "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EmuJsonDeserializer reader;
    ErrorPtr error = reader.DeserializeContent(row.text);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, row.code);
    EXPECT_STREQ(error->domain, "com.corvana.dyr.EmPlaylist");
    EXPECT_EQ(error->description, row.description);
    // A refused document leaves no playlist behind, not even the segments that were readable.
    EXPECT_EQ(reader.GetPlaylist(), nullptr);
  }
  EmuJsonDeserializer reader;
  // The number 1 is not taken for true. The message carries the parser's own text after a fixed
  // prefix, so only the prefix and the key phrase are compared.
  ErrorPtr error = reader.DeserializeContent(
      R"({"EmuVersion":1,"playlist":[{"url":"a","totalSrcDurationMs":5,"isValid":1}]})");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->description.rfind("json parse failed ", 0), 0u) << error->description;
  EXPECT_NE(error->description.find("type must be boolean"), std::string::npos);
  error = reader.Deserialize("/a/b.mp4");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->description, "EmuJson protocol type check failed!");
  // The ending passes the type check, so this fails only on loading. Loading problems have the
  // code ending in 301, refused content the one ending in 302.
  error = reader.Deserialize(mt::TestDir() + "/missing.json");
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012301);
}

TEST(EmuJson, WrittenAndReadBack) {
  const std::vector<EmSegment> segments = {EmSegment("/v/a.mp4", 1000.5, true),
                                           EmSegment("", 2000.0, true),
                                           EmSegment("/v/c.mp4", 3000.0, false)};
  EmuJsonSerializer writer;
  const std::string inline_ = writer.SerializeToMemory(segments, false);
  // Keys are written in alphabetical order and durations keep a decimal point. The segment without
  // a url goes in as valid and is written as isValid false.
  EXPECT_EQ(inline_,
            "EmuJson:{\"EmuVersion\":1,\"playlist\":[{\"isValid\":true,\"totalSrcDurationMs\":1000.5,"
            "\"url\":\"/v/a.mp4\"},{\"isValid\":false,\"totalSrcDurationMs\":2000.0,\"url\":\"\"},"
            "{\"isValid\":false,\"totalSrcDurationMs\":3000.0,\"url\":\"/v/c.mp4\"}]}");
  EmuJsonDeserializer reader;
  ASSERT_EQ(reader.Deserialize(inline_), nullptr);
  ASSERT_EQ(reader.GetPlaylist()->segments_.size(), 3u);
  // Only url and duration are compared, because the validity of the second segment changes on
  // writing.
  for (size_t i = 0; i < segments.size(); ++i) {
    EXPECT_EQ(reader.GetPlaylist()->segments_[i].url, segments[i].url);
    EXPECT_DOUBLE_EQ(reader.GetPlaylist()->segments_[i].totalSrcDurationMs,
                     segments[i].totalSrcDurationMs);
  }

  const std::string dir = mt::TestDir() + "/emujson";
  mt::Run("mkdir -p " + dir);
  const std::string file = dir + "/list.json";
  ASSERT_EQ(writer.SerializeToFile(std::make_shared<EmPlaylist>(segments), file), 0);
  ASSERT_EQ(reader.Deserialize(file), nullptr);
  EXPECT_EQ(reader.GetPlaylist()->segments_[2].url, "/v/c.mp4");
  // An empty list is refused for a file with a code of its own. In memory it yields just the
  // prefix, which GetEmuJsonUrlType does not take for a playlist.
  EXPECT_EQ(writer.SerializeToFile(std::vector<EmSegment>{}, file), -57012303);
  EXPECT_EQ(writer.SerializeToMemory(std::vector<EmSegment>{}, true), "EmuJson:");
  EXPECT_EQ(writer.SerializeToFile(segments, dir + "/no/such/dir/list.json"), -57012301);

  // Relative urls join the document's folder; inline they stay as written.
  const std::string relative =
      R"({"EmuVersion":1,"testRelativePath":1,"playlist":[{"url":"a.mp4","totalSrcDurationMs":5}]})";
  mt::WriteBytes(dir + "/rel.json", std::vector<uint8_t>(relative.begin(), relative.end()));
  ASSERT_EQ(reader.Deserialize(dir + "/rel.json"), nullptr);
  EXPECT_EQ(reader.GetPlaylist()->segments_[0].url, dir + "/a.mp4");
  ASSERT_EQ(reader.Deserialize("EmuJson:" + relative), nullptr);
  EXPECT_EQ(reader.GetPlaylist()->segments_[0].url, "a.mp4");
}

// The two raw strings join into one document. Both urls are remote, which is why IsAllLocal is
// false for it.
const char kRemoteDocument[] =
    R"({"EmuVersion":1,"playlist":[{"url":"http://cam/a.mp4","totalSrcDurationMs":5},)"
    R"({"url":"http://cam/b.mp4","totalSrcDurationMs":7}]})";

TEST(EmuJson, RemoteDocuments) {
  ScriptedHttpServer server(kRemoteDocument);
  server.Route("/list.json", ScriptedHttpServer::Behaviour::kRange);
  server.Route("/gone.json", ScriptedHttpServer::Behaviour::kNotFound);
  EmuJsonDeserializer reader;
  ASSERT_EQ(reader.Deserialize(server.Url("/list.json")), nullptr);
  EXPECT_EQ(reader.GetPlaylist()->segments_.size(), 2u);
  EXPECT_FALSE(reader.GetPlaylist()->IsAllLocal());
  // An answer of not found counts as a loading failure, not as bad content.
  ErrorPtr error = reader.Deserialize(server.Url("/gone.json"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012301);

  // A remote document may not point at this machine's files.
  server.SetBody(R"({"EmuVersion":1,"playlist":[{"url":"/etc/passwd","totalSrcDurationMs":5}]})");
  // The document loads and parses. It is the local path inside it that is refused, hence the
  // content code.
  error = reader.Deserialize(server.Url("/list.json"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012302);

  // Larger than 16 MiB: refused without reading it all.
  server.SetBody(std::string(17u << 20, ' '));
  // The body is 17825792 bytes against a limit of 16777216. The loading code, and not the one for
  // invalid json, shows that the size is refused before the blanks are parsed.
  error = reader.Deserialize(server.Url("/list.json"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012301);
}

TEST(EmuJson, SelfSignedServerRefused) {
  ScriptedHttpServer server(kRemoteDocument, ScriptedHttpServer::Options{true});
  server.Route("/list.json", ScriptedHttpServer::Behaviour::kRange);
  EmuJsonDeserializer reader;
  // The body and route are those that load in the test above, so the refusal comes from the
  // connection. It has the same code as other loading failures.
  ErrorPtr error = reader.Deserialize(server.Url("/list.json"));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, -57012301);
}

TEST(AUri, NetworkFlagAndKey) {
  // For network urls the key has a lower-case scheme and no query, so links that differ only in
  // their signature share a key, while the port stays. In a local path the question mark is part
  // of the name. One remote segment makes a whole playlist count as network, and its key holds the
  // segment count and the first url. A list that cannot be read falls back to its own path.
  const struct {
    const char* url;
    bool network;
    const char* key;
  } cases[] = {
      {"HTTPS://h/v.mp4?sig=1", true, "https://h/v.mp4"},
      {"https://h:8443/v.mp4?sig=2", true, "https://h:8443/v.mp4"},
      {"C:\\v\\a.mp4", false, "C:\\v\\a.mp4"},
      {"/v/a?b.mp4", false, "/v/a?b.mp4"},
      {"EmuJson:{\"EmuVersion\":1,\"playlist\":[{\"url\":\"http://c/a.mp4\",\"totalSrcDurationMs\":5},"
       "{\"url\":\"/b.mp4\",\"totalSrcDurationMs\":5}]}",
       true, "EmuJson[size:2;first:http://c/a.mp4]"},
      {"/no/such/list.json", false, "/no/such/list.json"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.url);
    AUri uri(row.url);
    EXPECT_EQ(uri.IsNetwork(), row.network);
    EXPECT_EQ(uri.GetUniqueKey(), row.key);
    EXPECT_EQ(uri.GetUserData(), 0u);
  }
  AUri a("/v/a.mp4");
  EXPECT_TRUE(a.Equals(std::make_shared<AUri>("/v/a.mp4")));
  // A null pointer is a legal argument and equals nothing.
  EXPECT_FALSE(a.Equals(std::shared_ptr<AUri>()));
  EXPECT_FALSE(a.Equals(std::make_shared<AUri>("")));
  a.SetUserData(7);
  EXPECT_EQ(a.GetUserData(), 7u);
}

TEST(SameSourceChecker, Answers) {
  // The two lists differ in folder and duration but share the file name, and the checker takes
  // them for the same source.
  const std::string one = "EmuJson:{\"EmuVersion\":1,\"playlist\":[{\"url\":\"/x/a.mp4\",\"totalSrcDurationMs\":5}]}";
  const std::string two = "EmuJson:{\"EmuVersion\":1,\"playlist\":[{\"url\":\"/y/a.mp4\",\"totalSrcDurationMs\":9}]}";
  SameSourceChecker plain;
  EXPECT_TRUE(plain.Add("/v/a.mp4"));
  EXPECT_TRUE(plain.Add("/v/a.mp4"));
  EXPECT_FALSE(plain.Add("/v/b.mp4"));
  // Once a different source was added the answer stays false, even for the url that started the
  // series.
  EXPECT_FALSE(plain.Add("/v/a.mp4"));
  SameSourceChecker lists;
  EXPECT_TRUE(lists.Add(one));
  EXPECT_TRUE(lists.Add(two));
  SameSourceChecker mixed;
  EXPECT_TRUE(mixed.Add("/v/a.mp4"));
  // A plain file and a playlist do not match, although the file name inside is the same.
  EXPECT_FALSE(mixed.Add(one));
}

}  // namespace
}  // namespace cvn
