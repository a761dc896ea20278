/*
 * Checks path helpers in two ways: name predicates run over plain strings, and the file operations
 * run on real files in a temporary tree. The fixture builds a new tree for each of its tests, so
 * files left by one never reach another. Log text is part of the expected behaviour in several
 * tests, and since reading a LogCapture ends it, the calls under test have to come before the
 * first check of the log.
 */
#include "util/path_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "util/testing/test_env.h"

namespace repair {
namespace {

using testing::LogCapture;
using testing::ScopedTestEnv;
using testing::WriteFile;

// One row of the predicate table; predicate_name exists because a function pointer cannot print
// its own name when a check fails.
struct NameCase {
  const char* text;
  bool (*predicate)(const QString&);
  const char* predicate_name;
  bool expected;
};

// Extensions match in all-lower or all-upper case but not mixed: "VID.MP4" passes and "VID_1.Mp4"
// does not. IsMediaFile is stricter for JSON, where "a.JSON" is refused. The tag predicates need
// text on both sides, so "a_00_b" passes while "_00_b" and "a_00_" fail.
TEST(PathUtilTest, FileNamePredicates) {
  const NameCase cases[] = {
      {"FORGE_VID_1.mp4", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", true},
      {"VID.MP4", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", true},
      {"LRV_1.lrv", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", true},
      {"vid_1.mp4", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", false},
      {"VID_1.Mp4", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", false},
      {"VID_1.cvnv", PathUtil::IsMp4VideoFile, "IsMp4VideoFile", false},
      {"VID_1.CVNV", PathUtil::IsCameraVideoFile, "IsCameraVideoFile", true},
      {"FORGE_VID_1.cvnv", PathUtil::IsCameraVideoFile, "IsCameraVideoFile", false},
      {"LRV_20230101_120000_01_001.lrv", PathUtil::IsProxyVideoFile, "IsProxyVideoFile", true},
      {"FORGE_LRV_1.mp4", PathUtil::IsProxyVideoFile, "IsProxyVideoFile", true},
      {"VID_1.lrv", PathUtil::IsProxyVideoFile, "IsProxyVideoFile", false},
      {"a.json", PathUtil::IsMediaFile, "IsMediaFile", true},
      {"a.MOV", PathUtil::IsMediaFile, "IsMediaFile", true},
      {"/some/dir/a.cvnv", PathUtil::IsMediaFile, "IsMediaFile", true},
      {"a.JSON", PathUtil::IsMediaFile, "IsMediaFile", false},
      {"a.Mov", PathUtil::IsMediaFile, "IsMediaFile", false},
      {"a_00_b", PathUtil::HasTag00, "HasTag00", true},
      {"_00_b", PathUtil::HasTag00, "HasTag00", false},
      {"a_00_", PathUtil::HasTag00, "HasTag00", false},
      {"a_10_b", PathUtil::HasTag10, "HasTag10", true},
      {"a_01_b", PathUtil::HasTag01, "HasTag01", true},
      {"a_11_b", PathUtil::HasTag11, "HasTag11", true},
      {"a_10_b", PathUtil::HasTag11, "HasTag11", false},
      {"/d/VID_20230101_120000_10_001.mp4", PathUtil::IsDualLensMediaFile, "IsDualLensMediaFile",
       true},
      {"/d/VID_20230101_120000_10_001.mkv", PathUtil::IsDualLensMediaFile, "IsDualLensMediaFile",
       false},
      {"/d/clip.mp4", PathUtil::IsDualLensMediaFile, "IsDualLensMediaFile", false},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(c.predicate(QString::fromUtf8(c.text)), c.expected) << c.predicate_name << "(" << c.text << ")";
  }
}

// The member env_ is constructed before SetUp runs, so HOME and the XDG folders already point into
// a temporary tree when the application object is first created.
class PathUtilFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApp(); }
  ScopedTestEnv env_;
};

// The partner name swaps _10_ and _00_, and the lookup must work from either side. With only the
// _10_ file on disk the answer is empty and a line is logged.
TEST_F(PathUtilFilesTest, PairsLensFilesOnlyWhenBothExist) {
  const QString a = env_.Path("rec/VID_20230101_120000_10_001.MP4");
  const QString b = env_.Path("rec/VID_20230101_120000_00_001.MP4");
  ASSERT_TRUE(WriteFile(a, "x"));
  {
    LogCapture log;
    EXPECT_TRUE(PathUtil::GetMatchDualFilePath(a).isEmpty());
    EXPECT_TRUE(log.Contains("cannot found matched dual file"));
  }
  ASSERT_TRUE(WriteFile(b, "y"));
  EXPECT_EQ(PathUtil::GetMatchDualFilePath(a), QFileInfo(b).absoluteFilePath());
  EXPECT_EQ(PathUtil::GetMatchDualFilePath(b), QFileInfo(a).absoluteFilePath());
}

// Each name breaks one part of the pattern: the extension, the VID prefix, or the three-digit last
// number.
TEST_F(PathUtilFilesTest, RefusesNamesOutsideTheCameraPattern) {
  const char* names[] = {"VID_20230101_120000_00_001.lrv", "IMG_20230101_120000_00_001.cvnv",
                         "VID_20230101_120000_00_01.mp4"};
  for (const char* name : names) {
    const QString path = env_.Path(QString("rec/") + name);
    ASSERT_TRUE(WriteFile(path, "x"));
    // The partner is really written to disk, so an empty result can only come from the name being
    // refused, not from a missing second file.
    QString partner = path;
    partner.replace("_00_", "_10_");
    ASSERT_TRUE(WriteFile(partner, "x"));
    LogCapture log;
    EXPECT_TRUE(PathUtil::GetMatchDualFilePath(path).isEmpty()) << name;
    EXPECT_TRUE(log.Contains("cannot found matched dual file")) << name;
  }
}

// A path that does not exist logs one " is not file" line and no partner message, unlike an
// existing file whose partner is absent.
TEST_F(PathUtilFilesTest, MissingPathLogsOnlyFromGetFileName) {
  LogCapture log;
  EXPECT_TRUE(PathUtil::GetMatchDualFilePath(env_.Path("VID_20230101_120000_00_001.mp4")).isEmpty());
  EXPECT_EQ(log.Count(" is not file"), 1u);
  EXPECT_FALSE(log.Contains("cannot found matched dual file"));
}

// For a file the folder comes back without a trailing slash, while a folder passed as "a/" keeps
// its own slash.
TEST_F(PathUtilFilesTest, DirAndFileNames) {
  const QString file = env_.Path("a/b.mp4");
  ASSERT_TRUE(WriteFile(file, "x"));
  EXPECT_EQ(PathUtil::GetDirPath(file), env_.Path("a"));
  EXPECT_EQ(PathUtil::GetDirPath(env_.Path("a/")), env_.Path("a/"));
  EXPECT_EQ(PathUtil::GetFileName(file), "b.mp4");
  LogCapture log;
  EXPECT_TRUE(PathUtil::GetFileName(env_.Path("a")).isEmpty());
  EXPECT_TRUE(PathUtil::GetDirPath(env_.Path("missing")).isEmpty());
  // The first Contains ends the capture, so both calls that are expected to log must stay above
  // this line.
  EXPECT_TRUE(log.Contains(" is not file"));
  EXPECT_TRUE(log.Contains(" is not dir or file"));
  EXPECT_EQ(PathUtil::GetFileSize(env_.Path("missing")), 0);
}

// Probing a missing folder creates it, parents included, and must leave no probe file behind.
TEST_F(PathUtilFilesTest, WritableDirectoryProbe) {
  const QString fresh = env_.Path("new/deeper");
  EXPECT_TRUE(PathUtil::IsWritableDirectory(fresh));
  EXPECT_TRUE(QDir(fresh).exists());
  // The Hidden flag matters: without it a leftover file whose name starts with a dot would go
  // unnoticed.
  EXPECT_TRUE(QDir(fresh).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  // A folder below a regular file can be neither created nor written.
  ASSERT_TRUE(WriteFile(env_.Path("plain"), "x"));
  EXPECT_FALSE(PathUtil::IsWritableDirectory(env_.Path("plain/sub")));
  EXPECT_FALSE(PathUtil::IsWritableDirectory(QString()));
}

// An empty path is refused, while a missing folder counts as success. A folder holding a dot file
// makes the call return false, and that file stays on disk.
TEST_F(PathUtilFilesTest, RemoveDirectory) {
  EXPECT_FALSE(PathUtil::RemoveDirectory(QString()));
  EXPECT_TRUE(PathUtil::RemoveDirectory(env_.Path("missing")));
  ASSERT_TRUE(WriteFile(env_.Path("tree/a/b/c.txt"), "c"));
  ASSERT_TRUE(WriteFile(env_.Path("tree/d.txt"), "d"));
  EXPECT_TRUE(PathUtil::RemoveDirectory(env_.Path("tree")));
  EXPECT_FALSE(QFileInfo::exists(env_.Path("tree")));
  ASSERT_TRUE(WriteFile(env_.Path("hidden/.h"), "h"));
  EXPECT_FALSE(PathUtil::RemoveDirectory(env_.Path("hidden")));
  EXPECT_TRUE(QFileInfo::exists(env_.Path("hidden/.h")));
}

// The link inside the tree points at a folder beside it. Removal has to delete the link itself;
// descending through it would delete keep.txt.
TEST_F(PathUtilFilesTest, RemoveDirectoryDoesNotFollowLinks) {
  ASSERT_TRUE(WriteFile(env_.Path("outside/keep.txt"), "k"));
  QDir().mkpath(env_.Path("tree"));
  ASSERT_TRUE(QFile::link(env_.Path("outside"), env_.Path("tree/link")));
  EXPECT_TRUE(PathUtil::RemoveDirectory(env_.Path("tree")));
  EXPECT_TRUE(QFileInfo::exists(env_.Path("outside/keep.txt")));
}

// An existing target file makes the copy return false when overwriting is off. What that first
// call may have copied is not checked; the contents are examined only after the overwriting call.
TEST_F(PathUtilFilesTest, CopyDirectoryOverwriteRule) {
  ASSERT_TRUE(WriteFile(env_.Path("src/a.txt"), "new"));
  ASSERT_TRUE(WriteFile(env_.Path("src/sub/b.txt"), "b"));
  ASSERT_TRUE(WriteFile(env_.Path("dst/a.txt"), "old"));
  EXPECT_FALSE(PathUtil::CopyDirectory(env_.Path("src"), env_.Path("dst"), false));
  EXPECT_TRUE(PathUtil::CopyDirectory(env_.Path("src"), env_.Path("dst"), true));
  QFile a(env_.Path("dst/a.txt"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), "new");
  EXPECT_TRUE(QFileInfo::exists(env_.Path("dst/sub/b.txt")));
}

// The sizes are 5 + 3 + 7 = 15 bytes, found through nested folders; excluding the 7-byte file
// leaves 8.
TEST_F(PathUtilFilesTest, DirectorySizeAndClearing) {
  ASSERT_TRUE(WriteFile(env_.Path("cache/a"), "12345"));
  ASSERT_TRUE(WriteFile(env_.Path("cache/s/b"), "123"));
  ASSERT_TRUE(WriteFile(env_.Path("cache/s/t/c"), "1234567"));
  const QString kept = QFileInfo(env_.Path("cache/s/t/c")).absoluteFilePath();
  EXPECT_EQ(PathUtil::GetDirectorySize(env_.Path("cache"), {}), 15);
  EXPECT_EQ(PathUtil::GetDirectorySize(env_.Path("cache"), {kept}), 8);
  // The replacement touches every "/c", so "/cache" becomes "/Cache" as well. The altered path
  // must exclude nothing, which shows that the comparison respects case.
  QString upper = kept;
  upper.replace("/c", "/C");
  EXPECT_EQ(PathUtil::GetDirectorySize(env_.Path("cache"), {upper}), 15);
  EXPECT_EQ(PathUtil::GetDirectorySize(env_.Path("missing"), {}), 0);

  // Clearing must spare the kept file, the folders leading to it and the top folder, so exactly
  // its 7 bytes remain.
  PathUtil::ClearDirectory(env_.Path("cache"), {kept});
  EXPECT_TRUE(QFileInfo::exists(kept));
  EXPECT_TRUE(QDir(env_.Path("cache")).exists());
  EXPECT_EQ(PathUtil::GetDirectorySize(env_.Path("cache"), {}), 7);
}

// The two conversions are not mirror images: reading a URL decodes "%20", but building one leaves
// the space as it is. A URL that is not a local file gives an empty path. The local data folder
// must lie under the temporary root, which relies on the redirected environment.
TEST_F(PathUtilFilesTest, UrlsAndFolders) {
  EXPECT_EQ(PathUtil::UrlToLocalPath("file:///tmp/a%20b"), "/tmp/a b");
  EXPECT_TRUE(PathUtil::UrlToLocalPath("http://host/x").isEmpty());
  EXPECT_EQ(PathUtil::LocalPathToUrl("/tmp/a b"), "file:///tmp/a b");
  EXPECT_TRUE(PathUtil::GetProgramDataDir().endsWith("/data/"));
  EXPECT_TRUE(PathUtil::GetLocalDataDir().startsWith(env_.Root()));
  EXPECT_TRUE(QDir(PathUtil::GetEventDir()).exists());
}

}  // namespace
}  // namespace repair
