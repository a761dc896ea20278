// H.265 detector: walks length-prefixed NAL units by their headers and ends
// the sample where the next access unit begins.
#pragma once

#include <cstdint>

#include "codec.h"

namespace cvn::mp4repair {

// Header of one length-prefixed H.265 NAL unit.
struct HevcNal {
  int32_t length = 0;  // 4 + the length field
  int32_t type = 0;
  int32_t layer_id = 0;
  int32_t temporal_id_plus1 = 0;
  bool forbidden = false;
  bool first_slice = false;  // first_slice_segment_in_pic_flag of a VCL unit

  // Reads the unit at `data`; false when it does not fit in `remaining` bytes
  // or breaks a header rule (forbidden bit, type above 40, temporal id).
  static bool Parse(const uint8_t* data, int32_t remaining, HevcNal* nal);
  bool IsVcl() const { return type < 32; }
  // Random-access pictures (BLA, IDR, CRA): the key samples.
  bool IsIrap() const { return type >= 16 && type <= 23; }
};

class HEV1Codec : public Codec {
 public:
  MatchResult Match(const uint8_t* data, int32_t max_length) override;
};

}  // namespace cvn::mp4repair
