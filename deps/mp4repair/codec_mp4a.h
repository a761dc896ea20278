// AAC detector: a candidate is a raw AAC frame when it begins with the
// element its channel configuration begins with and the track's decoder makes
// a frame of it with the track's channels. The frame's exact length comes from
// one packet of the frame and the bytes after it, which the decoder splits:
// the packet bytes left when it turns to what follows the first frame tell
// the first frame's length; when nothing but zeros follows, it is the fewest
// leading bytes that still decode, found by bisection. The decoding runs on a context of the detector's own, set up
// from the track's; it is flushed after every candidate and set up anew only
// when decoded bytes changed its configuration (channel layout, sample rate or
// profile), which would change how every later frame is read.
#pragma once

#include <cstdint>
#include <memory>

#include "codec.h"
#include "codec_ffmpeg.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace cvn::mp4repair {

class MP4ACodec : public Codec {
 public:
  // Throws "Could not create AVFrame" when FFmpeg cannot make a frame.
  MP4ACodec();
  ~MP4ACodec() override;

  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
  void Skip() override;

  // Length of the raw frame at `data`, or -1 when the decoder makes no frame
  // of its first `max_length` bytes; `samples` gets the frame's sample count.
  int32_t FrameLength(const uint8_t* data, int32_t max_length, int32_t* samples);

 private:
  // Hands the first `size` bytes to the decoder as one packet.
  bool Send(const uint8_t* data, int32_t size);
  // Whether the decoder makes a frame of the first `size` bytes alone.
  bool Decodes(const uint8_t* data, int32_t size);
  // Forgets what the decoder holds of earlier candidates.
  void Reset();
  void Renew();
  // The detector's decoder, opened from `context`; null when it cannot be.
  AVCodecContext* Decoder();
  void CloseDecoder();
  // The decoder's frame buffers; notes the packet bytes left at each frame.
  static int FrameBuffer(AVCodecContext* decoder, AVFrame* frame, int flags);

  AVCodecContext* decoder_ = nullptr;
  const AVCodecContext* decoder_source_ = nullptr;
  int open_rate_ = 0;
  int open_profile_ = 0;
  AVChannelLayout open_layout_{};
  // Bytes were sent since the last reset.
  bool used_ = false;
  // Packet bytes left when the decoder began the packet's first frame and
  // its next; -1 until it did.
  int64_t packet_bytes_ = -1;
  int64_t second_left_ = -1;

  std::shared_ptr<AVFrame> frame_;
  std::shared_ptr<AVFrame> next_frame_;
  std::shared_ptr<AVPacket> packet_;
  PaddedBytes padded_;
};

}  // namespace cvn::mp4repair
