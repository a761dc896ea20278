// Every status of Mp4::Repair, one case each, and what each leaves on disk.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/log.h>
}

#include "llog/llog.h"
#include "mp4.h"
#include "recordings.h"
#include "repair_oracle.h"
#include "test_media.h"

namespace cvn::mp4repair {
namespace {

// The damaged files and references of the status cases come from this one recipe. The settings ask
// for no B-frames (-bf 0), so pictures are stored in the order they are shown.
const testing::Recording kRecording = {"Status", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac",
                                       "mp4"};

bool Exists(const std::string& path) {
  struct stat st {};
  // A path that cannot be resolved for whatever reason, a missing parent directory included,
  // counts as not existing.
  return stat(path.c_str(), &st) == 0;
}

std::string Scratch(const std::string& name) { return testing::TestDir() + "/status_" + name; }

// The original cut where its index begins.
std::string Truncated() {
  return testing::Derived(testing::Original(kRecording), "truncated", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    // The box's offset is its first byte, so the cut removes the whole index and whatever follows
    // it, while the boxes before it keep their positions. The pointer from FindBox is read within
    // the expression that holds the temporary box list.
    bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
    testing::WriteBytes(path, bytes);
  });
}

std::string PlainReference() {
  return testing::Derived(testing::Reference(kRecording), "plain", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    const auto boxes = testing::TopLevelBoxes(bytes);
    // The boxes end where the trailer begins, so cutting at the end of the last one drops the
    // trailer and leaves an ordinary MP4. This relies on the boxes being listed in file order.
    bytes.resize(size_t(boxes.back().offset + boxes.back().size));
    testing::WriteBytes(path, bytes);
  });
}

// A trailer tail that names version 3 and a block of size 0.
std::string BrokenTrailerReference() {
  return testing::Derived(PlainReference(), "broken trailer", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    const std::string tag = "8db42d694ccc418790edff439fe026bf";
    bytes.insert(bytes.end(), 32, 0);
    // The tail is 32 zero bytes, these 8 bytes and the 32 characters of the tag, 72 bytes in all.
    // The size comes first and the version second, each four bytes with the low byte first.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 3, 0, 0, 0});
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    testing::WriteBytes(path, bytes);
  });
}

// The reference with its video sample size table claiming more entries
// than the box holds.
std::string BrokenTableReference() {
  return testing::Derived(PlainReference(), "broken stsz", [](const std::string& path) {
    auto bytes = testing::ReadBytes(path);
    const std::string type = "stsz";
    auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    // The iterator stands on the box type, so the count starts 12 bytes on, after the type, the
    // version with its flags, and the common sample size. The number is big-endian: a count of
    // 125, 0x0000007d, would become 0x7f00007d, over two thousand million entries.
    at[4 + 4 + 4] = 0x7f;  // high byte of the sample count
    testing::WriteBytes(path, bytes);
  });
}

// The media data cut right after its first sample.
std::string OneSample() {
  return testing::Derived(Truncated(), "one sample", [](const std::string& path) {
    // Packet positions are taken from the original, because the truncated file has no index to
    // list them from. They hold for both files, since the truncation only removed bytes from the
    // end.
    auto packets = testing::Packets(testing::Original(kRecording));
    // Packets of the two streams need not be listed in file order, and the cut must fall behind
    // the one stored first.
    std::sort(packets.begin(), packets.end(),
              [](const auto& a, const auto& b) { return a.pos < b.pos; });
    auto bytes = testing::ReadBytes(path);
    bytes.resize(size_t(packets[0].pos + packets[0].size));
    testing::WriteBytes(path, bytes);
  });
}

std::string Garbage() {
  const std::string path = Scratch("garbage.mp4");
  // The fixed seed gives the same 200000 bytes on every call and every run, so a case built on
  // them cannot pass or fail by chance.
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(200000);
  for (auto& b : bytes) b = uint8_t(random());
  testing::WriteBytes(path, bytes);
  return path;
}

struct Paths {
  std::string damaged;
  std::string reference;
  // Left empty, the test names the output after the case.
  std::string output;
};

