// H.264 sequence and picture parameter sets, from an avcC record or Annex B
// bytes: the fields the slice-header reader of the repair engine needs, and
// the video usability information (colour, reordering) of the codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "av_toolbox/codec_bitreader.h"

namespace cvn {

struct H264sps {
  int32_t log2_max_frame_num = 0;
  bool frame_mbs_only = false;
  int32_t poc_type = 0;
  int32_t log2_max_poc_lsb = 0;
  bool delta_pic_order_always_zero = false;
  // 4:4:4 coded as three colour planes: slices carry colour_plane_id.
  bool separate_colour_plane = false;
  // Macroblocks of a frame: no slice starts at or beyond it.
  int64_t pic_size_in_mbs = 0;
  uint32_t profile_idc = 0;
  uint32_t level_idc = 0;
  // 4:2:0 and 8 bits where the profile carries neither.
  int32_t chroma_format_idc = 1;
  int32_t bit_depth_luma = 8;
  int32_t max_num_ref_frames = 0;
  // Video usability information, when the SPS carries it whole.
  bool vui_present = false;
  VideoSignal signal;
  bool bitstream_restriction = false;
  int32_t max_num_reorder_frames = -1;
  int32_t max_dec_frame_buffering = -1;

  // The repair engine's check of an avcC record, which reads nothing from it:
  // a version other than 1 and a count of SPS other than 1 are logged (info);
  // a record too short for its header or its first SPS throws the engine's
  // text exception (std::string) "Could not parse SPS!".
  static void parseSPS(const uint8_t* data, int32_t size);
};

struct H264pps {
  int32_t sps_id = 0;
  // entropy_coding_mode_flag: slices coded arithmetically (CABAC), not in
  // variable-length codes.
  bool entropy_coding_mode = false;
  // bottom_field_pic_order_in_frame_present_flag.
  bool bottom_field_pic_order_present = false;
};

class H264ParamSets {
 public:
  // Reads every SPS and PPS of an avcC record; false when the record or one
  // of its parameter sets is malformed.
  bool ParseAvcC(const uint8_t* data, size_t size);
  // Reads the SPS and PPS units of Annex B bytes (other units are skipped);
  // false when one of them is malformed or there is none.
  bool ParseAnnexB(const uint8_t* data, size_t size);
  // avcC when the first byte is 1, Annex B otherwise.
  bool ParseExtradata(const uint8_t* data, size_t size);

  // The PPS with the lowest id and the SPS it names (FFmpeg's "first").
  bool First(const H264pps** pps, const H264sps** sps) const;
  const std::map<int32_t, H264sps>& sps() const { return sps_; }

  // The SPS and PPS for a slice naming `pps_id`: that PPS when the record has
  // it, else the PPS with the lowest id; null when there is none or the SPS it
  // names is missing.
  bool Select(int32_t pps_id, const H264pps** pps, const H264sps** sps) const;
  bool HasUsablePair() const;
  // The record holds a PPS of this id.
  bool HasPps(int32_t pps_id) const { return pps_.count(pps_id) != 0; }

  // Single parameter-set NAL units (header byte included).
  static bool ParseSps(const uint8_t* nal, size_t size, int32_t* id, H264sps* sps);
  static bool ParsePps(const uint8_t* nal, size_t size, int32_t* id, H264pps* pps);

 private:
  std::map<int32_t, H264sps> sps_;
  std::map<int32_t, H264pps> pps_;
};

}  // namespace cvn
