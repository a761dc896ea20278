#include "file_repair/pictures_after_loss.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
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

struct DecoderFreer {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};

struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// A packet's times, whether it is a key picture and whether, as one, it is
// concealed on its own, in decode order.
struct Sample {
  int64_t dts, pts;
  bool key, concealed;
};

// One thread: a picture's errors come out with it.
std::unique_ptr<AVCodecContext, DecoderFreer> OneThreadDecoder(const AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  std::unique_ptr<AVCodecContext, DecoderFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return nullptr;
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

// Whether a picture's bytes hold a stretch of zeros, as a card's lost
// clusters leave: H.264 and H.265 pictures hold no run of more than three
// zero bytes (their coding escapes every longer one), yet zeros read as
// their coded data may decode to another picture without an error.
bool HoldsZeros(AVCodecID codec, const AVPacket* packet) {
  if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) return false;
  constexpr int kStretch = 64;
  int run = 0;
  for (int i = 0; i < packet->size; ++i) {
    run = packet->data[i] ? 0 : run + 1;
    if (run >= kStretch) return true;
  }
  return false;
}

// Whether a key picture is concealed, decoded on its own as after a seek
// to it: a stretch of zeros wholly inside it loses nothing of the time
// line, and the decoder draws what it cannot read of it from nothing. Only
// an intra picture needs no other; the key pictures of an intra-refresh
// recording are predicted ones that the decoder holds back alone, and say
// nothing.
bool KeyPictureConcealed(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame) {
  if (HoldsZeros(decoder->codec_id, packet)) return true;
  avcodec_flush_buffers(decoder);
  bool failed = avcodec_send_packet(decoder, packet) < 0;
  avcodec_send_packet(decoder, nullptr);
  while (avcodec_receive_frame(decoder, frame) >= 0) {
    failed = failed || (frame->pict_type == AV_PICTURE_TYPE_I &&
                        (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0));
    av_frame_unref(frame);
  }
  return failed;
}

// Whether the picture of sample `cut` decodes with errors, decoded from the
// key picture of sample `key` on: a stretch of zeros that begins inside a
// picture leaves it in the file with its tail zeroed, and the decoder
// conceals what it cannot read of it. Not when the file cannot be decoded.
bool DecodesWithErrors(AVFormatContext* format, int video, const std::vector<Sample>& samples, size_t key,
                       size_t cut) {
  const auto decoder = OneThreadDecoder(format->streams[video]);
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!decoder || !packet || !frame) return false;
  if (av_seek_frame(format, video, samples[key].dts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  bool failed = false, seen = false;
  const auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      if (frame->pts == samples[cut].pts) {
        seen = true;
        failed = failed || frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0;
      }
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(format, packet.get()) >= 0) {
    const bool ours = packet->stream_index == video && packet->dts != AV_NOPTS_VALUE;
    if (ours && packet->dts > samples[cut].dts) {
      av_packet_unref(packet.get());
      break;
    }
    if (ours && packet->dts >= samples[key].dts) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      if (sent < 0 && packet->dts == samples[cut].dts) failed = true;
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return failed || !seen;
}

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
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return {};
  // Only key pictures are decoded here, each on its own; without a decoder
  // none is taken for concealed.
  const auto decoder = OneThreadDecoder(stream);

  std::vector<Sample> samples;
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == video && packet->dts != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
      const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      const bool concealed = key && decoder && KeyPictureConcealed(decoder.get(), packet.get(), frame.get());
      samples.push_back({packet->dts, packet->pts, key, concealed});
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
  // A run after a loss, or from a key picture that decodes with errors,
  // ends at the next key picture. Its pictures come out of decode order,
  // and the pictures lost among them leave slots that the file holds no
  // picture for: a player shows the picture before in such a slot, one of
  // the run's, so those slots are the run's too. A run whose times span
  // more slots than the file has pictures is not believed.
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
  bool inRun = samples[0].concealed;
  if (inRun) run.push_back(samples[0].pts);
  // The pictures just before lost ones, decodable from a key picture at or
  // before them, with the key picture each decodes from.
  std::vector<std::pair<size_t, size_t>> cut;
  size_t lastKey = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1].key) lastKey = i - 1;
    // More than one and a half pictures between two decode times: lost ones.
    const int64_t d = step(samples[i - 1].dts, samples[i].dts);
    if (d > usual && d - usual > usual / 2) {
      inRun = true;
      if (samples[lastKey].key) cut.emplace_back(lastKey, i - 1);
    }
    if (samples[i].key) {
      endRun();
      inRun = samples[i].concealed;
    }
    if (inRun) run.push_back(samples[i].pts);
  }
  endRun();
  // A stretch that begins inside the picture before it leaves that picture
  // concealed in part.
  for (const auto& [key, i] : cut) {
    if (DecodesWithErrors(format.get(), video, samples, key, i)) found.push_back(samples[i].pts);
  }
  std::vector<double> times;
  for (int64_t pts : found) times.push_back(static_cast<double>(step(first, pts)) * av_q2d(stream->time_base));
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

}  // namespace repair
