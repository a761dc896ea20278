// mp4repair_bench [work folder] [--large]
// Makes (once) a recording of at least 500 MB of H.264 and AAC with the ffmpeg
// tool, cuts it where its index begins, and prints in one run the repair time
// against a stream-copy remux of the original and against reading the damaged
// file once. With --large it also repairs a damaged file above 2,000,000,000
// bytes (the media repeated) and checks its 64-bit media box header.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "llog/llog.h"
#include "mp4.h"

namespace {

using Clock = std::chrono::steady_clock;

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

bool Encode(const std::string& path, int seconds, const char* pattern) {
  if (FileSize(path) > 0) return true;
  const std::string partial = path + ".part.mp4";
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i " + std::string(pattern) +
      "=size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=48000 -t " +
      std::to_string(seconds) +
      " -ac 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -qp 1 -g 50 -c:a aac -b:a 192k '" +
      partial + "'";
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

double ReadOnce(const std::string& path) {
  return Seconds([&] {
    FILE* in = std::fopen(path.c_str(), "rb");
    std::vector<char> buffer(1 << 20);
    while (std::fread(buffer.data(), 1, buffer.size(), in) == buffer.size()) {
    }
    std::fclose(in);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "mp4repair-bench";
  bool large = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else {
      dir = argv[i];
    }
  }
  llog::GetLogOptions()->minLevel = llog::kSeverityWARNING;
  Run("mkdir -p '" + dir + "'");
  const std::string original = dir + "/original.mp4";
  const std::string reference = dir + "/reference.mp4";
  const std::string damaged = dir + "/damaged.mp4";
  const std::string remuxed = dir + "/remuxed.mp4";
  const std::string repaired = dir + "/repaired.mp4";
  std::printf("making the recordings (once)...\n");
  std::fflush(stdout);
  if (!Encode(original, 120, "testsrc2") || !Encode(reference, 2, "testsrc")) {
    std::fprintf(stderr, "could not encode the recordings\n");
    return 1;
  }
  int64_t moov = 0;
  int64_t moov_size = 0;
  int64_t mdat = 0;
  int64_t mdat_size = 0;
  if (!FindBox(original, "moov", &moov, &moov_size) ||
      !FindBox(original, "mdat", &mdat, &mdat_size) ||
      (FileSize(damaged) != moov && !Compose(original, damaged, moov, 0, 0, 0))) {
    std::fprintf(stderr, "could not cut the recording\n");
    return 1;
  }
  std::printf("original: %.1f MB, damaged: %.1f MB\n", double(FileSize(original)) / 1e6,
              double(moov) / 1e6);

  // Everything runs with the files in the page cache.
  ReadOnce(original);
  const double read = ReadOnce(damaged);
  const double remux = Seconds([&] {
    Run("ffmpeg -nostdin -v error -y -i '" + original + "' -map 0 -c copy '" + remuxed + "'");
  });
  int status = -1;
  const double repair = Seconds([&] {
    status = cvn::mp4repair::Mp4().Repair(damaged, reference, repaired);
  });
  if (status != 0) {
    std::fprintf(stderr, "repair failed with status %d\n", status);
    return 1;
  }
  std::printf("read once:   %7.3f s\n", read);
  std::printf("remux -c copy: %7.3f s\n", remux);
  std::printf("repair:      %7.3f s (%.1f MB/s)\n", repair, double(moov) / 1e6 / repair);
  std::printf("repair / remux: %.2f\n", repair / remux);
  std::printf("repair / read:  %.2f\n", repair / read);

  if (large) {
    // The media data five times over: above 2,000,000,000 bytes.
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
    const double seconds = Seconds([&] {
      status = cvn::mp4repair::Mp4().Repair(huge, reference, huge_out);
    });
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
    std::printf("large: %.2f GB damaged, status %d, %.3f s, 64-bit media header: %s, media "
                "box %lld bytes\n",
                double(FileSize(huge)) / 1e9, status, seconds, wide ? "yes" : "no",
                static_cast<long long>(out_mdat_size));
    std::remove(huge_out.c_str());
    if (!wide) return 1;
  }
  return 0;
}
