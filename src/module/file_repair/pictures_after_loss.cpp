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
  if (stream->time_base.num <= 0 || stream->time_base.den <= 0) return {};
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!packet) return {};

  // Decode order: every packet's decode and presentation times and whether
  // it is a key picture.
  struct Sample {
    int64_t dts, pts;
    bool key;
  };
  std::vector<Sample> samples;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == video && packet->dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
      samples.push_back({packet->dts, packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(packet.get());
  }
  if (samples.size() < 2) return {};
  // Times read from the file: a step that does not fit is no step.
  const auto step = [](int64_t from, int64_t to) {
    int64_t d = 0;
    return __builtin_sub_overflow(to, from, &d) ? int64_t(0) : d;
  };
  // A picture's usual duration: the shortest step between decode times.
  int64_t usual = INT64_MAX;
  for (size_t i = 1; i < samples.size(); ++i) {
    const int64_t d = step(samples[i - 1].dts, samples[i].dts);
    if (d > 0) usual = std::min(usual, d);
  }
  if (usual == INT64_MAX) return {};
  int64_t first = INT64_MAX;
  for (const Sample& s : samples) first = std::min(first, s.pts);

  std::vector<int64_t> shown;  // every picture's presentation time, in order
  for (const Sample& s : samples) shown.push_back(s.pts);
  std::sort(shown.begin(), shown.end());
  const auto holdsAPicture = [&](int64_t pts) {
    const auto at = std::lower_bound(shown.begin(), shown.end(), pts - usual / 2);
    return at != shown.end() && *at <= pts + usual / 2;
  };

  std::vector<int64_t> found;
  // A run after a loss ends at the next key picture. Its pictures come out
  // of decode order, and the pictures lost among them leave slots that the
  // file holds no picture for: a player shows the picture before in such a
  // slot, one of the run's, so those slots are the run's too. A run whose
  // times span more slots than the file has pictures is not believed.
  std::vector<int64_t> run;
  const auto endRun = [&] {
    if (run.empty()) return;
    found.insert(found.end(), run.begin(), run.end());
    const auto [low, high] = std::minmax_element(run.begin(), run.end());
    const int64_t slots = step(*low, *high) / usual;
    if (slots <= static_cast<int64_t>(samples.size())) {
      for (int64_t j = 1; j < slots; ++j) {
        if (!holdsAPicture(*low + j * usual)) found.push_back(*low + j * usual);
      }
    }
    run.clear();
  };
  bool afterLoss = false;
  for (size_t i = 1; i < samples.size(); ++i) {
    // More than one and a half pictures between two decode times: lost ones.
    const int64_t d = step(samples[i - 1].dts, samples[i].dts);
    if (d > usual && d - usual > usual / 2) afterLoss = true;
    if (samples[i].key) {
      endRun();
      afterLoss = false;
    }
    if (afterLoss) run.push_back(samples[i].pts);
  }
  endRun();
  std::vector<double> times;
  for (int64_t pts : found) times.push_back(static_cast<double>(step(first, pts)) * av_q2d(stream->time_base));
  std::sort(times.begin(), times.end());
  return times;
}

}  // namespace repair
