// HEVC video, sequence and picture parameter sets from an hvcC record or
// Annex B bytes, read up to the video usability information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "av_toolbox/codec_bitreader.h"

namespace cvn {

struct HevcVps {
  int32_t max_sub_layers = 1;
};

struct HevcSps {
  int32_t vps_id = 0;
  int32_t max_sub_layers = 1;
  int32_t chroma_format_idc = 1;
  bool separate_colour_plane = false;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t bit_depth_luma = 8;
  int32_t bit_depth_chroma = 8;
  int32_t log2_max_poc_lsb = 0;
  // Per temporal sub-layer, lowest first.
  std::vector<int32_t> max_dec_pic_buffering;
  std::vector<int32_t> max_num_reorder_pics;
  bool vui_present = false;
  VideoSignal signal;
};

struct HevcPps {
  int32_t sps_id = 0;
  // What a slice header holds before its picture order count.
  bool dependent_slice_segments = false;
  bool output_flag_present = false;
  int32_t extra_slice_header_bits = 0;
};

// Records and Annex B fail on broken framing; a parameter set that does not
// read is left out.
class HevcParamSets {
 public:
  bool ParseHvcC(const uint8_t* data, size_t size);
  bool ParseAnnexB(const uint8_t* data, size_t size);
  // hvcC when the first byte is 1, Annex B otherwise.
  bool ParseExtradata(const uint8_t* data, size_t size);
  // The PPS with the lowest id and the SPS it names.
  bool First(const HevcPps** pps, const HevcSps** sps) const;
  std::set<int32_t> PpsIds() const;
  const std::map<int32_t, HevcSps>& Sps() const { return sps_; }
  const std::map<int32_t, HevcPps>& Pps() const { return pps_; }

  // Single NAL units, with their two-byte header.
  static bool ParseVps(const uint8_t* nal, size_t size, int32_t* id, HevcVps* vps);
  static bool ParseSps(const uint8_t* nal, size_t size, int32_t* id, HevcSps* sps);
  static bool ParsePps(const uint8_t* nal, size_t size, int32_t* id, HevcPps* pps);

 private:
  void ParseUnit(const uint8_t* nal, size_t size);

  std::map<int32_t, HevcVps> vps_;
  std::map<int32_t, HevcSps> sps_;
  std::map<int32_t, HevcPps> pps_;
};

}  // namespace cvn
