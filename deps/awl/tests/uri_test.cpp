/*
 * Pins two URL readers with different rules, and the text form of errors. Uri takes local paths as
 * well as URLs, lowers the scheme and is lenient about ports, whereas ParsedUrl accepts http and
 * https only, keeps the scheme as written and reports bad input through its valid flag. A change
 * made to one reader should not be carried over to the other without checking both tables.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "awl/error.h"
#include "awl/parsed_url.h"
#include "awl/uri.h"

namespace {

TEST(Uri, Parts) {
  struct Case {
    // The separator is a backslash only for a drive letter or a leading double backslash; one
    // further inside, as in the "x" row, does not count, and the "a:" row shows that a drive path
    // wins over a later "://".
    std::string text, scheme, host;
    // -1 means that no port was given, also when the colon has nothing after it. Otherwise the
    // leading digits count: "8080x" gives 8080 and "abc" gives 0.
    int port;
    // There is no fragment field, so "#a" stays in the path, and a "?" after it still starts the
    // query. A URL without a path leaves this empty, not "/".
    std::string path, query;
    char separator;
  } cases[] = {
      {"http://Host:8080/a/b.mp4?x=1", "http", "Host", 8080, "/a/b.mp4", "x=1", '/'},
      {"HTTPS://h/v", "https", "h", -1, "/v", "", '/'},
      {"C:\\v\\a.mp4", "", "", -1, "C:\\v\\a.mp4", "", '\\'},
      {"\\\\srv\\share\\a.mp4", "", "", -1, "\\\\srv\\share\\a.mp4", "", '\\'},
      {"videos/a.mp4", "", "", -1, "videos/a.mp4", "", '/'},
      {"/home/u/VID_1.mp4", "", "", -1, "/home/u/VID_1.mp4", "", '/'},
      {"http://host", "http", "host", -1, "", "", '/'},
      {"http://", "http", "", -1, "", "", '/'},
      {"a:\\b://c", "", "", -1, "a:\\b://c", "", '\\'},
      {"x\\\\y", "", "", -1, "x\\\\y", "", '/'},
      {"http://h:50000/a", "http", "h", 50000, "/a", "", '/'},
      {"http://h:8080x/a", "http", "h", 8080, "/a", "", '/'},
      {"http://h:abc/a", "http", "h", 0, "/a", "", '/'},
      {"http://h:65535/a", "http", "h", 65535, "/a", "", '/'},
      // Digits beyond the port range stay as written, up to the int's largest value.
      {"http://h:65536/a", "http", "h", 65536, "/a", "", '/'},
      {"http://h:99999/a", "http", "h", 99999, "/a", "", '/'},
      {"http://h:99999999999/a", "http", "h", 2147483647, "/a", "", '/'},
      {"http://host:/x", "http", "host", -1, "/x", "", '/'},
      {"rtmp://h/live#a?b=c", "rtmp", "h", -1, "/live#a", "b=c", '/'},
      {"", "", "", -1, "", "", '/'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.text + "'");
    awl::Uri uri(c.text);
    EXPECT_EQ(uri.text, c.text);
    EXPECT_EQ(uri.scheme, c.scheme);
    EXPECT_EQ(uri.host, c.host);
    EXPECT_EQ(uri.port, c.port);
    EXPECT_EQ(uri.path, c.path);
    EXPECT_EQ(uri.query, c.query);
    EXPECT_EQ(uri.separator, c.separator);
  }
}

TEST(Uri, UrlWithoutQuery) {
  struct Case {
    // Only http and https lose their query; other schemes and local paths come back whole. The
    // port is written from its number, so "0080" becomes "80", and an explicit 0 is still written
    // because only a missing port is left out.
    std::string text, expected;
  } cases[] = {
      {"http://h:0080/a?b", "http://h:80/a"},
      {"https://h/a/b.mp4?sig=1&x=2", "https://h/a/b.mp4"},
      {"http://h:0/a", "http://h:0/a"},
      // A port out of range keeps its URL apart from the one without a port:
      // the key names another URL's cache.
      {"http://h:65536/a?b", "http://h:65536/a"},
      {"http://h/a?b", "http://h/a"},
      {"rtmp://h/a?b", "rtmp://h/a?b"},
      {"C:\\v\\a.mp4", "C:\\v\\a.mp4"},
      {"videos/a.mp4?x", "videos/a.mp4?x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::Uri(c.text).UrlWithoutQuery(), c.expected) << c.text;
  }
}

TEST(Uri, FileNameStemAndExtension) {
  struct Case {
    // The last dot divides stem and extension, and the extension comes without it: "a.tar.gz"
    // gives "a.tar" and "gz". A URL's query is gone before the name is taken.
    std::string text, name, stem, extension;
  } cases[] = {
      {".mp4", ".mp4", "", "mp4"},
      {"a.tar.gz", "a.tar.gz", "a.tar", "gz"},
      {"http://h/d/VID_1.mp4?x=1", "VID_1.mp4", "VID_1", "mp4"},
      {"C:\\d\\clip.LRV", "clip.LRV", "clip", "LRV"},
      {"dir/noext", "noext", "noext", ""},
      {"dir/", "", "", ""},
  };
  for (const auto& c : cases) {
    awl::Uri uri(c.text);
    EXPECT_EQ(uri.FileName(), c.name) << c.text;
    EXPECT_EQ(uri.FileStem(), c.stem) << c.text;
    EXPECT_EQ(uri.FileExtension(), c.extension) << c.text;
  }
}

TEST(ParsedUrl, ValidUrls) {
  struct Case {
    std::string text, scheme, userinfo, host;
    // Holds the scheme's default, 80 or 443, when the URL names no port or ends the host with a
    // bare colon.
    uint16_t port;
    // The target is the rest of the URL from the path on, fragment included. It keeps a bare "?"
    // that the empty query field cannot show, and is "/" when the URL has no path. The fragment
    // starts at the first "#", so "#f?g" holds no query.
    std::string path, query, fragment, target;
  } cases[] = {
      {"http://user@host:81/p/q.json?a=1#frag", "http", "user", "host", 81, "/p/q.json", "a=1", "frag",
       "/p/q.json?a=1#frag"},
      {"https://host", "https", "", "host", 443, "/", "", "", "/"},
      {"HTTP://host/x", "HTTP", "", "host", 80, "/x", "", "", "/x"},
      {"hTTpS://host/x#f?g", "hTTpS", "", "host", 443, "/x", "", "f?g", "/x#f?g"},
      {"http://host:/x", "http", "", "host", 80, "/x", "", "", "/x"},
      {"http://host:65535/", "http", "", "host", 65535, "/", "", "", "/"},
      {"http://127.0.0.1:8080/list.json?", "http", "", "127.0.0.1", 8080, "/list.json", "", "",
       "/list.json?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    awl::ParsedUrl url(c.text);
    EXPECT_TRUE(url.valid);
    EXPECT_EQ(url.text, c.text);
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.userinfo, c.userinfo);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.path, c.path);
    EXPECT_EQ(url.query, c.query);
    EXPECT_EQ(url.fragment, c.fragment);
    EXPECT_EQ(url.target, c.target);
  }
}

TEST(ParsedUrl, InvalidUrlsAreReportedNotThrown) {
  const char* cases[] = {
      "",
      "host/x",
      "ftp://host/x",
      "http:/host",
      "http://:8/x",
      "http://",
      "http://host:abc/x",
      "http://host:70000/x",
      "http://host:99999999999999/x",
      "http://host:-1/x",
      "http://host: 81/x",
      "http://host:81x/x",
      "http://user@/x",
  };
  for (const char* text : cases) {
    // Declared outside the macro so that the object outlives the statement that builds it. If the
    // constructor throws, the pointer stays null and the next check ends the test before it is
    // dereferenced.
    awl::ParsedUrl* parsed = nullptr;
    EXPECT_NO_THROW(parsed = new awl::ParsedUrl(text)) << text;
    ASSERT_NE(parsed, nullptr);
    EXPECT_FALSE(parsed->valid) << text;
    delete parsed;
  }
}

TEST(Error, TextForms) {
  struct Case {
    // The fields are code, description and module. The module goes in front in brackets and the
    // description after "desc:", and each is left out when empty. A code with no name, such as 7,
    // prints the same "unknown" as -1001.
    awl::Error error;
    std::string text;
  } cases[] = {
      {{-1020, "x", ""}, "Syscall desc:x"},
      {{0, "", ""}, "none"},
      {{-1001, "", ""}, "unknown"},
      {{-1002, "range error", ""}, "InvalidArg desc:range error"},
      {{-1002, "bad", "mio"}, "[mio]: InvalidArg desc:bad"},
      {{7, "", ""}, "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.ToString(), c.text);
    std::ostringstream os;
    os << c.error;
    EXPECT_EQ(os.str(), c.text);
  }
  std::ostringstream code;
  // A code streamed on its own prints its name, not its number.
  code << awl::kErrorSyscall;
  EXPECT_EQ(code.str(), "Syscall");
}

}  // namespace
