// editor2_asset_bench [work folder] [runs]
// Makes (once) recordings (60 s, 1080p30 H.264 with B-frames and a 60-frame
// GOP plus AAC; the same as HEVC with open GOPs; 20 s of a 360 camera's 4K
// mode, H.264 at about 100 Mb/s and HEVC at about 60 Mb/s), then counts
// packets per second of the packet loops (after the open): a bare
// av_read_frame loop, the same with the video turned into Annex-B by FFmpeg's
// filter, the asset's demuxer alone, the media asset's ReadPacket, an asset reader with one output per
// track; and of a whole `ffmpeg -c copy -f null -` run. Each figure is the
// median of `runs` interleaved rounds, with the median ratio to the bare loop
// of the same round.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include "av_toolbox/demuxer.h"
#include "editor2/MediaAsset.h"
#include "editor2/reader/MediaAssetReader.h"
#include "editor2/reader/MediaAssetReaderOutput.h"
#include "llog/llog.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Time of the packet loop alone (the open is not counted), for Best.
thread_local double g_loopSeconds = 0;
// CPU time of the process over the same span: less moved by other work on a
// shared machine than the wall time.
thread_local double g_loopCpuSeconds = 0;

double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Packets of the file, -1 on failure.
int64_t BareReadLoop(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return -1;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return -1;
  }
  AVPacket* packet = av_packet_alloc();
  int64_t packets = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuNow();
  while (av_read_frame(context, packet) >= 0) {
    ++packets;
    av_packet_unref(packet);
  }
  g_loopSeconds = Since(start);
  g_loopCpuSeconds = CpuNow() - cpuStart;
  av_packet_free(&packet);
  avformat_close_input(&context);
  return packets;
}

