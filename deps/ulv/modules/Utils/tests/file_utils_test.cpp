/*
 * Runs the file helpers against real directories, files, links and a pipe, and checks both the
 * return value and what is left on disk. Two fixtures give each test an empty directory named
 * after it, so tests do not see each other's files. The helpers that return a status give 0 for
 * success and -1 for failure, and a failed read must leave the caller's buffer as it was. The test
 * of a partly removable tree depends on permission bits being enforced, so under root it moves the
 * call into a child process with fewer capabilities.
 */
#include "Utils/file_utils.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Clears the calling thread's capabilities that pass over permission bits.
bool DropPermissionOverrides() {
  // Pid 0 means the calling thread. Version 3 of the interface transfers two data records, so
  // `data` must have two elements.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // These capabilities are numbers 1, 2 and 3, so the mask is 14 and lies wholly in the first
  // record, which holds capabilities 0 to 31.
  const unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
  data[0].effective &= ~overrides;
  return ::syscall(SYS_capset, &header, data) == 0;
}

class MakeDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(SALVORA_TEST_TMP) / "make_dirs" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Nothing is removed after a test, so whatever an earlier run left must go before the
    // directory is made again.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  fs::path root_;
};

TEST_F(MakeDirsTest, CreatesMissingLevelsBelowAnExistingOne) {
  fs::create_directory(root_ / "a");
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "a/b/c").string()));
  EXPECT_TRUE(fs::is_directory(root_ / "a/b"));
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c"));
}

TEST_F(MakeDirsTest, ExistingDirectoryIsLeftAlone) {
  fs::create_directory(root_ / "a");
  std::ofstream(root_ / "a/keep") << "x";
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "a").string()));
  EXPECT_TRUE(fs::exists(root_ / "a/keep"));
}

TEST_F(MakeDirsTest, FileInTheWayFails) {
  std::ofstream(root_ / "f") << "x";
  EXPECT_EQ(-1, ulv::file_utils::MakeDirs((root_ / "f").string()));
  // A file is refused as a middle level too, not just as the last one.
  EXPECT_EQ(-1, ulv::file_utils::MakeDirs((root_ / "f/sub").string()));
}

TEST_F(MakeDirsTest, TrailingSlashAndRelativePaths) {
  EXPECT_EQ(0, ulv::file_utils::MakeDirs((root_ / "x/y/").string()));
  EXPECT_TRUE(fs::is_directory(root_ / "x/y"));
}

}  // namespace

namespace {

class FileUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(SALVORA_TEST_TMP) / "file_utils" /
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  // Creates the missing parents, so one call can set up a nested path, and replaces any former
  // contents. The temporary stream closes at the end of its statement, so the bytes are written
  // out before the caller goes on.
  void Write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  fs::path root_;
};

TEST_F(FileUtilsTest, RemoveDirRemovesANestedTree) {
  Write(root_ / "t/a.txt", "a");
  Write(root_ / "t/b/c/d.bin", "dd");
  fs::create_directories(root_ / "t/e/f");
  EXPECT_EQ(0, ulv::file_utils::RemoveDir((root_ / "t").string()));
  EXPECT_FALSE(fs::exists(root_ / "t"));
  EXPECT_EQ(-1, ulv::file_utils::RemoveDir((root_ / "missing").string()));
}

TEST_F(FileUtilsTest, RemoveDirRemovesLinksWithoutWalkingIntoThem) {
  Write(root_ / "outside/keep.txt", "keep");
  Write(root_ / "t/x.txt", "x");
  fs::create_directory_symlink(root_ / "outside", root_ / "t/link");
  fs::create_directory_symlink(root_ / "outside", root_ / "toplink");
  EXPECT_EQ(0, ulv::file_utils::RemoveDir((root_ / "t").string()));
  EXPECT_FALSE(fs::exists(root_ / "t"));
  // A link given as the path itself is refused, whereas a link found inside the tree is removed as
  // an entry; in both cases the target keeps its files.
  EXPECT_EQ(-1, ulv::file_utils::RemoveDir((root_ / "toplink").string()));
  EXPECT_TRUE(fs::exists(root_ / "outside/keep.txt"));
}

