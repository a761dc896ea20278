/*
 * Runs one table of paths and addresses through Url and compares the parts it reports, then checks
 * base names separately. Local paths, drive letters and network shares must come out with no
 * scheme, host or port, and their text unchanged as the path.
 */
#include "Source/url.h"

#include <gtest/gtest.h>

namespace olmrender {
namespace {

TEST(UrlTest, Splits) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
    const char* query;
    char separator;
    const char* fileName;
    const char* extension;
  };
  // The scheme is lowercased, while the extension keeps its case. A port that is absent or too
  // large, such as 99999, reads as 0. Where a path has a backslash, that is the separator and
  // forward slashes do not split: C:\clips/sub/v.mp4 has the file name clips/sub/v.mp4.
  const Case cases[] = {
      {"C:\\Users\\me\\clips\\VID_1.cvnp", "", "", 0, "C:\\Users\\me\\clips\\VID_1.cvnp", "", '\\',
       "VID_1.cvnp", "cvnp"},
      {"\\\\server\\share\\a.mp4", "", "", 0, "\\\\server\\share\\a.mp4", "", '\\', "a.mp4", "mp4"},
      {"/home/me/a.b/clip", "", "", 0, "/home/me/a.b/clip", "", '/', "clip", ""},
      {"clip.MP4", "", "", 0, "clip.MP4", "", '/', "clip.MP4", "MP4"},
      {"HTTP://example.test:8080/dir/file.mp4?x=1&y=2", "http", "example.test", 8080,
       "/dir/file.mp4", "x=1&y=2", '/', "file.mp4", "mp4"},
      {"https://example.test/v.mp4", "https", "example.test", 0, "/v.mp4", "", '/', "v.mp4", "mp4"},
      {"C:/clips/v.mp4", "", "", 0, "C:/clips/v.mp4", "", '/', "v.mp4", "mp4"},
      {"C:\\clips/sub/v.mp4", "", "", 0, "C:\\clips/sub/v.mp4", "", '\\', "clips/sub/v.mp4", "mp4"},
      {"http://host:99999/p", "http", "host", 0, "/p", "", '/', "p", ""},
      {"http://host", "http", "host", 0, "", "", '/', "", ""},
      {"", "", "", 0, "", "", '/', "", ""},
  };
  for (const Case& c : cases) {
    const Url url(c.text);
    EXPECT_EQ(url.text(), c.text);
    EXPECT_EQ(url.scheme(), c.scheme) << c.text;
    EXPECT_EQ(url.host(), c.host) << c.text;
    EXPECT_EQ(url.port(), c.port) << c.text;
    EXPECT_EQ(url.GetPath(), c.path) << c.text;
    EXPECT_EQ(url.query(), c.query) << c.text;
    EXPECT_EQ(url.separator(), c.separator) << c.text;
    EXPECT_EQ(url.GetFileName(), c.fileName) << c.text;
    EXPECT_EQ(url.GetExtension(), c.extension) << c.text;
  }
  // Just the last extension is dropped, so the inner dot of VID.x stays.
  EXPECT_EQ(Url("/a/VID.x.cvnv").GetBaseName(), "VID.x");
  EXPECT_EQ(Url("/a/VID").GetBaseName(), "VID");
}

}  // namespace
}  // namespace olmrender
