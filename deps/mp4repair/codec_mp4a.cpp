#include "codec_mp4a.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "av_toolbox/packet_util.h"
#include "codec_bitreader.h"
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

// The channel configuration of the track's AudioSpecificConfig; 0 when it
// does not tell (a program config element, or no config at all).
uint32_t ChannelConfiguration(const AVCodecContext* context) {
  if (context->extradata == nullptr || context->extradata_size < 2) return 0;
  BitReader bits(context->extradata, size_t(context->extradata_size));
  uint32_t object_type = 0;
  uint32_t frequency = 0;
  uint32_t configuration = 0;
  if (!bits.ReadBits(5, &object_type)) return 0;
  if (object_type == 31 && !bits.Skip(6)) return 0;
  if (!bits.ReadBits(4, &frequency)) return 0;
  if (frequency == 15 && !bits.Skip(24)) return 0;
  if (!bits.ReadBits(4, &configuration)) return 0;
  return configuration < 8 ? configuration : 0;
}

int32_t ChannelCount(uint32_t configuration) {
  static constexpr int32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
  return kChannels[configuration];
}

// Whether a raw frame of this configuration may begin with the element
// whose type is the top 3 bits of `first`: the configuration's first channel
// element (a channel pair for stereo, else a single channel), or data and
// fill elements.
bool CanStartFrame(uint32_t configuration, uint8_t first) {
  enum : uint32_t { kSingle = 0, kPair = 1, kData = 4, kFill = 6 };
  const uint32_t element = first >> 5;
  if (configuration == 0 || element == kData || element == kFill) return true;
  return element == (configuration == 2 ? kPair : kSingle);
}

// A frame of the track has its configured channels; parametric stereo turns
// a mono configuration into stereo output.
bool HasTrackChannels(const AVFrame& frame, int32_t configured) {
  const int32_t channels = frame.ch_layout.nb_channels;
  return configured == 0 || channels == configured || (configured == 1 && channels == 2);
}

bool HasMarker(const uint8_t* data, int32_t max_length) {
  if (max_length < 6) return false;
  return (data[4] == 0xEE && data[5] == 0x1B) || (data[4] == 0x3E && data[5] == 0x64);
}

}  // namespace

MP4ACodec::MP4ACodec() : frame_(olmmedia::MakeAVFrame()), packet_(cvn::NewPacket()) {
  if (!frame_) throw std::string("Could not create AVFrame");
}

MP4ACodec::~MP4ACodec() { CloseDecoder(); }

void MP4ACodec::CloseDecoder() {
  avcodec_free_context(&decoder_);
  decoder_source_ = nullptr;
}

AVCodecContext* MP4ACodec::Decoder() {
  if (decoder_ != nullptr && decoder_source_ == context) return decoder_;
  CloseDecoder();
  const AVCodec* aac = avcodec_find_decoder(context->codec_id);
  AVCodecParameters* parameters = avcodec_parameters_alloc();
  AVCodecContext* fresh = aac ? avcodec_alloc_context3(aac) : nullptr;
  bool opened = fresh != nullptr && parameters != nullptr &&
                avcodec_parameters_from_context(parameters, context) >= 0 &&
                avcodec_parameters_to_context(fresh, parameters) >= 0;
  if (opened) {
    fresh->thread_count = 1;
    opened = avcodec_open2(fresh, aac, nullptr) >= 0;
  }
  avcodec_parameters_free(&parameters);
  if (!opened) {
    avcodec_free_context(&fresh);
    return nullptr;
  }
  decoder_ = fresh;
  decoder_source_ = context;
  open_rate_ = fresh->sample_rate;
  open_channels_ = fresh->ch_layout.nb_channels;
  return decoder_;
}

void MP4ACodec::Renew() {
  av_frame_unref(frame_.get());
  av_packet_unref(packet_.get());
}

bool MP4ACodec::Decodes(const uint8_t* data, int32_t size) {
  packet_->data = padded_.Assign(data, size_t(size));
  packet_->size = size;
  bool made_frame = false;
  if (avcodec_send_packet(decoder_, packet_.get()) >= 0) {
    made_frame = avcodec_receive_frame(decoder_, frame_.get()) >= 0;
  }
  // Drops what the decoder kept of the packet: every attempt starts afresh.
  avcodec_flush_buffers(decoder_);
  packet_->data = nullptr;
  packet_->size = 0;
  return made_frame;
}

int32_t MP4ACodec::FrameLength(const uint8_t* data, int32_t max_length, int32_t* samples) {
  *samples = 0;
  if (context == nullptr || max_length <= 0 || Decoder() == nullptr) return -1;
  const uint32_t configuration = ChannelConfiguration(context);
  if (!CanStartFrame(configuration, data[0])) return -1;
  const int32_t configured = ChannelCount(configuration);
  const int32_t channels = configured > 0 ? configured : kDefaultChannels;
  const int32_t cap = std::min(max_length, kMaxFrameBytesPerChannel * channels);
  if (!Decodes(data, cap)) {
    // Refused bytes may still have left a new configuration behind.
    if (decoder_->sample_rate != open_rate_ ||
        decoder_->ch_layout.nb_channels != open_channels_) {
      CloseDecoder();
    }
    return -1;
  }
  // Whatever these bytes are, they may have reconfigured the decoder.
  CloseDecoder();
  if (!HasTrackChannels(*frame_, configured) || Decoder() == nullptr) return -1;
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
  CloseDecoder();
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
  if (decoder_ != nullptr) avcodec_flush_buffers(decoder_);
  Renew();
}

}  // namespace cvn::mp4repair
