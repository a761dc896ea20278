#include "file_repair/pictures_after_loss.h"

#include <algorithm>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
}

namespace repair {
namespace {

struct InputCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};

struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

}  // namespace

std::vector<double> PicturesAfterLoss(const std::string& utf8_path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, utf8_path.c_str(), nullptr, nullptr) < 0) return {};
  std::unique_ptr<AVFormatContext, InputCloser> format(raw);
  const int video = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return {};
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (static_cast<int>(i) != video) format->streams[i]->discard = AVDISCARD_ALL;
  }
  const AVStream* stream = format->streams[video];
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) return {};

  // Decode order: every packet's decode time and duration, its presentation
  // time and whether it is a key picture.
  struct Sample {
    int64_t dts, duration, pts;
    bool key;
  };
  std::vector<Sample> samples;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == video && packet->dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
      samples.push_back({packet->dts, packet->duration, packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet.get());
  }
  if (samples.size() < 2) return {};
  // A picture's usual duration: the shortest step between decode times.
  int64_t usual = INT64_MAX;
  for (size_t i = 1; i < samples.size(); ++i) {
    const int64_t step = samples[i].dts - samples[i - 1].dts;
    if (step > 0) usual = std::min(usual, step);
  }
  if (usual == INT64_MAX) return {};
  int64_t first = INT64_MAX;
  for (const Sample& s : samples) first = std::min(first, s.pts);

  std::vector<double> times;
  bool afterLoss = false;
  for (size_t i = 1; i < samples.size(); ++i) {
    // More than one and a half pictures between two decode times: lost ones.
    if (samples[i].dts - samples[i - 1].dts > usual + usual / 2) afterLoss = true;
    if (samples[i].key) afterLoss = false;
    if (afterLoss) times.push_back(static_cast<double>(samples[i].pts - first) * av_q2d(stream->time_base));
  }
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace repair
