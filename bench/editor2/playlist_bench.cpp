// editor2_playlist_bench [work folder]
// Makes (once) a 10 s recording and 100 differently named links to it, then
// reads playlists of 1, 10, 50 and 100 of those segments through the media
// asset and prints the cost per packet of each (warm, best of three runs), and
// that of reading the file itself through the asset. A cost that grows with
// the segment count means per-packet work over the whole playlist.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor2/EmPlaylist.h"
#include "editor2/MediaAsset.h"
#include "llog/llog.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxSegments = 100;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

std::string SegmentPath(const std::string& folder, int i) {
  char name[32];
  std::snprintf(name, sizeof(name), "/seg%03d.mp4", i);
  return folder + name;
}

// Nanoseconds per packet of reading the url to its end, and the packet count.
double NsPerPacket(const std::string& url, long* packets) {
  auto asset = std::make_shared<cvn::MediaAsset>(url, 0);
  const auto start = Clock::now();
  if (asset->Load()) return -1.0;
  long count = 0;
  for (;;) {
    std::shared_ptr<cvn::MediaSample> sample;
    if (asset->ReadPacket(sample)) break;
    ++count;
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  *packets = count;
  return count > 0 ? ns / static_cast<double>(count) : -1.0;
}

double Best(const std::string& url, long* packets) {
  NsPerPacket(url, packets);  // warm
  double best = 1e300;
  for (int run = 0; run < 3; ++run) best = std::min(best, NsPerPacket(url, packets));
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/editor2_playlist_bench";
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string file = folder + "/recording.mp4";
  if (!Exists(file)) {
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=10 -f lavfi "
        "-i sine=frequency=440:sample_rate=48000:duration=10 -c:v libx264 -preset veryfast -bf 2 -g 30 "
        "-pix_fmt yuv420p -c:a aac -b:a 64k '" + file + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  for (int i = 0; i < kMaxSegments; ++i) {
    const std::string link = SegmentPath(folder, i);
    if (!Exists(link) && std::system(("ln -f '" + file + "' '" + link + "'").c_str()) != 0) return 1;
  }
  long packets = 0;
  const double plain = Best(file, &packets);
  std::printf("file itself: %ld packets, %.0f ns/packet\n", packets, plain);
  auto probe = std::make_shared<cvn::MediaAsset>(file, 0);
  if (probe->Load()) return 1;
  const double durationMs = probe->GetDuration();
  double first = 0.0;
  for (int count : {1, 10, 50, 100}) {
    std::vector<cvn::EmSegment> segments;
    for (int i = 0; i < count; ++i) segments.emplace_back(SegmentPath(folder, i), durationMs, true);
    const std::string url = cvn::EmuJsonSerializer().SerializeToMemory(segments, false);
    const double ns = Best(url, &packets);
    if (count == 1) first = ns;
    std::printf("playlist of %3d segments: %6ld packets, %.0f ns/packet (%.2fx of 1 segment)\n", count, packets,
                ns, ns / first);
  }
  return 0;
}
