// Detector for sample entries without a detector of their own, or a track
// whose description holds no entry: it relies on the reference's sample
// beginnings, and measures a sample by the size of the reference's that
// began alike, by the size nearly all have (of a track of listed sizes), or
// by the reference's chunk size.
#pragma once

#include <cstdint>

#include "codec.h"

namespace cvn::mp4repair {

class UnkownCodec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
  bool MeasuresByReference() const override { return true; }
};

}  // namespace cvn::mp4repair
