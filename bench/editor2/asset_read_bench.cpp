// editor2_asset_bench [work folder] [runs]
// Makes (once) camera-like recordings (60 s, 1080p30 H.264 with B-frames and
// a 60-frame GOP plus AAC; the same as HEVC with open GOPs), then counts
// packets per second of the packet loops (after the open): a bare
// av_read_frame loop, the same with the video turned into Annex-B (as the
// demuxer hands it out), the media asset's ReadPacket, an asset reader with one
// output per track; and of a whole `ffmpeg -c copy -f null -` run. Each
// figure is the best of `runs` warm runs.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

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
  while (av_read_frame(context, packet) >= 0) {
    ++packets;
    av_packet_unref(packet);
  }
  g_loopSeconds = Since(start);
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
  av_packet_free(&packet);
  av_bsf_free(&bsf);
  avformat_close_input(&context);
  return packets;
}

int64_t AssetReadLoop(const std::string& path) {
  auto asset = std::make_shared<cvn::MediaAsset>(path, 0);
  if (asset->Load()) return -1;
  int64_t packets = 0;
  const auto start = Clock::now();
  for (;;) {
    std::shared_ptr<cvn::MediaSample> sample;
    if (cvn::ErrorPtr error = asset->ReadPacket(sample)) {
      g_loopSeconds = Since(start);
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
  return packets;
}

// Best time of `runs` runs after one warm-up; packets through `count`. With
// `loopOnly` the time the run reported for its packet loop.
double Best(int runs, const std::function<int64_t()>& run, int64_t* count, bool loopOnly = true) {
  *count = run();
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    if (run() != *count) return -1;
    best = std::min(best, loopOnly ? g_loopSeconds : Since(start));
  }
  return best;
}

void Measure(const std::string& name, const std::string& file, int runs) {
  int64_t bare = 0, annexB = 0, asset = 0, reader = 0, tool = 0;
  const double tBare = Best(runs, [&] { return BareReadLoop(file); }, &bare);
  const double tAnnexB = Best(runs, [&] { return AnnexBReadLoop(file); }, &annexB);
  const double tAsset = Best(runs, [&] { return AssetReadLoop(file); }, &asset);
  const double tReader = Best(runs, [&] { return ReaderLoop(file); }, &reader);
  const std::string command = "ffmpeg -v error -i '" + file + "' -map 0 -c copy -f null - </dev/null";
  // The tool's figure includes its start and the open.
  const double tTool = Best(runs, [&] { return std::system(command.c_str()) == 0 ? bare : -1; }, &tool, false);
  std::printf("%s: %lld packets\n", name.c_str(), static_cast<long long>(bare));
  std::printf("  av_read_frame loop   %10.0f packets/s\n", bare / tBare);
  std::printf("  loop + Annex-B       %10.0f packets/s  (%.2f x the loop)\n", annexB / tAnnexB,
              (annexB / tAnnexB) / (bare / tBare));
  std::printf("  MediaAsset           %10.0f packets/s  (%.2f x the loop)\n", asset / tAsset,
              (asset / tAsset) / (bare / tBare));
  std::printf("  MediaAssetReader     %10.0f packets/s  (%.2f x the loop)\n", reader / tReader,
              (reader / tReader) / (bare / tBare));
  std::printf("  ffmpeg -c copy       %10.0f packets/s  (asset %.2f x the tool)\n", tool / tTool,
              (asset / tAsset) / (tool / tTool));
  if (asset != bare || reader != bare || annexB != bare) {
    std::printf("  packet counts differ: %lld %lld %lld\n", static_cast<long long>(annexB),
                static_cast<long long>(asset), static_cast<long long>(reader));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : "/tmp/editor2_asset_bench";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR;
  av_log_set_level(AV_LOG_ERROR);
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string source =
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=60 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=60 -c:a aac -b:a 128k ";
  struct File {
    const char* name;
    const char* codec;
  };
  const File files[] = {
      {"h264_bframes.mp4", "-c:v libx264 -preset ultrafast -bf 3 -x264-params b-adapt=0 -g 60 -b:v 8M"},
      {"hevc_open_gop.mp4",
       "-c:v libx265 -preset ultrafast -x265-params log-level=error:open-gop=1:keyint=60:bframes=4:b-pyramid=1 -b:v 8M"},
  };
  for (const File& f : files) {
    const std::string path = folder + "/" + f.name;
    if (!Exists(path) && std::system((source + f.codec + " '" + path + "'").c_str()) != 0) return 1;
    Measure(f.name, path, runs);
  }
  return 0;
}
