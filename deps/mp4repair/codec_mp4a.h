// AAC detector: a candidate is a raw AAC frame when it begins with the
// element its channel configuration begins with and the track's decoder makes
// a frame of it with the track's channels; the frame's exact length is the
// fewest leading bytes that still decode, found by bisection. The decoding
// runs on a context of the detector's own, set up from the track's, and set
// up anew whenever bytes decoded to a frame: such bytes may carry a channel
// configuration that would change how every later frame is read.
#pragma once

#include <cstdint>
#include <memory>

#include "codec.h"
#include "codec_ffmpeg.h"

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
  // Whether the decoder makes a frame of the first `size` bytes alone.
  bool Decodes(const uint8_t* data, int32_t size);
  void Renew();
  // The detector's decoder, opened from `context`; null when it cannot be.
  AVCodecContext* Decoder();
  void CloseDecoder();

  AVCodecContext* decoder_ = nullptr;
  const AVCodecContext* decoder_source_ = nullptr;
  int open_rate_ = 0;
  int open_channels_ = 0;

  std::shared_ptr<AVFrame> frame_;
  std::shared_ptr<AVPacket> packet_;
  PaddedBytes padded_;
};

}  // namespace cvn::mp4repair
