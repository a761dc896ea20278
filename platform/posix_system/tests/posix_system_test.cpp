/*
 * Checks the system wrappers against the real kernel and C library: error texts, file status,
 * thread ids and random bytes. The file status test builds its own directory under
 * SALVORA_TEST_TMP and clears it first, so leftovers of an earlier run cannot change the outcome.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "posix_system/error_text.h"
#include "posix_system/file_stat.h"
#include "posix_system/process.h"
#include "posix_system/random.h"

namespace {

TEST(ErrorText, KnownUnknownAndZero) {
  struct Case {
    int code;
    std::string text;
  } cases[] = {
      {0, ""},
      {ENOENT, "No such file or directory"},
      {EACCES, "Permission denied"},
      {987654, ""},
      {-3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(posix::ErrorText(c.code), c.text) << c.code;
  }
}

TEST(StatPath, KindsSizesAndErrors) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(SALVORA_TEST_TMP) / "posix_stat";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string file = (dir / "f.bin").string();
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite("12345", 1, 5, f);
  std::fclose(f);

  posix::FileStat st;
  ASSERT_EQ(posix::StatPath(file, &st), 0);
  EXPECT_EQ(st.kind, posix::FileKind::kRegular);
  EXPECT_EQ(st.size, 5u);
  // Holds without birth time support too, as StatPath then gives the last write time.
  EXPECT_GT(st.creationTime, 0);
  EXPECT_GT(st.accessTime, 0);

  ASSERT_EQ(posix::StatPath(dir.string(), &st), 0);
  EXPECT_EQ(st.kind, posix::FileKind::kDirectory);

  // A character device is neither a regular file nor a directory; st still says kDirectory here,
  // so the call must overwrite it.
  ASSERT_EQ(posix::StatPath("/dev/null", &st), 0);
  EXPECT_EQ(st.kind, posix::FileKind::kOther);

  EXPECT_EQ(posix::StatPath((dir / "missing").string(), &st), ENOENT);
  // A path that goes through a regular file fails with ENOTDIR, not ENOENT.
  EXPECT_EQ(posix::StatPath(file + "/below", &st), ENOTDIR);
}

TEST(ThreadId, DiffersBetweenThreadsOfOneProcess) {
  uint32_t main = posix::ThreadId();
  uint32_t other = 0;
  uint32_t otherPid = 0;
  std::thread t([&] {
    other = posix::ThreadId();
    otherPid = posix::ProcessId();
  });
  // The join makes the thread's writes to other and otherPid visible before they are read.
  t.join();
  EXPECT_NE(main, other);
  EXPECT_EQ(otherPid, posix::ProcessId());
  // The main thread's id is the process id.
  EXPECT_EQ(main, posix::ProcessId());
}

TEST(FillRandom, FillsWholeBufferWithFreshBytes) {
  unsigned char a[64] = {};
  unsigned char b[64] = {};
  ASSERT_TRUE(posix::FillRandom(a, sizeof(a)));
  ASSERT_TRUE(posix::FillRandom(b, sizeof(b)));
  // Two 64-byte draws match with negligible chance, while untouched buffers would both be zero and
  // fail.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 64), std::string(reinterpret_cast<char*>(b), 64));
  EXPECT_TRUE(posix::FillRandom(nullptr, 0));
}

}  // namespace