struct Case {
  const char* name;
  // A function rather than ready paths: the table is built when the program starts, but the media
  // is made only when the case runs.
  std::function<Paths()> paths;
  std::function<void(Mp4&)> before;  // what happens to the engine before Repair
  RepairStatus status;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The parameterized cases run as Statuses/StatusTest. The plain TEST(StatusTest, ...) cases
// further down form a suite of their own and have no parameter to read.
class StatusTest : public ::testing::TestWithParam<Case> {};

TEST_P(StatusTest, RepairAnswersWithItsStatus) {
  const Case& c = GetParam();
  Paths paths = c.paths();
  if (paths.output.empty()) paths.output = Scratch(std::string(c.name) + "_out.mp4");
  // An output left by an earlier run would otherwise fail the check that an unsuccessful repair
  // leaves no file.
  std::remove(paths.output.c_str());
  const auto damaged_before = testing::ReadBytes(paths.damaged);
  Mp4 engine;
  // This acts on the same engine that repairs next. The cancelled case thus also requires that
  // Repair does not forget a Cancel made before it started.
  if (c.before) c.before(engine);
  EXPECT_EQ(engine.Repair(paths.damaged, paths.reference, paths.output), c.status);
  if (c.status != kRepairOk && paths.output != paths.damaged) EXPECT_FALSE(Exists(paths.output));
  EXPECT_EQ(testing::ReadBytes(paths.damaged), damaged_before);
  if (c.status == kRepairOk) {
    const auto boxes = testing::TopLevelBoxes(testing::ReadBytes(paths.output));
    // Stops the test here when boxes are missing, since the lines below index the first three.
    // Their order puts the index behind the media data.
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].type, "ftyp");
    EXPECT_EQ(boxes[1].type, "mdat");
    EXPECT_EQ(boxes[2].type, "moov");
  }
}

const Case kCases[] = {
    {"Repaired", [] { return Paths{Truncated(), testing::Reference(kRecording), ""}; }, nullptr,
     kRepairOk},
    {"ReferenceWithoutTrailer", [] { return Paths{Truncated(), PlainReference(), ""}; }, nullptr,
     kRepairOk},
    {"TrailerUnreadable", [] { return Paths{Truncated(), BrokenTrailerReference(), ""}; },
     nullptr, kRepairTrailerReadFailed},
    {"CancelledBeforeTheScan",
     [] { return Paths{Truncated(), testing::Reference(kRecording), ""}; },
     [](Mp4& engine) { engine.Cancel(); }, kRepairCancelled},
    {"NoMediaData", [] { return Paths{Garbage(), testing::Reference(kRecording), ""}; }, nullptr,
     kRepairFailed},
    {"OneSampleOnly", [] { return Paths{OneSample(), testing::Reference(kRecording), ""}; },
     nullptr, kRepairFailed},
    {"DamagedFileMissing",
     [] {
       return Paths{Scratch("missing.mp4"), testing::Reference(kRecording), ""};
     },
     nullptr, kRepairFailed},
    {"OutputNotWritable",
     [] {
       // Opening a file for writing does not create its parent directories, so this output cannot
       // be made.
       return Paths{Truncated(), testing::Reference(kRecording), Scratch("no/such/dir/out.mp4")};
     },
     nullptr, kRepairFailed},
    {"OutputIsTheDamagedFile",
     [] {
       const std::string copy = Scratch("self.mp4");
       testing::WriteBytes(copy, testing::ReadBytes(Truncated()));
       return Paths{copy, testing::Reference(kRecording), copy};
     },
     nullptr, kRepairFailed},
    {"NonAsciiPaths",
     [] {
       // All three paths carry non-ASCII names, each in another script, and this one a space as
       // well. The inputs are copied because the helpers choose the names of the files they make.
       const std::string damaged = Scratch("видео повреждено.mp4");
       const std::string reference = Scratch("référence.mp4");
       testing::WriteBytes(damaged, testing::ReadBytes(Truncated()));
       testing::WriteBytes(reference, testing::ReadBytes(testing::Reference(kRecording)));
       return Paths{damaged, reference, Scratch("修复.mp4")};
     },
     nullptr, kRepairOk},
    {"ReferenceIsDamaged", [] { return Paths{Truncated(), Truncated(), ""}; }, nullptr,
     kRepairReferenceUnreadable},
    {"ReferenceMissing", [] { return Paths{Truncated(), Scratch("missing_reference.mp4"), ""}; },
     nullptr, kRepairReferenceUnreadable},
    {"ReferenceTableBroken", [] { return Paths{Truncated(), BrokenTableReference(), ""}; },
     nullptr, kRepairReferenceUnreadable},
};

INSTANTIATE_TEST_SUITE_P(Statuses, StatusTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest wants these names unique and free of spaces and
                           // punctuation. They also name the default output files, so a duplicate
                           // would make two cases share one.
                           return std::string(info.param.name);
                         });

