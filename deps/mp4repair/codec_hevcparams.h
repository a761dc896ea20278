// H.265 sequence and picture parameter sets, read from an hvcC record to the
// extent the H.265 detector needs: the PPS ids its slices may name and the
// fields that lead to a slice's picture order count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace cvn::mp4repair {

struct HevcSps {
  bool separate_colour_plane = false;
  int32_t log2_max_poc_lsb = 0;
};

struct HevcPps {
  int32_t sps_id = 0;
  bool dependent_slice_segments = false;
  bool output_flag_present = false;
  int32_t extra_slice_header_bits = 0;
};

struct HevcParamSets {
  // Reads the SPS and PPS units of an hvcC record; a unit that does not
  // parse is left out. False when the record itself is malformed.
  bool ParseHvcC(const uint8_t* data, size_t size);

  // Single parameter-set NAL units (2-byte header included).
  static bool ParseSps(const uint8_t* nal, size_t size, int32_t* id, HevcSps* sps);
  static bool ParsePps(const uint8_t* nal, size_t size, int32_t* id, HevcPps* pps);

  std::map<int32_t, HevcSps> sps;
  std::map<int32_t, HevcPps> pps;
};

}  // namespace cvn::mp4repair
