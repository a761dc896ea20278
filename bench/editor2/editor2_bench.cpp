// editor2_bench [work folder] [pairs]
// Makes (once) a 10 s 1080p H.264 recording with B-frames, then, warm (one
// untimed run each first), times decodes of all its pictures through our
// demuxer and decoder facade with default settings against
// `ffmpeg -i F -f null -` (its default threads), in pairs, and prints the
// medians and the median of the pairs' ratios (tool time / ours; 1 or more
// is as fast).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "av_toolbox/demuxer.h"
#include "editor2/codec/FFmpegDecoder.h"
#include "llog/llog.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Pictures decoded, or -1 on failure.
int DecodeAll(const std::string& path) {
  cvn::Demuxer demuxer(path, 0);
  if (demuxer.Open(nullptr, nullptr) != 0) return -1;
  AVStream* stream = demuxer.GetVideoStream();
  if (stream == nullptr) return -1;
  cvn::OutputSettings settings;
  settings[cvn::OutputSettingKey::kCodecID] = stream->codecpar->codec_id;
  settings[cvn::OutputSettingKey::kVideoWidth] = stream->codecpar->width;
  settings[cvn::OutputSettingKey::kVideoHeight] = stream->codecpar->height;
  settings[cvn::OutputSettingKey::kPacketTimebase] = stream->time_base;
  settings[cvn::OutputSettingKey::kEnableVideoHwaccel] = false;
  settings[cvn::OutputSettingKey::kExtradata] =
      cvn::Extradata(stream->codecpar->extradata, stream->codecpar->extradata_size);
  cvn::FFmpegDecoder decoder;
  if (decoder.Open(settings)) return -1;
  int pictures = 0;
  std::vector<std::shared_ptr<cvn::MediaSample>> samples;
  while (true) {
    std::shared_ptr<AVPacket> packet;
    if (demuxer.NextPacket(&packet) < 0) break;
    if (!packet || packet->stream_index != stream->index) continue;
    samples.clear();
    if (decoder.DecodePacket(packet, samples, 1)) return -1;
    pictures += static_cast<int>(samples.size());
  }
  while (true) {
    std::shared_ptr<cvn::MediaSample> sample;
    if (decoder.SendEOF(sample)) return -1;
    if (!sample) break;
    ++pictures;
  }
  return pictures;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/editor2_bench";
  const int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string file = folder + "/h264_1080p.mp4";
  if (!Exists(file)) {
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=10 "
                             "-c:v libx264 -preset veryfast -bf 2 -g 30 -pix_fmt yuv420p '" + file + "'";
    if (std::system(make.c_str()) != 0) return 1;
  }
  const std::string tool = "ffmpeg -v error -i '" + file + "' -f null - </dev/null";
  if (DecodeAll(file) <= 0 || std::system(tool.c_str()) != 0) return 1;  // warm
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> ratios;
  int pictures = 0;
  for (int i = 0; i < pairs; ++i) {
    auto start = Clock::now();
    pictures = DecodeAll(file);
    ours.push_back(Since(start));
    start = Clock::now();
    if (std::system(tool.c_str()) != 0) return 1;
    theirs.push_back(Since(start));
    ratios.push_back(theirs.back() / ours.back());
  }
  std::printf("pictures %d, %d pairs, medians: facade %.3f s, ffmpeg %.3f s, ratio %.2f\n", pictures, pairs,
              Median(ours), Median(theirs), Median(ratios));
  return 0;
}
