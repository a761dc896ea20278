/*
 * Exercises the file helpers on real files and checks both the results and what is left on disk
 * after a failure. Each test gets its directory from SetUp and builds its paths below it with
 * Path. Many checks write with one helper and read back with another, or compare against
 * std::filesystem, so a fault in a basic reader or writer shows up in several tests. Failure is
 * reported in different ways: most helpers return false, CreateEmptyFile and StatFile return an
 * error number, and ListEntries and OpenFile return null.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "awl/file_util.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because a fatal ASSERT can only be used in a function returning void. A failed read
// is therefore recorded with its path and the caller goes on with whatever text holds.
std::string Slurp(const std::string& path) {
  std::string text;
  EXPECT_TRUE(awl::ReadFileToString(path, &text)) << path;
  return text;
}

class FileUtil : public testing::Test {
 protected:
  void SetUp() override { dir_ = awl_test::FreshDir("files"); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(FileUtil, WriteAppendAndRead) {
  std::string f = Path("a.bin");
  ASSERT_TRUE(awl::WriteFile(f, "hello", 5));
  ASSERT_TRUE(awl::AppendFile(f, " world", 6));
  EXPECT_EQ(Slurp(f), "hello world");
  // Writing again replaces the old content: 11 bytes become 1, with no tail of "hello world" left.
  ASSERT_TRUE(awl::WriteFile(f, "x", 1));
  EXPECT_EQ(Slurp(f), "x");
  // Missing parent directories are not created by a write.
  EXPECT_FALSE(awl::WriteFile(Path("no/such/dir/f"), "x", 1));
  // Starts with text in it to show that a failed read clears the output rather than leaving old
  // data.
  std::string out = "stale";
  EXPECT_FALSE(awl::ReadFileToString(Path("missing"), &out));
  EXPECT_TRUE(out.empty());
}

TEST_F(FileUtil, WriteFileAtByOffset) {
  std::string f = Path("at.bin");
  // Offset 0 needs an existing file; a negative offset creates and appends.
  EXPECT_FALSE(awl::WriteFileAt(f, "abc", 3, 0));
  // The refused write must not leave an empty file behind.
  EXPECT_FALSE(fs::exists(f));
  ASSERT_TRUE(awl::WriteFileAt(f, "abc", 3, -1));
  ASSERT_TRUE(awl::WriteFileAt(f, "def", 3, -1));
  // The two appends gave "abcdef". X at offset 0 makes "Xbcdef" and Y at offset 4 makes "XbcdYf",
  // so writing at an offset overwrites in place and neither truncates nor inserts.
  ASSERT_TRUE(awl::WriteFileAt(f, "X", 1, 0));
  ASSERT_TRUE(awl::WriteFileAt(f, "Y", 1, 4));
  EXPECT_EQ(Slurp(f), "XbcdYf");
}

TEST_F(FileUtil, ReadFileAt) {
  std::string f = Path("r.bin");
  ASSERT_TRUE(awl::WriteFile(f, "0123456789", 10));
  char buf[4] = {};
  // Bytes 7 to 9 are the last three of ten, so this read ends exactly at the end of the file.
  ASSERT_TRUE(awl::ReadFileAt(f, buf, 3, 7));
  EXPECT_EQ(std::string(buf, 3), "789");
  // Only 2 bytes remain from offset 8. The call succeeds only when the full count was read.
  EXPECT_FALSE(awl::ReadFileAt(f, buf, 4, 8));   // short read past the end
  EXPECT_FALSE(awl::ReadFileAt(f, buf, 1, -5));  // failed seek
  EXPECT_FALSE(awl::ReadFileAt(Path("missing"), buf, 1, 0));
}

TEST_F(FileUtil, WholeAndHeadReaders) {
  std::string f = Path("big.bin");
  // Several read chunks and a partial one.
  std::vector<uint8_t> bytes(65536 * 2 + 123);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(awl::WriteFile(f, bytes.data(), bytes.size()));

  std::vector<uint8_t> all;
  ASSERT_TRUE(awl::ReadFileToBytes(f, &all));
  EXPECT_EQ(all, bytes);

  // max is an upper limit, not a demand: 0 gives an empty result, 65537 goes one byte past 65536,
  // and a limit 5 bytes above the file's 131195 gives the whole file and still succeeds.
  struct Case {
    size_t max;
    size_t expected;
  } cases[] = {{0, 0}, {10, 10}, {65536, 65536}, {65537, 65537}, {bytes.size() + 5, bytes.size()}};
  for (const auto& c : cases) {
    std::vector<uint8_t> head;
    ASSERT_TRUE(awl::ReadFileFrom(f, c.max, &head)) << c.max;
    EXPECT_EQ(head.size(), c.expected) << c.max;
    // Compares with the start of the source bytes, so the head has to be a true prefix and not
    // just the right length.
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin())) << c.max;
    std::string text;
    ASSERT_TRUE(awl::ReadFileHeadToString(f, c.max, &text));
    EXPECT_EQ(text.size(), c.expected);
  }

  std::string empty = Path("empty");
  ASSERT_TRUE(awl::WriteFile(empty, "", 0));
  std::string text = "stale";
  // An empty file is a successful read of nothing, unlike a missing one, and the old text is
  // cleared in both cases.
  EXPECT_TRUE(awl::ReadFileToString(empty, &text));
  EXPECT_TRUE(text.empty());
}

TEST_F(FileUtil, ReadingADirectoryFails) {
  std::string out;
  // On Linux a directory can be opened for reading and fail only at the read itself, so success of
  // the open is not enough.
  EXPECT_FALSE(awl::ReadFileToString(dir_, &out));
  EXPECT_TRUE(out.empty());
}

TEST_F(FileUtil, CreateEmptyFile) {
  std::string f = Path("sized.bin");
  ASSERT_TRUE(awl::WriteFile(f, "junk that goes", 14));
  // Returns 0 on success. The 14 old bytes are gone and the file reads back as 4096 zeros.
  ASSERT_EQ(awl::CreateEmptyFile(f, 4096), 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(awl::ReadFileToBytes(f, &bytes));
  EXPECT_EQ(bytes, std::vector<uint8_t>(4096, 0));

  // Size 0: the seek to -1 fails and an empty file stays behind.
  std::string zero = Path("zero.bin");
  EXPECT_NE(awl::CreateEmptyFile(zero, 0), 0);
  // Starts at -1 so that a size which was never filled in cannot pass for the expected 0.
  int64_t size = -1;
  ASSERT_TRUE(awl::GetFileSize(zero, &size));
  EXPECT_EQ(size, 0);
  EXPECT_EQ(awl::CreateEmptyFile(Path("no/dir/x"), 10), ENOENT);
}

TEST_F(FileUtil, FileTestsAndInfo) {
  std::string f = Path("i.bin");
  ASSERT_TRUE(awl::WriteFile(f, "12345", 5));
  EXPECT_TRUE(awl::IsFile(f));
  EXPECT_FALSE(awl::IsDirectory(f));
  EXPECT_TRUE(awl::IsDirectory(dir_));
  EXPECT_FALSE(awl::IsFile(dir_));
  EXPECT_FALSE(awl::IsFile(Path("missing")));

  awl::FileInfo info;
  ASSERT_TRUE(awl::GetFileInfo(f, &info));
  EXPECT_EQ(info.size, 5);
  EXPECT_GT(info.creationTime, 1500000000);
  EXPECT_GT(info.lastAccessTime, 1500000000);
  // Information is given for regular files only; a directory that exists is refused just like a
  // missing path.
  EXPECT_FALSE(awl::GetFileInfo(dir_, &info));
  EXPECT_FALSE(awl::GetFileInfo(Path("missing"), &info));

  struct stat st {};
  // The error number is the return value here, not a bool, so 0 would mean success.
  EXPECT_EQ(awl::StatFile(Path("missing"), &st), ENOENT);
}

// On Linux a backslash is an ordinary character in a file name. Unless it is converted, these
// calls would make single entries with backslashes in their names, which the forward-slash checks
// would not find.
TEST_F(FileUtil, BackslashesSeparateParts) {
  ASSERT_TRUE(awl::CreateDirectories(dir_ + "\\x\\y"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/x/y"));
  ASSERT_TRUE(awl::WriteFile(dir_ + "\\x\\y\\f.txt", "v", 1));
  EXPECT_EQ(Slurp(dir_ + "/x/y/f.txt"), "v");
}

TEST_F(FileUtil, CreateDirectories) {
  // A directory that already exists counts as success, so callers need not test for it first.
  EXPECT_TRUE(awl::CreateDirectories(dir_));
  ASSERT_TRUE(awl::CreateDirectories(Path("a/b/c")));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  ASSERT_TRUE(awl::CreateDirectories(Path("a/b/c/")));

  std::string file = Path("plain");
  ASSERT_TRUE(awl::WriteFile(file, "x", 1));
  EXPECT_FALSE(awl::CreateDirectories(file));
  // Cleared so that the EEXIST checked below must come from this call.
  errno = 0;
  EXPECT_FALSE(awl::CreateDirectories(file + "/below"));
  EXPECT_EQ(errno, EEXIST);  // the file stands where a parent should be
}

TEST_F(FileUtil, CreateDirectoriesRelativeToWorkingDirectory) {
  std::string old = fs::current_path().string();
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // The working directory belongs to the whole process. The result is only stored here and checked
  // after the old directory is restored, so a failure cannot leave later tests in the wrong place.
  bool created = awl::CreateDirectories("r\\s\\t");
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_TRUE(created);
  EXPECT_TRUE(fs::is_directory(Path("r/s/t")));
}

TEST_F(FileUtil, RemovePath) {
  // Removing something that is not there is a failure, even when recursive.
  EXPECT_FALSE(awl::RemovePath(Path("missing"), true));

  ASSERT_TRUE(awl::CreateDirectories(Path("tree/sub")));
  ASSERT_TRUE(awl::WriteFile(Path("tree/sub/f"), "x", 1));
  ASSERT_TRUE(awl::WriteFile(Path("tree/g"), "x", 1));
  // Without the recursive flag a filled directory is refused, and nothing inside it is touched.
  EXPECT_FALSE(awl::RemovePath(Path("tree"), false));
  EXPECT_TRUE(fs::exists(Path("tree/sub/f")));

  // A link inside the tree goes, what it points to stays.
  ASSERT_TRUE(awl::CreateDirectories(Path("outside")));
  ASSERT_TRUE(awl::WriteFile(Path("outside/keep"), "k", 1));
  fs::create_directory_symlink(Path("outside"), Path("tree/link"));
  // The path resolves to "tree" itself, so the ".." and the trailing separator must be worked out
  // before anything is removed.
  EXPECT_TRUE(awl::RemovePath(Path("tree/sub/../"), true));
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_TRUE(fs::exists(Path("outside/keep")));

  ASSERT_TRUE(awl::CreateDirectories(Path("empty")));
  // An empty directory and a single file need no recursive flag.
  EXPECT_TRUE(awl::RemovePath(Path("empty"), false));
  EXPECT_TRUE(awl::RemovePath(Path("outside/keep"), false));
  EXPECT_FALSE(fs::exists(Path("outside/keep")));
}

TEST_F(FileUtil, ListingsSkipDirectoriesAndSpecialEntries) {
  ASSERT_TRUE(awl::CreateDirectories(Path("only/sub1")));
  ASSERT_TRUE(awl::CreateDirectories(Path("only/sub2")));
  EXPECT_TRUE(awl::ListFiles(Path("only")).empty());
  auto emptyListing = awl::ListEntries(Path("only"));
  // A directory without regular files gives a listing with no entries; null is kept for a
  // directory that cannot be read, as checked at the end.
  ASSERT_NE(emptyListing, nullptr);
  EXPECT_EQ(emptyListing->total, 0u);
  EXPECT_TRUE(emptyListing->entries.empty());

  ASSERT_TRUE(awl::WriteFile(Path("only/a.txt"), "12", 2));
  ASSERT_TRUE(awl::WriteFile(Path("only/.hidden"), "12345", 5));
  // A FIFO is neither a regular file nor a directory, and it must be left out of both listings.
  ASSERT_EQ(mkfifo(Path("only/fifo").c_str(), 0600), 0);
  std::vector<std::string> names = awl::ListFiles(Path("only"));
  // Directory order is not specified, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.txt"}));

  auto listing = awl::ListEntries(Path("only"));
  ASSERT_NE(listing, nullptr);
  // total is the sum of the file sizes, 2 + 5, not the number of entries.
  EXPECT_EQ(listing->total, 7u);
  ASSERT_EQ(listing->entries.size(), 2u);
  for (const auto& e : listing->entries) {
    EXPECT_EQ(e.size, e.name == "a.txt" ? 2u : 5u);
    EXPECT_GT(e.creationTime, 1500000000);
  }

  EXPECT_TRUE(awl::ListFiles(Path("missing")).empty());
  EXPECT_EQ(awl::ListEntries(Path("missing")), nullptr);
}

TEST_F(FileUtil, CopyFile) {
  std::string src = Path("src.bin");
  // 81937 bytes: two blocks of 40960 and a rest of 17, so the copy does not end on a block
  // boundary.
  std::vector<uint8_t> bytes(40960 * 2 + 17, 0xAB);
  ASSERT_TRUE(awl::WriteFile(src, bytes.data(), bytes.size()));
  ASSERT_TRUE(awl::CopyFile(src, Path("dst.bin")));
  std::vector<uint8_t> copied;
  ASSERT_TRUE(awl::ReadFileToBytes(Path("dst.bin"), &copied));
  EXPECT_EQ(copied, bytes);

  // Refused in turn: a missing source, a directory as source, and a target whose parent does not
  // exist.
  EXPECT_FALSE(awl::CopyFile(Path("missing"), Path("x")));
  EXPECT_FALSE(awl::CopyFile(dir_, Path("x")));
  EXPECT_FALSE(awl::CopyFile(src, Path("no/dir/x")));
}

// A copy onto the source itself, under any spelling, fails and keeps it.
TEST_F(FileUtil, CopyFileOntoItselfKeepsTheFile) {
  const std::string src = Path("self.bin");
  const std::vector<uint8_t> bytes(5000, 0x5A);
  ASSERT_TRUE(awl::WriteFile(src, bytes.data(), bytes.size()));
  // The two links reach the same file under other names. The hard link has no target path to
  // resolve, so comparing path text alone would not recognise it.
  fs::create_symlink(src, Path("link.bin"));
  fs::create_hard_link(src, Path("hard.bin"));
  std::string backslashed = src;
  std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
  for (const std::string& spelling : {src, backslashed, Path("link.bin"), Path("hard.bin"),
                                      dir_ + "/./self.bin", dir_ + "/../" +
                                          fs::path(dir_).filename().string() + "/self.bin"}) {
    SCOPED_TRACE(spelling);
    // Both directions are tried. Opening the target for writing would truncate the source before a
    // byte was read, so the refusal has to come first.
    EXPECT_FALSE(awl::CopyFile(src, spelling));
    EXPECT_FALSE(awl::CopyFile(spelling, src));
    std::vector<uint8_t> now;
    ASSERT_TRUE(awl::ReadFileToBytes(src, &now));
    EXPECT_EQ(now, bytes);
  }
}

TEST_F(FileUtil, ShortWritesAreReported) {
  // On Linux this device opens normally but fails each write with "no space left", which gives a
  // full disk without filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<uint8_t> bytes(10000, 1);
  EXPECT_FALSE(awl::WriteFile("/dev/full", bytes.data(), bytes.size()));
  // A small write sits in the stream's buffer; the failed flush counts.
  EXPECT_FALSE(awl::WriteFile("/dev/full", "x", 1));
  std::string src = Path("src");
  ASSERT_TRUE(awl::WriteFile(src, "abc", 3));
  // The copy must notice a failed write on the target side as well, even for 3 bytes.
  EXPECT_FALSE(awl::CopyFile(src, "/dev/full"));
}

TEST_F(FileUtil, OpenFileRefusesAnEmptyPath) {
  EXPECT_EQ(awl::OpenFile("", "rb"), nullptr);
  // Closing null must be harmless, so a caller can close whatever OpenFile returned.
  awl::CloseFile(nullptr);
}

}  // namespace
