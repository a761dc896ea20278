// mp4repair_bench [work folder] [--large]
// Makes (once) two recordings with the ffmpeg tool, H.264 + AAC (about
// 450 MB) and MPEG-4 + AAC, cuts each at 70% of its media data, and prints
// for each, in one run, the repair time against its floor, one copy of the
// damaged file to the same disk (`cp --reflink=never`), and against a
// stream-copy remux of the original: seven rounds of whole-process runs
// (repair, copy, remux) with the files in the page cache, and the medians of
// the times and of each round's ratios. The repair is timed twice in each
// run: the whole process, which first loads FFmpeg's shared libraries, and
// the repair inside it, as the program runs it in its own process, where
// the libraries are loaded once. Then the time a cancel takes to stop
// the repair while it writes its output. With --large it also repairs a
// damaged file above 2,000,000,000 bytes (the media repeated), checks its
// 64-bit media box header and times a cancel of its write.
//
// mp4repair_bench --repair damaged reference output: one repair, its status
// as the exit code and its time inside the process on the standard output
// (the process the rounds time).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "llog/llog.h"
#include "mp4.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

double Seconds(const std::function<void()>& action) {
  const auto start = Clock::now();
  action();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs a repair process; true when it succeeded, with the time of the
// repair inside it that it printed.
bool RunRepair(const std::string& command, double* inside) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  const bool read = std::fscanf(pipe, "%lf", inside) == 1;
  return pclose(pipe) == 0 && read;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

struct Recording {
  const char* name;
  const char* source;   // ffmpeg input of the pictures
  const char* encoder;  // ffmpeg video encoder arguments
  int seconds;
};

const Recording kRecordings[] = {
    {"h264-aac", "testsrc2=size=1920x1080:rate=25",
     "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 4 -g 50", 118},
    {"mpeg4-aac", "testsrc2=size=1280x720:rate=30", "-pix_fmt yuv420p -c:v mpeg4 -q:v 2 -g 30",
     100},
};

bool Encode(const std::string& path, const Recording& recording, int seconds) {
  if (FileSize(path) > 0) return true;
  const std::string partial = path + ".part.mp4";
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " +
                              std::string(recording.source) +
                              " -f lavfi -i sine=sample_rate=48000 -t " + std::to_string(seconds) +
                              " " + recording.encoder + " -ac 2 -c:a aac -b:a 192k " +
                              Quoted(partial);
  return Run(command) && std::rename(partial.c_str(), path.c_str()) == 0;
}

// Offset and size of the first top-level box of the type.
bool FindBox(const std::string& path, const char* type, int64_t* offset, int64_t* size) {
  std::ifstream in(path, std::ios::binary);
  int64_t at = 0;
  const int64_t end = FileSize(path);
  while (at + 8 <= end) {
    uint8_t header[16];
    in.seekg(at);
    in.read(reinterpret_cast<char*>(header), 16);
    uint64_t length = (uint64_t(header[0]) << 24) | (uint64_t(header[1]) << 16) |
                      (uint64_t(header[2]) << 8) | header[3];
    if (length == 1) {
      length = 0;
      for (int i = 8; i < 16; ++i) length = (length << 8) | header[i];
    }
    if (length < 8) return false;
    if (std::memcmp(header + 4, type, 4) == 0) {
      *offset = at;
      *size = int64_t(length);
      return true;
    }
    at += int64_t(length);
  }
  return false;
}

// Copies `count` bytes of `from` starting at `begin`, `times` times, after
// `prefix` bytes of it.
bool Compose(const std::string& from, const std::string& to, int64_t prefix, int64_t begin,
             int64_t count, int times) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  if (!in || !out) return false;
  std::vector<char> buffer(1 << 22);
  auto copy = [&](int64_t at, int64_t n) {
    fseeko(in, at, SEEK_SET);
    while (n > 0) {
      const size_t chunk = size_t(std::min<int64_t>(n, int64_t(buffer.size())));
      if (std::fread(buffer.data(), 1, chunk, in) != chunk) return false;
      if (std::fwrite(buffer.data(), 1, chunk, out) != chunk) return false;
      n -= int64_t(chunk);
    }
    return true;
  };
  bool ok = copy(0, prefix);
  for (int i = 0; ok && i < times; ++i) ok = copy(begin, count);
  std::fclose(in);
  return std::fclose(out) == 0 && ok;
}

void ReadOnce(const std::string& path) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return;
  std::vector<char> buffer(1 << 20);
  while (std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size()) {
  }
  std::fclose(in);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Measured {
  double repair = 0;
  double inside = 0;
  double copy = 0;
  double remux = 0;
  double copy_ratio = 0;
  double inside_ratio = 0;
  double remux_ratio = 0;
};