// The detectors quieten FFmpeg while they probe; the caller's level returns.
TEST(StatusTest, FfmpegLogLevelIsRestored) {
  // Differs from FFmpeg's default level, so a repair that merely reset the default would be
  // noticed. The level is global to the process.
  av_log_set_level(AV_LOG_WARNING);
  EXPECT_EQ(Mp4().Repair(Truncated(), testing::Reference(kRecording), Scratch("level.mp4")),
            kRepairOk);
  EXPECT_EQ(av_log_get_level(), AV_LOG_WARNING);
}

// A track of the reference that the damaged file has no sample of is written
// without the reference's tables.
TEST(StatusTest, TrackWithoutSamplesIsWrittenEmpty) {
  const std::string original = testing::Original(kRecording);
  const std::string video_only =
      testing::Derived(original, "video only", [&original](const std::string& path) {
        auto bytes = testing::ReadBytes(original);
        auto packets = testing::Packets(original);
        std::sort(packets.begin(), packets.end(),
                  [](const auto& a, const auto& b) { return a.pos < b.pos; });
        // Keeps all that precedes the first sample, the media header included. The size in that
        // header still counts the audio left out below, so it exceeds what the file holds.
        std::vector<uint8_t> damaged(bytes.begin(), bytes.begin() + packets.front().pos);
        for (const auto& p : packets) {
          if (p.stream != 0) continue;
          // Video samples are joined without gaps, in file order. No index is copied, so the scan
          // has to find them.
          damaged.insert(damaged.end(), bytes.begin() + p.pos, bytes.begin() + p.pos + p.size);
        }
        testing::WriteBytes(path, damaged);
      });
  const std::string output = Scratch("video_only_repaired.mp4");
  ASSERT_EQ(Mp4().Repair(video_only, testing::Reference(kRecording), output), kRepairOk);
  EXPECT_EQ(testing::DecodeErrors(output), "");
  int audio = 0;
  int video = 0;
  // The conditional picks the counter to increment; any stream other than 0 counts as audio.
  for (const auto& p : testing::Packets(output)) (p.stream == 0 ? video : audio)++;
  EXPECT_EQ(audio, 0);
  EXPECT_EQ(video, 125);
}

// Status 3: the file system refuses the trailer after the media was written.
TEST(StatusTest, TrailerNotWritable) {
  const std::string damaged = Truncated();
  const std::string reference = testing::Reference(kRecording);
  const std::string plain = PlainReference();
  const std::string without = Scratch("without_trailer.mp4");
  // A first repair without a trailer measures how large the output is just before the trailer
  // would be added.
  ASSERT_EQ(Mp4().Repair(damaged, plain, without), kRepairOk);
  struct stat st {};
  ASSERT_EQ(stat(without.c_str(), &st), 0);

  const std::string output = Scratch("limited.mp4");
  std::remove(output.c_str());
  rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  // The limit equals that size: the media and the index still fit, and the trailer's first byte is
  // one too many. Only the soft limit is lowered, so it can be raised again without privileges.
  limited.rlim_cur = rlim_t(st.st_size);
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with EFBIG, so it must be set before the limit is.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const RepairStatus status = Mp4().Repair(damaged, reference, output);
  // The limit holds for the whole process, so it is lifted before anything is checked, and before
  // the signal's old handler returns.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, kRepairTrailerWriteFailed);
  EXPECT_FALSE(Exists(output));
}

