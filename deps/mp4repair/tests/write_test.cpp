// Writing the repaired file: the media copied by the kernel or through a
// buffer gives the same bytes, a refused write leaves nothing, and a cancel
// stops the write of a large repair part-way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string Scratch(const std::string& name) { return testing::TestDir() + "/write_" + name; }

// The recording cut where its index begins.
std::string Truncated(const std::string& original) {
  return testing::Derived(original, "truncated", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
}

// A copy of the damaged file in shared memory, another file system: the
// kernel refuses to copy from it to the test folder, so the media goes
// through a buffer. Empty when there is no such file system here.
std::string OnAnotherFileSystem(const std::string& damaged) {
  const std::string path = "/dev/shm/salvora_write_test_" + std::to_string(getpid()) + ".mp4";
  const auto bytes = testing::ReadBytes(damaged);
  testing::WriteBytes(path, bytes);
  const int in = open(path.c_str(), O_RDONLY);
  const std::string probe = Scratch("probe_" + std::to_string(getpid()));
  const int out = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  loff_t from = 0;
  const bool refused = in >= 0 && out >= 0 &&
                       copy_file_range(in, &from, out, nullptr, 16, 0) < 0 && errno == EXDEV;
  if (in >= 0) close(in);
  if (out >= 0) close(out);
  std::remove(probe.c_str());
  if (refused) return path;
  std::remove(path.c_str());
  return "";
}

TEST(WriteTest, BufferedCopyGivesTheKernelCopysBytes) {
  const std::string original = testing::Media(kEncode, "mp4");
  const std::string damaged = Truncated(original);
  const std::string elsewhere = OnAnotherFileSystem(damaged);
  if (elsewhere.empty()) GTEST_SKIP() << "no other file system to copy from";
  const std::string by_kernel = Scratch("kernel.mp4");
  const std::string by_buffer = Scratch("buffer.mp4");
  EXPECT_EQ(Mp4().Repair(damaged, original, by_kernel), kRepairOk);
  EXPECT_EQ(Mp4().Repair(elsewhere, original, by_buffer), kRepairOk);
  std::remove(elsewhere.c_str());
  const auto kernel_bytes = testing::ReadBytes(by_kernel);
  EXPECT_GT(kernel_bytes.size(), 1000000u);
  EXPECT_TRUE(kernel_bytes == testing::ReadBytes(by_buffer));
  std::remove(by_kernel.c_str());
  std::remove(by_buffer.c_str());
}

// The file size limit cuts the write of the media short (the kernel copy and
// the buffered one alike): the repair fails, its output is gone and the
// damaged file is as it was.
TEST(WriteTest, WriteCutShortLeavesNothing) {
  const std::string original = testing::Media(kEncode, "mp4");
  const std::string damaged = Truncated(original);
  const std::string elsewhere = OnAnotherFileSystem(damaged);
  std::vector<std::string> sources = {damaged};
  if (!elsewhere.empty()) sources.push_back(elsewhere);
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
  if (!elsewhere.empty()) std::remove(elsewhere.c_str());
}

// Removes a file when the test ends, however it ends.
struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { std::remove(path.c_str()); }
};

// A damaged file of 1 GiB: a short recording's media written again and again
// after its own header, without index.
bool WriteLarge(const std::string& original, const std::string& path) {
  const auto bytes = testing::ReadBytes(original);
  const testing::Box* mdat = testing::FindBox(testing::TopLevelBoxes(bytes), "mdat");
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

// A second thread cancels once the given percent of the output is written,
// as the repair job's poller does. The write stops before the output holds
// all of the damaged file's media, leaves no file, and the progress rises
// through the write.
TEST(WriteTest, CancelStopsTheWriteOfALargeRepair) {
  const std::string original = testing::Media(kEncode, "mp4");
  const RemovedAtEnd damaged{Scratch("large_" + std::to_string(getpid()) + ".mp4")};
  ASSERT_TRUE(WriteLarge(original, damaged.path));
  const RemovedAtEnd output{Scratch("large_out_" + std::to_string(getpid()) + ".mp4")};
  for (const int percent : {10, 50, 99}) {
    SCOPED_TRACE(std::to_string(percent) + "% written");
    const int at = Mp4::kScanShare + (100 - Mp4::kScanShare) * percent / 100;
    std::remove(output.path.c_str());
    Mp4 engine;
    std::atomic<bool> done{false};
    std::vector<int> seen;
    int64_t largest = 0;
    std::thread monitor([&] {
      while (!done.load()) {
        const int progress = engine.GetProgress();
        if (progress >= Mp4::kScanShare && (seen.empty() || seen.back() != progress)) {
          seen.push_back(progress);
        }
        largest = std::max(largest, SizeOf(output.path));
        if (progress >= at) {
          engine.Cancel();
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    const RepairStatus status = engine.Repair(damaged.path, original, output.path);
    done = true;
    monitor.join();
    EXPECT_EQ(status, kRepairCancelled);
    EXPECT_FALSE(Exists(output.path));
    ASSERT_FALSE(seen.empty());
    EXPECT_GE(seen.back(), at);
    EXPECT_GE(seen.size(), 2u) << "no rise of the progress seen while writing";
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, SizeOf(damaged.path));
  }
}

}  // namespace
}  // namespace cvn::mp4repair
