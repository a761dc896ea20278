// Writing the repaired file: every way of copying the media gives the same
// bytes, a refused write leaves nothing, and a cancel stops the write of a
// large repair part-way.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "mp4.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

const char kEncode[] =
    "-f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi -i sine=sample_rate=48000 -t 4 -ac 2 "
    "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 0 -g 25 -c:a aac";

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

int64_t SizeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Removes a file when the test ends, however it ends.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { std::remove(path.c_str()); }
};

std::string Scratch(const std::string& name) { return testing::TestDir() + "/write_" + name; }

// The recording cut where its index begins.
std::string Truncated(const std::string& original) {
  return testing::Derived(original, "truncated", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
}

// Shared memory is another file system than the test folder's: the kernel
// refuses to copy between the two, so the media goes through a buffer.
// Within shared memory the kernel copies (copy_file_range); within the test
// folder's ext4 it splices. Empty when there is no such file system here.
std::string SharedMemory(const std::string& name) {
  struct stat shm {};
  struct stat here {};
  if (stat("/dev/shm", &shm) != 0 || stat(testing::TestDir().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev) {
    return "";
  }
  return "/dev/shm/salvora_write_test_" + std::to_string(getpid()) + "_" + name;
}

TEST(WriteTest, EveryWayOfCopyingGivesTheSameBytes) {
  const std::string original = testing::Media(kEncode, "mp4");
  const std::string damaged = Truncated(original);
  const std::string shared_damaged = SharedMemory("damaged.mp4");
  if (shared_damaged.empty()) GTEST_SKIP() << "no other file system to copy from";
  const RemovedAtEnd copy{shared_damaged};
  testing::WriteBytes(copy.path, testing::ReadBytes(damaged));
  struct Way {
    const char* name;
    std::string damaged;
    std::string output;
  };
  const Way ways[] = {
      {"splice", damaged, Scratch("splice.mp4")},
      {"buffer", copy.path, Scratch("buffer.mp4")},
      {"kernel copy", copy.path, SharedMemory("kernel.mp4")},
  };
  std::vector<uint8_t> first;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const RemovedAtEnd output{way.output};
    ASSERT_EQ(Mp4().Repair(way.damaged, original, output.path), kRepairOk);
    const auto bytes = testing::ReadBytes(output.path);
    EXPECT_GT(bytes.size(), 1000000u);
    if (first.empty()) {
      first = bytes;
    } else {
      EXPECT_TRUE(bytes == first);
    }
  }
}

// The file size limit cuts the write of the media short (the kernel copy and
// the buffered one alike): the repair fails, its output is gone and the
// damaged file is as it was.
TEST(WriteTest, WriteCutShortLeavesNothing) {
  const std::string original = testing::Media(kEncode, "mp4");
  const std::string damaged = Truncated(original);
  const RemovedAtEnd elsewhere{SharedMemory("limited.mp4")};
  std::vector<std::string> sources = {damaged};
  if (!elsewhere.path.empty()) {
    testing::WriteBytes(elsewhere.path, testing::ReadBytes(damaged));
    sources.push_back(elsewhere.path);
  }
  const auto damaged_bytes = testing::ReadBytes(damaged);
  const auto original_bytes = testing::ReadBytes(original);
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const std::string output = Scratch("limited.mp4");
    std::remove(output.c_str());
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    limited.rlim_cur = rlim_t(damaged_bytes.size() / 2);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const RepairStatus status = Mp4().Repair(source, original, output);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(status, kRepairFailed);
    EXPECT_FALSE(Exists(output));
    EXPECT_TRUE(testing::ReadBytes(source) == damaged_bytes);
  }
  EXPECT_TRUE(testing::ReadBytes(original) == original_bytes);
}

// A damaged file of 1 GiB: a short recording's media written again and again
// after its own header, without index.
bool WriteLarge(const std::string& original, const std::string& path) {
  const auto bytes = testing::ReadBytes(original);
  const auto boxes = testing::TopLevelBoxes(bytes);
  const testing::Box* mdat = testing::FindBox(boxes, "mdat");
  if (!mdat) return false;
  const int64_t begin = mdat->offset + 8;
  const int64_t end = mdat->offset + mdat->size;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite(bytes.data(), 1, size_t(begin), out) == size_t(begin);
  for (int64_t size = begin; ok && size < (int64_t(1) << 30); size += end - begin) {
    ok = std::fwrite(bytes.data() + begin, 1, size_t(end - begin), out) == size_t(end - begin);
  }
  return std::fclose(out) == 0 && ok;
}

// Cancels once the output holds the given percent of the damaged file's
// bytes, as the repair job does. The write stops before its end, leaves no
// file, and the progress rises through the write. A whole output would be
// longer than the damaged file: it holds all of the damaged file's samples,
// after boxes no longer than the damaged file's, and the index after them.
// The repair runs at a lower priority than the watch, so that a busy machine
// delays the watch less than the write.
TEST(WriteTest, CancelStopsTheWriteOfALargeRepair) {
  const std::string original = testing::Media(kEncode, "mp4");
  const RemovedAtEnd damaged{Scratch("large_" + std::to_string(getpid()) + ".mp4")};
  ASSERT_TRUE(WriteLarge(original, damaged.path));
  const int64_t damaged_size = SizeOf(damaged.path);
  const RemovedAtEnd output{Scratch("large_out_" + std::to_string(getpid()) + ".mp4")};
  // Late in the write, but with a hundred megabytes still to go: a loaded
  // machine may keep the watch away for longer than the last percent takes.
  for (const int percent : {10, 50, 90}) {
    SCOPED_TRACE(std::to_string(percent) + "% written");
    std::remove(output.path.c_str());
    Mp4 engine;
    std::atomic<bool> done{false};
    RepairStatus status = kRepairOk;
    std::thread repair([&] {
      setpriority(PRIO_PROCESS, pid_t(gettid()), 10);
      status = engine.Repair(damaged.path, original, output.path);
      done = true;
    });
    std::vector<int> seen;
    int64_t largest = 0;
    while (!done.load()) {
      const int64_t size = SizeOf(output.path);
      largest = std::max(largest, size);
      if (size > 0) seen.push_back(engine.GetProgress());
      if (size >= damaged_size * percent / 100) {
        engine.Cancel();
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    repair.join();
    largest = std::max(largest, SizeOf(output.path));
    EXPECT_EQ(status, kRepairCancelled);
    EXPECT_FALSE(Exists(output.path));
    EXPECT_GE(largest, damaged_size * percent / 100);
    EXPECT_LE(largest, damaged_size);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_LT(seen.front(), seen.back()) << "no rise of the progress seen while writing";
  }
}

}  // namespace
}  // namespace cvn::mp4repair
