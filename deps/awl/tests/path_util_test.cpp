/*
 * Checks the path functions, which work on text, through tables of inputs and expected results.
 * Slash and backslash both count as separators, and drive and \\server\share roots are understood
 * on every platform. The root length decides how far the other functions may cut: DirName and
 * NormalizePath do not go above a root. Only the absolute path test depends on the process,
 * through its current directory.
 */
#include <gtest/gtest.h>

#include <string>

#include "awl/path_util.h"

namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(PathUtil, RootLength) {
  const size_t npos = std::string::npos;
  // A drive root needs a letter, a colon and a separator, so "C:" and "1:\x" give 0. For
  // "\\srv\share\a" the root is the 11 characters up to the end of the share, without the
  // separator after it. A share with nothing behind it gives npos.
  struct Case {
    std::string path;
    size_t root;
  } cases[] = {
      {"", 0},
      {"/", 1},
      {"/a/b", 1},
      {"\\", 1},
      {"\\a", 1},
      {"\\\\srv\\share\\a", 11},
      {"\\\\srv", 5},
      {"\\\\srv\\share", npos},
      {"C:\\x", 3},
      {"z:/x", 3},
      {"C:", 0},
      {"C:name", 0},
      {"1:\\x", 0},
      {"a/b", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::PathRootLength(c.path), c.root) << "'" << c.path << "'";
  }
}

TEST(PathUtil, DirName) {
  // The cut is made at the last separator, so "a/b/" only loses its trailing one. A bare root
  // returns itself, a name without a separator gives an empty string, and so does a share with
  // nothing after it.
  TextCase cases[] = {
      {"a/b/c", "a/b"},
      {"a/b/", "a/b"},
      {"C:\\a", "C:\\"},
      {"C:\\", "C:\\"},
      {"/a", "/"},
      {"/", "/"},
      {"C:a\\b", "C:a"},
      {"\\\\srv\\share\\a", "\\\\srv\\share"},
      {"\\\\srv", "\\\\srv"},
      {"", ""},
      {"a", ""},
      {"\\\\srv\\share", ""},
      {"/tmp/x.mp4", "/tmp"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::DirName(c.input), c.expected) << "'" << c.input << "'";
  }
}

TEST(PathUtil, BaseName) {
  // Takes the text after the last separator, so a trailing separator leaves nothing and a plain
  // name comes back whole.
  TextCase cases[] = {
      {"a/b/", ""},
      {"name", "name"},
      {"a\\b.txt", "b.txt"},
      {"/x/y/VID_1.mp4", "VID_1.mp4"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::BaseName(c.input), c.expected) << "'" << c.input << "'";
  }
}

TEST(PathUtil, JoinPath) {
  // A trailing separator is used as it is. Otherwise the one added copies the last separator in
  // dir, which is why "a/b\c" gets a backslash.
  struct Case {
    std::string dir, name, expected;
  } cases[] = {
      {"", "x", "x"},
      {"a/", "x", "a/x"},
      {"a\\", "x", "a\\x"},
      {"C:\\dir", "x", "C:\\dir\\x"},
      {"a/b", "x", "a/b/x"},
      {"a/b\\c", "x", "a/b\\c\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::JoinPath(c.dir, c.name), c.expected) << "'" << c.dir << "' + '" << c.name << "'";
  }
}

TEST(PathUtil, NormalizePath) {
  // The output uses backslashes. A ".." removes the part before it: in "a\..\..\b" the first
  // removes a, and the second has nothing left and is kept, giving "..\b". Below a root such extra
  // steps are dropped instead, and the share stays. Names of three dots or with leading dots are
  // ordinary parts.
  TextCase cases[] = {
      {"", "."},
      {"a/./b/", "a\\b"},
      {"a//b", "a\\b"},
      {"a\\..\\b", "b"},
      {"a\\..\\..\\b", "..\\b"},
      {"..\\a", "..\\a"},
      {"..\\..\\a\\..\\b", "..\\..\\b"},
      {"\\..\\a", "\\a"},
      {"C:\\..\\..\\x", "C:\\x"},
      {".", "."},
      {"a\\..", "."},
      {"/", "\\"},
      {"/a/b/..", "\\a"},
      {"\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b"},
      {"\\\\srv\\share\\..\\..\\b", "\\\\srv\\share\\b"},
      {"C:a\\..\\b", "b"},
      {"...", "..."},
      {"a/.name/..x/...", "a\\.name\\..x\\..."},
      {"C:\\", "C:\\"},
      {"C:\\a\\..", "C:\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(awl::NormalizePath(c.input), c.expected) << "'" << c.input << "'";
  }
}

TEST(PathUtil, AbsolutePathIsRootedAndNormalised) {
  std::string cwd = awl::CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  // Absolute paths come out with forward slashes. When the current directory is "/", adding
  // another slash would give "//x/z", so that case is expected separately.
  EXPECT_EQ(awl::AbsolutePath("x/./y/../z"), cwd == "/" ? "/x/z" : cwd + "/x/z");
  EXPECT_EQ(awl::AbsolutePath("/a//b/../c/"), "/a/c");
  EXPECT_EQ(awl::AbsolutePath(""), cwd);
}

TEST(PathUtil, Separators) {
  EXPECT_TRUE(awl::IsPathSeparator('/'));
  EXPECT_TRUE(awl::IsPathSeparator('\\'));
  EXPECT_FALSE(awl::IsPathSeparator(':'));
  EXPECT_EQ(awl::FindLastSeparator("a/b\\c"), 3u);
  // The optional position is where the backward search starts: from 2 the backslash at 3 is out of
  // reach and the slash at 1 is found.
  EXPECT_EQ(awl::FindLastSeparator("a/b\\c", 2), 1u);
  EXPECT_EQ(awl::FindFirstSeparator("a/b\\c", 2), 3u);
  EXPECT_EQ(awl::FindFirstSeparator("abc", 0), std::string::npos);
}

}  // namespace
