// Detector for sample entries without a detector of their own: it relies on
// the reference's chunk size and sample beginnings alone.
#pragma once

#include <cstdint>

#include "codec.h"

namespace cvn::mp4repair {

class UnkownCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

}  // namespace cvn::mp4repair
