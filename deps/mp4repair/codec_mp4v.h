// MPEG-4 Part 2 video detector: a sample begins with a group-of-VOP or VOP
// start code and the track's decoder accepts it. A VOP carries no length:
// Match leaves it open and Search finds where the next sample begins, after
// the VOP of the current one; where other samples follow without a start
// code, IsWholeSample tells whether the bytes up to them are the whole VOP.
#pragma once

#include <cstdint>

#include "codec.h"
#include "codec_ffmpeg.h"

namespace cvn::mp4repair {

class MP4VCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
  // The bytes decode as one picture without errors.
  bool IsWholeSample(const uint8_t* data, int32_t length) override;

  // Offset of the first start code (00 00 01 xx) after the VOP that the
  // sample at `data` holds, or 0 when there is none within `size` bytes.
  static int32_t SampleEnd(const uint8_t* data, int32_t size);

 private:
  // Decodes `size` bytes on the track's decoder; `strict` makes any damage
  // the decoder sees an error.
  int Decode(const uint8_t* data, int32_t size, bool strict);

  PaddedBytes padded_;
};

}  // namespace cvn::mp4repair