// The bare loop with the video turned into Annex-B, as the demuxer hands it
// out: what that conversion alone costs.
int64_t AnnexBReadLoop(const std::string& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return -1;
  if (avformat_find_stream_info(context, nullptr) < 0) {
    avformat_close_input(&context);
    return -1;
  }
  const int video = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = context->streams[video]->codecpar;
  const AVBitStreamFilter* filter =
      av_bsf_get_by_name(par->codec_id == AV_CODEC_ID_HEVC ? "hevc_mp4toannexb" : "h264_mp4toannexb");
  AVBSFContext* bsf = nullptr;
  if (filter == nullptr || av_bsf_alloc(filter, &bsf) < 0) return -1;
  avcodec_parameters_copy(bsf->par_in, par);
  bsf->time_base_in = context->streams[video]->time_base;
  if (av_bsf_init(bsf) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  int64_t packets = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuNow();
  while (av_read_frame(context, packet) >= 0) {
    if (packet->stream_index == video) {
      if (av_bsf_send_packet(bsf, packet) < 0) return -1;
      while (av_bsf_receive_packet(bsf, packet) == 0) {
        ++packets;
        av_packet_unref(packet);
      }
    } else {
      ++packets;
    }
    av_packet_unref(packet);
  }
  g_loopSeconds = Since(start);
  g_loopCpuSeconds = CpuNow() - cpuStart;
  av_packet_free(&packet);
  av_bsf_free(&bsf);
  avformat_close_input(&context);
  return packets;
}

// The asset's demuxer alone: what the asset adds lies between this and it.
int64_t DemuxerReadLoop(const std::string& path) {
  cvn::Demuxer demuxer(path, 0);
  if (demuxer.Open(nullptr, nullptr) != 0) return -1;
  int64_t packets = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuNow();
  for (;;) {
    std::shared_ptr<cvn::OLMPacket> packet;
    if (const int status = demuxer.NextPacket(&packet); status != 0) {
      g_loopSeconds = Since(start);
      g_loopCpuSeconds = CpuNow() - cpuStart;
      return status == AVERROR_EOF ? packets : -1;
    }
    ++packets;
  }
}

int64_t AssetReadLoop(const std::string& path) {
  auto asset = std::make_shared<cvn::MediaAsset>(path, 0);
  if (asset->Load()) return -1;
  int64_t packets = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuNow();
  for (;;) {
    std::shared_ptr<cvn::MediaSample> sample;
    if (cvn::ErrorPtr error = asset->ReadPacket(sample)) {
      g_loopSeconds = Since(start);
      g_loopCpuSeconds = CpuNow() - cpuStart;
      return error->code == AVERROR_EOF ? packets : -1;
    }
    ++packets;
  }
}

// Both tracks pulled in turn, as an export's video and audio readers do.
int64_t ReaderLoop(const std::string& path) {
  auto asset = std::make_shared<cvn::MediaAsset>(path, 0);
  if (asset->Load()) return -1;
  auto reader = std::make_shared<cvn::MediaAssetReader>(asset);
  std::vector<std::shared_ptr<cvn::MediaAssetReaderOutput>> outputs;
  for (const cvn::MediaAssetTrackPtr& track : asset->GetTracks()) {
    outputs.push_back(std::make_shared<cvn::MediaAssetReaderOutput>(track));
    reader->AddOutput(outputs.back());
  }
  if (reader->StartReading()) return -1;
  int64_t packets = 0;
  const auto start = Clock::now();
  const double cpuStart = CpuNow();
  for (bool more = true; more;) {
    more = false;
    for (auto& output : outputs) {
      std::shared_ptr<cvn::MediaSample> sample;
      if (output->NextSample(sample)) return -1;
      if (sample) {
        ++packets;
        more = true;
      }
    }
  }
  g_loopSeconds = Since(start);
  g_loopCpuSeconds = CpuNow() - cpuStart;
  return packets;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

struct Loop {
  const char* label;
  std::function<int64_t()> run;
  bool loopOnly;  // the time the run reported for its packet loop, else the whole run
  std::vector<double> rates;
  std::vector<double> cpuRates;
  std::vector<double> ratios;  // to the bare loop of the same round
  std::vector<double> cpuRatios;  // the same in packets per CPU second
};

// One warm-up, then `runs` rounds in which every loop runs once in turn, so
// that a change of the machine's load reaches all of them alike.
void Measure(const std::string& name, const std::string& file, int runs) {
  const std::string command = "ffmpeg -v error -i '" + file + "' -map 0 -c copy -f null - </dev/null";
  int64_t packets = BareReadLoop(file);
  std::vector<Loop> loops = {
      {"av_read_frame loop", [&] { return BareReadLoop(file); }, true, {}, {}},
      {"loop + Annex-B", [&] { return AnnexBReadLoop(file); }, true, {}, {}},
      {"Demuxer", [&] { return DemuxerReadLoop(file); }, true, {}, {}},
      {"MediaAsset", [&] { return AssetReadLoop(file); }, true, {}, {}},
      {"MediaAssetReader", [&] { return ReaderLoop(file); }, true, {}, {}},
      // The tool's figure includes its start and the open.
      {"ffmpeg -c copy", [&] { return std::system(command.c_str()) == 0 ? packets : -1; }, false, {}, {}},
  };
  for (Loop& loop : loops) {
    if (loop.run() != packets) std::printf("  %s: packet count differs\n", loop.label);
  }
  for (int round = 0; round < runs; ++round) {
    // Each round starts one loop later: none always runs after the tool's
    // process or first on a quiet machine.
    for (size_t i = 0; i < loops.size(); ++i) {
      Loop& loop = loops[(round + i) % loops.size()];
      const auto start = Clock::now();
      const int64_t count = loop.run();
      const double seconds = loop.loopOnly ? g_loopSeconds : Since(start);
      if (count != packets) std::printf("  %s: packet count differs\n", loop.label);
      loop.rates.push_back(count / seconds);
      if (loop.loopOnly) loop.cpuRates.push_back(count / g_loopCpuSeconds);
    }
    for (Loop& loop : loops) {
      loop.ratios.push_back(loop.rates.back() / loops.front().rates.back());
      if (loop.loopOnly) loop.cpuRatios.push_back(loop.cpuRates.back() / loops.front().cpuRates.back());
    }
  }
  std::printf("%s: %lld packets, median of %d interleaved rounds\n", name.c_str(),
              static_cast<long long>(packets), runs);
  for (const Loop& loop : loops) {
    std::printf("  %-20s %10.0f packets/s  (%.2f x the loop; rounds %.2f-%.2f)", loop.label,
                Median(loop.rates), Median(loop.ratios),
                *std::min_element(loop.ratios.begin(), loop.ratios.end()),
                *std::max_element(loop.ratios.begin(), loop.ratios.end()));
    if (loop.loopOnly) std::printf("  per CPU second %.2f x", Median(loop.cpuRatios));
    std::printf("\n");
  }
  std::printf("  MediaAsset %.2f x the ffmpeg tool\n", Median(loops[3].rates) / Median(loops[5].rates));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/editor2_asset_bench";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  av_log_set_level(AV_LOG_ERROR);
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string hd =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:a aac -b:a 128k ";
  // A 360 camera's 4K mode: one 3840x1920 picture of both lenses at camera
  // rates (the noise keeps the encoder from making it smaller), 1 s GOPs.
  const std::string camera =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=3840x1920:rate=30:duration=20 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 -vf noise=alls=12:allf=t "
      "-c:a aac -b:a 128k ";
  struct File {
    const char* name;
    const std::string& source;
    const char* codec;
  };
  const File files[] = {
      {"h264_bframes.mp4", hd, "-c:v libx264 -preset ultrafast -bf 3 -x264-params b-adapt=0 -g 60 -b:v 8M"},
      {"hevc_open_gop.mp4", hd,
       "-c:v libx265 -preset ultrafast -x265-params log-level=error:open-gop=1:keyint=60:bframes=4:b-pyramid=1 -b:v 8M"},
      {"h264_360_camera.mp4", camera,
       "-c:v libx264 -preset ultrafast -bf 2 -g 30 -b:v 100M -maxrate 100M -bufsize 50M"},
      {"hevc_360_camera.mp4", camera,
       "-c:v libx265 -preset ultrafast -x265-params log-level=error:open-gop=1:keyint=30:bframes=4 -b:v 60M "
       "-tag:v hvc1"},
  };
  for (const File& f : files) {
    const std::string path = folder + "/" + f.name;
    if (!Exists(path) && std::system((f.source + f.codec + " '" + path + "'").c_str()) != 0) return 1;
    Measure(f.name, path, runs);
  }
  return 0;
}
