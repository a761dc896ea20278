// ProRes 422 HQ detector: a frame starts with its 32-bit size and "icpf".
#pragma once

#include <cstdint>

#include "codec.h"

namespace cvn::mp4repair {

class APCHCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  MatchResult Search(const uint8_t* data, int32_t window_length, int32_t limit) override;
};

}  // namespace cvn::mp4repair
