#include "codec_mp4a.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "av_toolbox/packet_util.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

constexpr float kMarkerChance = 32000.0f;
constexpr float kTinyFrameChance = 32000.0f;
constexpr float kShortFrameChance = 50.0f;
constexpr float kLongFrameChance = 100.0f;
// A raw AAC frame holds at most 6144 bits per channel.
constexpr int32_t kMaxFrameBytesPerChannel = 768;
// Channel count assumed when the context does not tell.
constexpr int32_t kDefaultChannels = 8;

bool HasMarker(const uint8_t* data, int32_t max_length) {
  if (max_length < 6) return false;
  return (data[4] == 0xEE && data[5] == 0x1B) || (data[4] == 0x3E && data[5] == 0x64);
}

}  // namespace

MP4ACodec::MP4ACodec() : frame_(olmmedia::MakeAVFrame()), packet_(cvn::NewPacket()) {
  if (!frame_) throw std::string("Could not create AVFrame");
}

void MP4ACodec::Renew() {
  av_frame_unref(frame_.get());
  av_packet_unref(packet_.get());
}

bool MP4ACodec::Decodes(const uint8_t* data, int32_t size) {
  packet_->data = padded_.Assign(data, size_t(size));
  packet_->size = size;
  bool made_frame = false;
  if (avcodec_send_packet(context, packet_.get()) >= 0) {
    made_frame = avcodec_receive_frame(context, frame_.get()) >= 0;
  }
  // Drops what the decoder kept of the packet: every attempt starts afresh.
  avcodec_flush_buffers(context);
  packet_->data = nullptr;
  packet_->size = 0;
  return made_frame;
}

int32_t MP4ACodec::FrameLength(const uint8_t* data, int32_t max_length, int32_t* samples) {
  *samples = 0;
  if (context == nullptr || !avcodec_is_open(context) || max_length <= 0) return -1;
  const int32_t channels =
      context->ch_layout.nb_channels > 0 ? context->ch_layout.nb_channels : kDefaultChannels;
  const int32_t cap = std::min(max_length, kMaxFrameBytesPerChannel * channels);
  if (!Decodes(data, cap)) return -1;
  *samples = frame_->nb_samples > 0 ? frame_->nb_samples : 0;
  // The decoder reads a frame's bits and nothing after them, and refuses a
  // frame cut short: the shortest prefix that decodes is the frame.
  int32_t fails = 0;
  int32_t decodes = cap;
  while (decodes - fails > 1) {
    const int32_t mid = fails + (decodes - fails) / 2;
    if (Decodes(data, mid)) {
      decodes = mid;
    } else {
      fails = mid;
    }
  }
  av_frame_unref(frame_.get());
  return decodes;
}

MatchResult MP4ACodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (context == nullptr) return result;
  if (HasMarker(data, max_length)) {
    result.chance = kMarkerChance;
    LLOG(WARNING) << "mp4a: Success because of horrible hack.\n";
  }
  FFmpegLogLevel quiet(AV_LOG_PANIC);
  int32_t samples = 0;
  const int32_t length = FrameLength(data, max_length, &samples);
  if (length < 0) {
    Renew();
    return result;
  }
  if (length < 6) return result;
  if (length == 6) {
    result.chance = kTinyFrameChance;
  } else if (length < 400) {
    result.chance = kShortFrameChance;
  } else {
    result.chance = kLongFrameChance;
  }
  result.length = length;
  result.duration = samples;
  return result;
}

MatchResult MP4ACodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  for (int32_t i = 1; i < limit && i < window_length; ++i) {
    MatchResult result = Match(data + i, window_length - i);
    if (result.chance > 0) {
      result.offset = i;
      return result;
    }
  }
  return MatchResult();
}

void MP4ACodec::Skip() {
  if (context != nullptr && avcodec_is_open(context)) avcodec_flush_buffers(context);
  Renew();
}

}  // namespace cvn::mp4repair
