// Raw PCM detector: any position may hold PCM, so it answers with a low
// chance and the reference's common chunk size.
#pragma once

#include <cstdint>

#include "codec.h"

namespace cvn::mp4repair {

class PCMCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

}  // namespace cvn::mp4repair