TEST_F(FileUtilsTest, RemoveDirGoesOnPastWhatItCannotRemove) {
  const fs::path tree = root_ / "t";
  Write(tree / "a.txt", "a");
  Write(tree / "locked/f.txt", "f");
  Write(tree / "open/g.txt", "g");
  const auto all = fs::perms::all;
  // Deleting an entry needs write and search permission on its parent directory, so these two
  // directories are opened up whatever the umask was. "locked" gets 0500: its file can be listed
  // but not unlinked.
  fs::permissions(tree, all);
  fs::permissions(tree / "open", all);
  fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  int result = 0;
  if (::geteuid() == 0) {
    // Root passes over permission bits: the walk runs in a child that gives
    // up those capabilities (it stays root, so it still reaches the tree
    // wherever the checkout lies).
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child reports through its exit code: 0 when RemoveDir returned -1, 1 when it did not, 2
    // when the capabilities could not be dropped. It leaves by _exit so that neither exit handlers
    // nor buffered output copied from the parent run a second time.
    if (pid == 0) {
      if (!DropPermissionOverrides()) ::_exit(2);
      ::_exit(ulv::file_utils::RemoveDir(tree.string()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal must be ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(2, WEXITSTATUS(status)) << "could not drop privileges";
    result = WEXITSTATUS(status) == 0 ? -1 : 0;
  } else {
    result = ulv::file_utils::RemoveDir(tree.string());
  }
  // Write permission comes back so that remove_all in the next run's SetUp can delete this tree.
  fs::permissions(tree / "locked", all);
  EXPECT_EQ(-1, result);
  EXPECT_FALSE(fs::exists(tree / "a.txt"));
  EXPECT_FALSE(fs::exists(tree / "open"));
  EXPECT_TRUE(fs::exists(tree / "locked/f.txt"));
}

TEST_F(FileUtilsTest, ReadFileForms) {
  // The explicit length is needed because the literal contains zero bytes. Ten bytes make two
  // whole little-endian words, 1 and 2; the last two bytes do not fill a word and are dropped.
  Write(root_ / "ten.bin", std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x04", 10));
  std::vector<uint32_t> words;
  ASSERT_EQ(0, ulv::file_utils::ReadFile((root_ / "ten.bin").string(), words));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), words);
  std::vector<uint8_t> bytes;
  ASSERT_EQ(0, ulv::file_utils::ReadFile((root_ / "ten.bin").string(), bytes));
  EXPECT_EQ(10u, bytes.size());
  std::string text = "untouched";
  EXPECT_EQ(-1, ulv::file_utils::ReadFile((root_ / "missing.txt").string(), text));
  EXPECT_EQ("untouched", text);
  EXPECT_EQ(-1, ulv::file_utils::ReadFile((root_ / "missing.txt").string(), words));
  EXPECT_EQ((std::vector<uint32_t>{1, 2}), words);
  // A directory opens but cannot be read.
  EXPECT_EQ(-1, ulv::file_utils::ReadFile(root_.string(), text));
  EXPECT_EQ("untouched", text);
}

TEST_F(FileUtilsTest, ReadFileReadsAPipeToItsEnd) {
  const fs::path fifo = root_ / "pipe";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  // A pipe reports no useful size, so the reader has to go on until end of file. The payload
  // exceeds the default Linux pipe capacity of 65536 bytes and cannot arrive in one piece.
  const std::string payload(200000, 'p');
  // Opening a FIFO blocks until the other end is opened, hence the second thread; closing the
  // stream gives the reader its end of file.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << payload; });
  std::string text;
  // This must not be an ASSERT: returning before join would destroy a joinable thread and
  // terminate the program.
  EXPECT_EQ(0, ulv::file_utils::ReadFile(fifo.string(), text));
  writer.join();
  EXPECT_EQ(payload, text);
}

TEST_F(FileUtilsTest, ListDirAndExists) {
  EXPECT_TRUE(ulv::file_utils::ListDir(root_.string()).empty());
  Write(root_ / "f.txt", "f");
  fs::create_directory(root_ / "d");
  fs::create_directory_symlink(root_ / "d", root_ / "l");
  // Directory order is unspecified, so the entries are compared as a map. The link "l" points to a
  // directory but is listed with is_dir false, and "." and ".." do not appear.
  std::map<std::string, bool> seen;
  for (const auto& e : ulv::file_utils::ListDir(root_.string())) seen[e.name] = e.is_dir;
  EXPECT_EQ((std::map<std::string, bool>{{"d", true}, {"f.txt", false}, {"l", false}}), seen);
  EXPECT_TRUE(ulv::file_utils::ListDir((root_ / "nothing").string()).empty());
  EXPECT_TRUE(ulv::file_utils::Exists((root_ / "f.txt").string()));
  EXPECT_FALSE(ulv::file_utils::Exists((root_ / "nothing").string()));
  fs::create_symlink(root_ / "nothing", root_ / "dangling");
  // Exists looks at the link itself, so a missing target does not matter.
  EXPECT_TRUE(ulv::file_utils::Exists((root_ / "dangling").string()));
}

TEST(Utf8ToWcharTest, ConvertsAndRejectsInvalidText) {
  // A leading byte order mark is dropped; its literal is split because "abc" would otherwise be
  // read as more hex digits. C3 BC decodes to 3 * 64 + 60 = 252, U+00FC.
  const struct {
    std::string text;
    std::wstring wide;  // empty: rejected
  } cases[] = {
      {"abc", L"abc"},
      {"\xEF\xBB\xBF" "abc", L"abc"},
      {"gr\xC3\xBC\xC3\x9F", L"gr\u00FC\u00DF"},
      {"\xF0\x9F\x8E\xA5", L"\U0001F3A5"},
      {"\xC3", L""},               // truncated
      {"\xC0\xAF", L""},           // overlong
      {"\xED\xA0\x80", L""},       // surrogate
      {"\xF4\x90\x80\x80", L""},   // past U+10FFFF
      {"a\x80", L""},              // stray continuation
  };
  for (const auto& c : cases) {
    wchar_t out[16] = {};
    const int n = ulv::file_utils::Utf8ToWchar(c.text.c_str(), 0, out, 16);
    // The result counts characters without a terminator and is 0 for rejected text, which makes
    // the string empty.
    EXPECT_EQ(c.wide, std::wstring(out, n)) << c.text;
  }
  wchar_t small[2];
  // Length 0 means up to the terminating zero: three characters do not fit into two, so nothing is
  // returned. With length 2 the buffer is filled exactly, so no room for a terminator is demanded.
  EXPECT_EQ(0, ulv::file_utils::Utf8ToWchar("abc", 0, small, 2));
  EXPECT_EQ(2, ulv::file_utils::Utf8ToWchar("abc", 2, small, 2));
}

TEST_F(FileUtilsTest, OpenBinaryFile) {
  const std::string path = (root_ / "out.bin").string();
  Write(path, "old contents");
  // The byte order mark must be stripped from the name, or ReadFile below would still find the old
  // contents. The new text is shorter than the old, so a missing truncation would show.
  FILE* w = ulv::file_utils::OpenBinaryFileToWrite("\xEF\xBB\xBF" + path);
  ASSERT_NE(nullptr, w);
  std::fputs("new", w);
  std::fclose(w);
  std::string text;
  ASSERT_EQ(0, ulv::file_utils::ReadFile(path, text));
  EXPECT_EQ("new", text);
  FILE* r = ulv::file_utils::OpenBinaryFileToRead(path);
  ASSERT_NE(nullptr, r);
  std::fclose(r);
  EXPECT_EQ(nullptr, ulv::file_utils::OpenBinaryFileToRead((root_ / "missing").string()));
  EXPECT_EQ(nullptr, ulv::file_utils::OpenBinaryFileToRead(""));
  // PATH_MAX counts the terminating zero, so a name of that many characters is one too long.
  EXPECT_EQ(nullptr, ulv::file_utils::OpenBinaryFileToRead(std::string(PATH_MAX, 'a')));
}

}  // namespace
