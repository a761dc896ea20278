// decodable_samples_bench [work folder]
// Makes (once) a 30 s 1080p H.264 + AAC recording with the ffmpeg tool and
// prints, in one run, the time of the decodable sample count of it against
// `ffmpeg -i F -f null -`: seven pairs of whole-process runs (count, ffmpeg,
// count, ...) with the file in the page cache, their medians and the ratio.
//
// decodable_samples_bench --count F: one count, printed (the process the
// pairs time).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_repair/decodable_samples.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPairs = 7;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

double Seconds(const std::function<bool()>& action, bool* ok) {
  const auto start = Clock::now();
  *ok = action() && *ok;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int Count(const std::string& path) {
  const auto counts = repair::CountDecodableSamples(path, nullptr);
  if (!counts) return 1;
  std::printf("%lld video, %lld audio, %lld failed\n", static_cast<long long>(counts->video),
              static_cast<long long>(counts->audio), static_cast<long long>(counts->failed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--count") return Count(argv[2]);
  const std::string dir = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string() + "/decodable_bench";
  std::filesystem::create_directories(dir);
  const std::string recording = dir + "/h264-aac-1080p-30s.mp4";
  if (!Exists(recording)) {
    const std::string partial = recording + ".part.mp4";
    if (!Run("ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i "
             "sine=frequency=440:sample_rate=48000 -t 30 -pix_fmt yuv420p -c:v libx264 -preset veryfast "
             "-crf 16 -g 50 -c:a aac -b:a 192k " +
             Quoted(partial)) ||
        std::rename(partial.c_str(), recording.c_str()) != 0) {
      std::fprintf(stderr, "cannot make %s\n", recording.c_str());
      return 1;
    }
  }
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const std::string count = Quoted(self) + " --count " + Quoted(recording) + " > /dev/null";
  const std::string ffmpeg = "ffmpeg -v error -i " + Quoted(recording) + " -f null -";
  bool ok = Run(count) && Run(ffmpeg);  // warm the page cache
  std::vector<double> counts, ffmpegs;
  for (int pair = 0; pair < kPairs; ++pair) {
    counts.push_back(Seconds([&] { return Run(count); }, &ok));
    ffmpegs.push_back(Seconds([&] { return Run(ffmpeg); }, &ok));
  }
  if (!ok) {
    std::fprintf(stderr, "a run failed\n");
    return 1;
  }
  std::printf("30 s 1080p H.264 + AAC, medians of %d pairs: count %.2f s, ffmpeg -f null %.2f s, ratio %.2f\n",
              kPairs, Median(counts), Median(ffmpegs), Median(counts) / Median(ffmpegs));
  return 0;
}
