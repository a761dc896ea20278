// MPEG-4 Part 2 video detector: a sample begins with a group-of-VOP or VOP
// start code whose header fields hold what the track's video object layer
// allows; nothing is decoded for that. A VOP carries no length: Match leaves
// it open, and OpenSampleAt gives where it must end at the latest: the next
// start code when it begins a sample of the track, and before three zero
// bytes, which no picture holds. Where another track's
// samples may lie before that start code the scan looks for them; only where
// start codes do not tell does IsWholeSample decode the bytes up to a
// candidate end. The searches for start codes read the scan's index of them
// where it holds the bytes.
#pragma once

#include <cstdint>

#include "codec.h"
#include "codec_ffmpeg.h"

namespace cvn::mp4repair {

class MP4VCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
  OpenSample OpenSampleAt(const uint8_t* data, int32_t length) override;
  // The bytes decode as one picture without errors.
  bool IsWholeSample(const uint8_t* data, int32_t length) override;
  bool EndsAtStartCodes() const override;

  // Offset of the first start code (00 00 01 xx) after the VOP that the
  // sample at `data` holds, or 0 when there is none within `size` bytes.
  static int32_t SampleEnd(const uint8_t* data, int32_t size);

 private:
  // Bits of vop_time_increment from the track's video object layer; 0 when
  // the configuration holds none.
  int TimeIncrementBits();
  // Decodes `size` bytes on the track's decoder; `strict` makes any damage
  // the decoder sees an error.
  int Decode(const uint8_t* data, int32_t size, bool strict);

  PaddedBytes padded_;
  const void* layer_source_ = nullptr;
  int time_increment_bits_ = 0;
};

}  // namespace cvn::mp4repair