// A second thread stops a running scan, as the repair job does.
TEST(StatusTest, CancelFromAnotherThreadStopsTheScan) {
  const testing::Recording longer = {"Long", "-pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 -c:a aac",
                                     "mp4"};
  // Sixty seconds at 25 pictures a second, 1500 in all, give the monitor time to catch the scan
  // while it runs.
  const std::string original = testing::Media(
      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 60 -ac 2 "
      "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 25 -c:a aac",
      "mp4");
  const std::string damaged =
      testing::Derived(original, "truncated", [](const std::string& path) {
        auto bytes = testing::ReadBytes(path);
        bytes.resize(size_t(testing::FindBox(testing::TopLevelBoxes(bytes), "moov")->offset));
        testing::WriteBytes(path, bytes);
      });
  const std::string output = Scratch("cancelled.mp4");
  std::remove(output.c_str());
  Mp4 engine;
  std::atomic<bool> done{false};
  // Needs no atomic: the monitor writes it, and this thread reads it only after the join.
  int progress_seen = -1;
  std::thread monitor([&] {
    while (!done.load()) {
      const int progress = engine.GetProgress();
      // Waiting for the first percent shows that the scan is under way, unlike the case that
      // cancels before Repair.
      if (progress >= 1) {
        progress_seen = progress;
        engine.Cancel();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const RepairStatus status = engine.Repair(damaged, original, output);
  // Ends the monitor when the repair returned before any progress was seen; without it the join
  // would wait forever.
  done = true;
  monitor.join();
  EXPECT_EQ(status, kRepairCancelled);
  EXPECT_GE(progress_seen, 1);
  EXPECT_LE(engine.GetProgress(), 99);
  EXPECT_FALSE(Exists(output));
}

// Hands every record the engine logs to `on_record` while it lives, on the
// thread that logs it.
class LogTap {
 public:
  explicit LogTap(std::function<void(const std::string&)> on_record)
      : on_record_(std::move(on_record)) {
    cookie_io_functions_t io{};
    // A lambda without captures converts to the C function pointer wanted here, so the object
    // travels as the cookie. Returning the full size tells stdio that nothing is left to write.
    io.write = [](void* cookie, const char* data, size_t size) -> ssize_t {
      static_cast<LogTap*>(cookie)->on_record_(std::string(data, size));
      return ssize_t(size);
    };
    file_ = fopencookie(this, "w", io);
    llog::LogSink* sink = llog::GetLogSink();
    // The file is swapped under the sink's own mutex, the one that guards it against other
    // threads.
    std::lock_guard<std::mutex> lock(sink->mutex);
    before_ = sink->file;
    sink->file = file_;
  }
  ~LogTap() {
    llog::LogSink* sink = llog::GetLogSink();
    {
      // The old file goes back before the tap's stream is closed, so the sink never points at a
      // closed one. The lock ends with this block, ahead of fclose, whose last flush may still
      // call on_record_.
      std::lock_guard<std::mutex> lock(sink->mutex);
      sink->file = before_;
    }
    std::fclose(file_);
  }
  // The stream holds this object's address, and a copy would close the same stream a second time.
  LogTap(const LogTap&) = delete;
  LogTap& operator=(const LogTap&) = delete;

 private:
  std::function<void(const std::string&)> on_record_;
  FILE* file_ = nullptr;
  // Borrowed from the sink and given back; only file_ is closed here.
  FILE* before_ = nullptr;
};

// A damaged file that cannot be opened any more once the first way of finding
// its media data failed: each further way is still tried, and the repair
// fails without an output.
TEST(StatusTest, EveryFurtherStrategyIsTriedAfterTheDamagedFileVanished) {
  const std::string damaged = Scratch("vanishing.mp4");
  // A copy, because the test renames the file away.
  testing::WriteBytes(damaged, testing::ReadBytes(Garbage()));
  const std::string away = damaged + ".away";
  std::remove(away.c_str());
  const std::string output = Scratch("vanishing_out.mp4");
  std::remove(output.c_str());
  int tries = 0;
  int unopened = 0;
  RepairStatus status = kRepairOk;
  {
    LogTap tap([&](const std::string& record) {
      if (record.find("Could not open file: " + damaged) != std::string::npos) ++unopened;
      if (record.find("Trying a different approach to locate mdat start") == std::string::npos)
        return;
      // The record arrives on the repairing thread, so the rename is finished before the engine
      // goes on to its next attempt. ASSERT_EQ here leaves only the lambda, not the test.
      if (++tries == 1) ASSERT_EQ(std::rename(damaged.c_str(), away.c_str()), 0);
    });
    status = Mp4().Repair(damaged, testing::Reference(kRecording), output);
  }
  EXPECT_EQ(status, kRepairFailed);
  EXPECT_EQ(tries, 3);
  // The first attempt could still open the file. Each of the three after it is announced and then
  // fails to open it, so both counters reach 3.
  EXPECT_EQ(unopened, 3);
  EXPECT_FALSE(Exists(output));
  std::remove(away.c_str());
}

// The damaged file and the reference are never opened for writing.
TEST(StatusTest, InputsAreOnlyRead) {
  const std::string damaged = Truncated();
  const std::string reference = testing::Reference(kRecording);
  // Non-blocking, so that reading an empty queue fails at once instead of waiting.
  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  for (const std::string& path : {damaged, reference}) {
    // The watches start after both files are made, or making them would be reported.
    // IN_CLOSE_WRITE also catches a file opened for writing and closed without a change.
    ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB), 0);
  }
  const std::string output = Scratch("read_only.mp4");
  // The temporary engine is destroyed at the end of this statement, so files it closes in doing so
  // are reported before the read below.
  EXPECT_EQ(Mp4().Repair(damaged, reference, output), kRepairOk);
  char events[4096];
  // A negative result means no event is queued. The buffer must have room for at least one event,
  // because too small a buffer makes read fail as well.
  EXPECT_LT(read(watch, events, sizeof(events)), 0) << "an input was opened for writing";
  close(watch);
}

}  // namespace
}  // namespace cvn::mp4repair