// Seven rounds of whole processes on the damaged copy of one recording.
bool Measure(const std::string& self, const std::string& dir, const Recording& recording,
             Measured* measured) {
  const std::string original = dir + "/" + recording.name + "-original.mp4";
  const std::string reference = dir + "/" + recording.name + "-reference.mp4";
  const std::string damaged = dir + "/" + recording.name + "-damaged.mp4";
  const std::string copied = dir + "/" + recording.name + "-copied.mp4";
  const std::string remuxed = dir + "/" + recording.name + "-remuxed.mp4";
  const std::string repaired = dir + "/" + recording.name + "-repaired.mp4";
  if (!Encode(original, recording, recording.seconds) || !Encode(reference, recording, 2)) {
    std::fprintf(stderr, "could not encode %s\n", recording.name);
    return false;
  }
  int64_t mdat = 0;
  int64_t mdat_size = 0;
  if (!FindBox(original, "mdat", &mdat, &mdat_size)) return false;
  const int64_t cut = mdat + 8 + (mdat_size - 8) * 7 / 10;
  if (FileSize(damaged) != cut && !Compose(original, damaged, cut, 0, 0, 0)) return false;
  std::printf("%s: original %.1f MB, damaged %.1f MB\n", recording.name,
              double(FileSize(original)) / 1e6, double(cut) / 1e6);
  const std::string repair = Quoted(self) + " --repair " + Quoted(damaged) + " " +
                             Quoted(reference) + " " + Quoted(repaired);
  const std::string copy = "cp --reflink=never " + Quoted(damaged) + " " + Quoted(copied);
  const std::string remux = "ffmpeg -nostdin -v error -y -i " + Quoted(original) +
                            " -map 0 -c copy " + Quoted(remuxed);
  for (const std::string& path : {original, damaged, reference}) ReadOnce(path);
  // One unmeasured run of each warms the cache with the outputs and tools.
  double inside = 0;
  if (!RunRepair(repair, &inside) || !Run(copy) || !Run(remux)) {
    std::fprintf(stderr, "%s: the repair, the copy or the remux failed\n", recording.name);
    return false;
  }
  std::vector<double> repairs;
  std::vector<double> insides;
  std::vector<double> copies;
  std::vector<double> remuxes;
  std::vector<double> copy_ratios;
  std::vector<double> inside_ratios;
  std::vector<double> remux_ratios;
  for (int i = 0; i < kRounds; ++i) {
    bool ok = true;
    // Each writes a new file: an output left from the run before would first
    // be cut, which costs a file system more than writing.
    auto timed = [&ok](const std::string& output, const std::string& command) {
      std::remove(output.c_str());
      return Seconds([&] { ok = Run(command) && ok; });
    };
    std::remove(repaired.c_str());
    const double a = Seconds([&] { ok = RunRepair(repair, &inside); });
    const double b = timed(copied, copy);
    const double c = timed(remuxed, remux);
    if (!ok) return false;
    repairs.push_back(a);
    insides.push_back(inside);
    copies.push_back(b);
    remuxes.push_back(c);
    copy_ratios.push_back(a / b);
    inside_ratios.push_back(inside / b);
    remux_ratios.push_back(a / c);
    std::printf("  round %d: repair %.3f s (%.3f s inside the process), copy %.3f s, "
                "remux %.3f s, repair / copy %.2f (%.2f), repair / remux %.2f\n",
                i + 1, a, inside, b, c, a / b, inside / b, a / c);
    std::fflush(stdout);
  }
  for (const std::string& path : {copied, remuxed}) std::remove(path.c_str());
  measured->repair = Median(repairs);
  measured->inside = Median(insides);
  measured->copy = Median(copies);
  measured->remux = Median(remuxes);
  measured->copy_ratio = Median(copy_ratios);
  measured->inside_ratio = Median(inside_ratios);
  measured->remux_ratio = Median(remux_ratios);
  return true;
}

