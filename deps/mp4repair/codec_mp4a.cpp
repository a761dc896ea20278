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
// Below 6 bytes a frame is silence of one channel; the start of a video
// sample can decode as one, so such a frame yields to every other match.
constexpr int32_t kShortestSilence = 4;
constexpr float kSilenceChance = 1.0f;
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

// The bytes of its packet the decoder had not yet taken when it began the
// frame. Two frames of one packet differ by the length of the first.
int64_t PacketBytesFrom(const AVFrame& frame) { return frame.pkt_size; }

}  // namespace

MP4ACodec::MP4ACodec()
    : frame_(olmmedia::MakeAVFrame()),
      next_frame_(olmmedia::MakeAVFrame()),
      packet_(cvn::NewPacket()) {
  if (!frame_ || !next_frame_) throw std::string("Could not create AVFrame");
}

MP4ACodec::~MP4ACodec() { CloseDecoder(); }

// The decoder asks for a frame buffer before it reads a frame, also one it
// then fails to read: the packet bytes left at that point tell where the
// first frame of a packet ended, whatever follows it.
int MP4ACodec::FrameBuffer(AVCodecContext* decoder, AVFrame* frame, int flags) {
  auto* self = static_cast<MP4ACodec*>(decoder->opaque);
  const int64_t left = PacketBytesFrom(*frame);
  if (self->packet_bytes_ < 0) {
    self->packet_bytes_ = left;
  } else if (left < self->packet_bytes_) {
    // All that was wanted of the next frame: it is not decoded, so it can
    // neither cost time nor change the decoder's configuration.
    if (self->second_left_ < 0) self->second_left_ = left;
    return AVERROR_EXIT;
  }
  return avcodec_default_get_buffer2(decoder, frame, flags);
}

void MP4ACodec::CloseDecoder() {
  avcodec_free_context(&decoder_);
  av_channel_layout_uninit(&open_layout_);
  decoder_source_ = nullptr;
  used_ = false;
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
    fresh->opaque = this;
    fresh->get_buffer2 = &MP4ACodec::FrameBuffer;
    opened = avcodec_open2(fresh, aac, nullptr) >= 0 &&
             av_channel_layout_copy(&open_layout_, &fresh->ch_layout) >= 0;
  }
  avcodec_parameters_free(&parameters);
  if (!opened) {
    avcodec_free_context(&fresh);
    av_channel_layout_uninit(&open_layout_);
    return nullptr;
  }
  decoder_ = fresh;
  decoder_source_ = context;
  open_rate_ = fresh->sample_rate;
  open_profile_ = fresh->profile;
  return decoder_;
}

void MP4ACodec::Renew() {
  av_frame_unref(frame_.get());
  av_frame_unref(next_frame_.get());
  av_packet_unref(packet_.get());
}

void MP4ACodec::Reset() {
  if (decoder_ == nullptr || !used_) return;
  used_ = false;
  if (decoder_->sample_rate != open_rate_ || decoder_->profile != open_profile_ ||
      av_channel_layout_compare(&decoder_->ch_layout, &open_layout_) != 0) {
    CloseDecoder();
    return;
  }
  avcodec_flush_buffers(decoder_);
}

bool MP4ACodec::Send(const uint8_t* data, int32_t size) {
  packet_->data = padded_.Assign(data, size_t(size));
  packet_->size = size;
  used_ = true;
  packet_bytes_ = -1;
  second_left_ = -1;
  const bool sent = avcodec_send_packet(decoder_, packet_.get()) >= 0;
  packet_->data = nullptr;
  packet_->size = 0;
  return sent;
}

bool MP4ACodec::Decodes(const uint8_t* data, int32_t size) {
  if (Decoder() == nullptr) return false;
  const bool made_frame = Send(data, size) && avcodec_receive_frame(decoder_, frame_.get()) >= 0;
  Reset();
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
  // Room for a whole second frame behind the first.
  const int32_t sent = std::min<int64_t>(max_length, int64_t(cap) * 2);
  int32_t length = -1;
  bool accepted = false;
  if (Send(data, sent) && avcodec_receive_frame(decoder_, frame_.get()) >= 0) {
    accepted = HasTrackChannels(*frame_, configured);
    *samples = frame_->nb_samples > 0 ? frame_->nb_samples : 0;
    // The decoder goes on to the bytes after the first frame and asks for a
    // buffer before it reads them.
    if (accepted) avcodec_receive_frame(decoder_, next_frame_.get());
    if (accepted && packet_bytes_ == sent && second_left_ >= 0) {
      const int64_t taken = packet_bytes_ - second_left_;
      if (taken > 0 && taken <= cap) length = int32_t(taken);
    }
  }
  Reset();
  av_frame_unref(frame_.get());
  av_frame_unref(next_frame_.get());
  if (!accepted) {
    *samples = 0;
    return -1;
  }
  if (length > 0) return length;
  // The decoder took the whole packet (the first frame was followed by zeros
  // only): the decoder reads a frame's bits and nothing after them,
  // and refuses a frame cut short, so the shortest prefix that decodes is the
  // frame.
  int32_t fails = 0;
  int32_t decodes = sent;
  while (decodes - fails > 1) {
    const int32_t mid = fails + (decodes - fails) / 2;
    if (Decodes(data, mid)) {
      decodes = mid;
    } else {
      fails = mid;
    }
  }
  av_frame_unref(frame_.get());
  if (decodes > cap) {
    *samples = 0;
    return -1;
  }
  return decodes;
}

MatchResult MP4ACodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (context == nullptr) return result;
  if (HasMarker(data, max_length)) {
    result.chance = kMarkerChance;
    LLOG(WARNING) << "mp4a: Success because of horrible hack.";
  }
  FFmpegLogLevel quiet(AV_LOG_PANIC);
  int32_t samples = 0;
  const int32_t length = FrameLength(data, max_length, &samples);
  if (length < 0) {
    Renew();
    return result;
  }
  if (length < kShortestSilence) return result;
  if (length < 6) {
    result.chance = kSilenceChance;
  } else if (length == 6) {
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
  Reset();
  Renew();
}

}  // namespace cvn::mp4repair
