// ALAC detector: the frame's length comes from reading its elements bit by
// bit (headers, predictor tables and the adaptive Rice-coded residuals) up to
// the end element; the track's decoder then has to accept exactly that frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec.h"
#include "codec_ffmpeg.h"

namespace cvn::mp4repair {

// The stream parameters of the ALAC magic cookie.
struct AlacConfig {
  uint32_t frame_length = 0;
  int32_t bit_depth = 0;
  int32_t history_mult = 0;     // pb
  int32_t initial_history = 0;  // mb
  int32_t rice_limit = 0;       // kb
  int32_t channels = 0;

  // Accepts the cookie alone (24 bytes) or inside its "alac" box (36 bytes).
  bool Parse(const uint8_t* data, size_t size);
};

// Number of bits of the ALAC frame at `data`, its end element included; -1
// when the bytes are not a well-formed frame within `size`.
int64_t AlacFrameBits(const AlacConfig& config, const uint8_t* data, size_t size);

class ALACCodec : public Codec {
 public:
  // Throws "Missing context for alac codec." without a decoder context.
  MatchResult Match(const uint8_t* data, int32_t max_length) override;

 private:
  PaddedBytes padded_;
};

}  // namespace cvn::mp4repair