// Repairs in this process and cancels once half of the output is written,
// as the repair job does; the time from the cancel to the end of Repair.
bool CancelWhileWriting(const std::string& damaged, const std::string& reference,
                        const std::string& output, const char* name) {
  std::remove(output.c_str());
  cvn::mp4repair::Mp4 engine;
  constexpr int kHalfWritten =
      cvn::mp4repair::Mp4::kScanShare + (100 - cvn::mp4repair::Mp4::kScanShare) / 2;
  std::atomic<bool> done{false};
  Clock::time_point cancelled{};
  int at = -1;
  std::thread monitor([&] {
    while (!done.load()) {
      at = engine.GetProgress();
      if (at >= kHalfWritten) {
        cancelled = Clock::now();
        engine.Cancel();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const int status = engine.Repair(damaged, reference, output);
  const Clock::time_point returned = Clock::now();
  done = true;
  monitor.join();
  const bool left = FileSize(output) >= 0;
  if (status != cvn::mp4repair::kRepairCancelled || left) {
    std::printf("%s: cancel while writing: status %d, output left: %s\n", name, status,
                left ? "yes" : "no");
    std::remove(output.c_str());
    return false;
  }
  std::printf("%s: cancel at %d%% of the bar (half of the output written) took effect in "
              "%.3f s (limit 0.5 s), no output left\n",
              name, at, std::chrono::duration<double>(returned - cancelled).count());
  return true;
}

int RepairLarge(const std::string& dir) {
  const Recording& recording = kRecordings[0];
  const std::string original = dir + "/" + recording.name + "-original.mp4";
  const std::string reference = dir + "/" + recording.name + "-reference.mp4";
  int64_t moov = 0;
  int64_t moov_size = 0;
  int64_t mdat = 0;
  int64_t mdat_size = 0;
  if (!FindBox(original, "moov", &moov, &moov_size) ||
      !FindBox(original, "mdat", &mdat, &mdat_size)) {
    return 1;
  }
  // The media data repeated until it is above 2,000,000,000 bytes.
  const std::string huge = dir + "/damaged-large.mp4";
  const std::string huge_out = dir + "/repaired-large.mp4";
  const int64_t media_begin = mdat + 8;
  const int64_t media = moov - media_begin;
  const int copies = int(2000000000 / media) + 1;
  if (FileSize(huge) != media_begin + media * copies &&
      !Compose(original, huge, media_begin, media_begin, media, copies)) {
    std::fprintf(stderr, "could not compose the large file\n");
    return 1;
  }
  int status = -1;
  const double seconds =
      Seconds([&] { status = cvn::mp4repair::Mp4().Repair(huge, reference, huge_out); });
  int64_t out_mdat = 0;
  int64_t out_mdat_size = 0;
  uint8_t header[16] = {};
  bool found = status == 0 && FindBox(huge_out, "mdat", &out_mdat, &out_mdat_size);
  if (FILE* out = found ? std::fopen(huge_out.c_str(), "rb") : nullptr) {
    fseeko(out, out_mdat, SEEK_SET);
    found = std::fread(header, 1, 16, out) == 16;
    std::fclose(out);
  }
  const bool wide = found && header[3] == 1 && std::memcmp(header + 4, "mdat", 4) == 0;
  std::printf("large: %.2f GB damaged, status %d, %.3f s, 64-bit media header: %s, media box "
              "%lld bytes\n",
              double(FileSize(huge)) / 1e9, status, seconds, wide ? "yes" : "no",
              static_cast<long long>(out_mdat_size));
  std::remove(huge_out.c_str());
  const bool stopped = CancelWhileWriting(huge, reference, huge_out, "large");
  return wide && stopped ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
  if (argc == 5 && std::strcmp(argv[1], "--repair") == 0) {
    int status = -1;
    const double seconds =
        Seconds([&] { status = cvn::mp4repair::Mp4().Repair(argv[2], argv[3], argv[4]); });
    std::printf("%.6f\n", seconds);
    return status;
  }
  // Recordings are kept between runs, outside the source tree unless a folder is given.
  std::string dir = (std::filesystem::temp_directory_path() / "mp4repair-bench").string();
  bool large = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else {
      dir = argv[i];
    }
  }
  Run("mkdir -p " + Quoted(dir));
  std::printf("making the recordings (once)...\n");
  std::fflush(stdout);
  const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
  std::vector<Measured> results;
  for (const Recording& recording : kRecordings) {
    Measured measured;
    if (!Measure(self, dir, recording, &measured)) return 1;
    results.push_back(measured);
  }
  std::printf("\nmedians of %d rounds, warm cache:\n", kRounds);
  for (size_t i = 0; i < results.size(); ++i) {
    const Measured& m = results[i];
    std::printf("%-10s repair %6.3f s (inside the process %6.3f s)  cp --reflink=never %6.3f s  "
                "remux -c copy %6.3f s  repair / copy %.2f (inside the process %.2f)  "
                "repair / remux %.2f\n",
                kRecordings[i].name, m.repair, m.inside, m.copy, m.remux, m.copy_ratio,
                m.inside_ratio, m.remux_ratio);
  }
  const std::string name = kRecordings[0].name;
  if (!CancelWhileWriting(dir + "/" + name + "-damaged.mp4", dir + "/" + name + "-reference.mp4",
                          dir + "/" + name + "-cancelled.mp4", kRecordings[0].name)) {
    return 1;
  }
  return large ? RepairLarge(dir) : 0;
}
