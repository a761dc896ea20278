// AAC detector: a candidate is a raw AAC frame when the syntax of the raw
// data block (AAC LC, Main or LTP) reads through it with the channel elements of the track's
// configuration; the syntax gives its exact length, nothing is decoded.
#pragma once

#include <cstdint>

#include "codec.h"
#include "codec_aac_frame.h"

namespace cvn::mp4repair {

class MP4ACodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;

  // Length of the raw frame at `data`, or -1 when there is none in its first
  // `max_length` bytes.
  int32_t FrameLength(const uint8_t* data, int32_t max_length);
  bool BeginsCutFrame(const uint8_t* data, int32_t length) override;
  // The most bytes a raw frame of the track's channels may hold.
  int64_t LongestSample() override;

 private:
  // The track's configuration, read again when the context changes; null
  // when it holds none this detector reads.
  const aac::Config* TrackConfig();
  int32_t Channels();

  const void* config_source_ = nullptr;
  bool config_valid_ = false;
  aac::Config config_;
};

}  // namespace cvn::mp4repair
