/*
 * Turns H.264 parameter sets into structs kept in maps by id, and pairs a PPS with the SPS it
 * names. ParseExtradata picks the container format, the container parser cuts out the units, and
 * ParseSps or ParsePps unescapes and decodes each one. Fields have no markers and follow one
 * another bit by bit, so even an unwanted field must be consumed exactly, or whatever comes after
 * it is misread. Select, First and HasUsablePair work on the maps left by the latest parse.
 */
#include "av_toolbox/codec_h264params.h"

#include <string>
#include <vector>

#include "av_toolbox/codec_bitreader.h"
#include "av_toolbox/box_walker.h"
#include "llog/llog.h"

namespace cvn {

namespace {

// Parameter sets are small; this bounds the unescaped copy.
constexpr size_t kMaxParamSetBytes = 4096;

// These profiles put chroma format, bit depths and scaling lists into the SPS ahead of the frame
// number field. A wrong answer here shifts every later field.
bool HasChromaFields(uint32_t profile_idc) {
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83:
    case 86: case 118: case 128: case 138: case 139: case 134: case 135:
      return true;
    default:
      return false;
  }
}

bool SkipScalingList(BitReader& bits, int size) {
  int32_t last = 8;
  int32_t next = 8;
  for (int j = 0; j < size; ++j) {
    // Once next is 0 the remaining entries repeat the last value and take no bits. A first delta
    // of -8 gives (8 - 8 + 256) % 256 = 0, so the whole list is a single code.
    if (next != 0) {
      int32_t delta = 0;
      if (!bits.ReadSignedGolomb(&delta)) return false;
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
  return true;
}

bool SkipHrd(BitReader& bits) {
  const int32_t cpb_cnt_minus1 = bits.ReadGolomb();
  // The count is bounded before the loop; the 8 bits are the two 4-bit scale fields.
  if (cpb_cnt_minus1 < 0 || cpb_cnt_minus1 > 31 || !bits.Skip(8)) return false;
  for (int32_t i = 0; i <= cpb_cnt_minus1; ++i) {
    if (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0 || !bits.Skip(1)) return false;
  }
  // Four 5-bit length fields close the structure.
  return bits.Skip(20);
}

// The VUI: the fields are kept only when the whole of it reads.
bool ReadVui(BitReader& bits, H264sps* sps) {
  // Starting from a copy of the SPS keeps the fields already parsed when the copy is written back
  // at the end. On an early return the caller's SPS keeps vui_present false.
  H264sps v = *sps;
  bool present = false;
  if (!ReadVuiVideoSignal(bits, &v.signal)) return false;
  if (!bits.ReadFlag(&present)) return false;  // chroma_loc_info_present_flag
  if (present && (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0)) return false;
  if (!bits.ReadFlag(&present)) return false;  // timing_info_present_flag
  // Two 32-bit timing values and the fixed frame rate flag.
  if (present && !bits.Skip(65)) return false;
  bool nalHrd = false;
  bool vclHrd = false;
  if (!bits.ReadFlag(&nalHrd) || (nalHrd && !SkipHrd(bits))) return false;
  if (!bits.ReadFlag(&vclHrd) || (vclHrd && !SkipHrd(bits))) return false;
  if ((nalHrd || vclHrd) && !bits.Skip(1)) return false;  // low_delay_hrd_flag
  if (!bits.Skip(1)) return false;                         // pic_struct_present_flag
  if (!bits.ReadFlag(&v.bitstream_restriction)) return false;
  if (v.bitstream_restriction) {
    if (!bits.Skip(1)) return false;
    // Four limits on picture size, macroblock size and motion vectors stand before the two
    // reordering values and are dropped.
    for (int i = 0; i < 4; ++i) {
      if (bits.ReadGolomb() < 0) return false;
    }
    v.max_num_reorder_frames = bits.ReadGolomb();
    v.max_dec_frame_buffering = bits.ReadGolomb();
    if (v.max_num_reorder_frames < 0 || v.max_dec_frame_buffering < 0) return false;
  }
  v.vui_present = true;
  *sps = v;
  return true;
}

}  // namespace

// Reads one SPS unit, header byte included. The outputs are written only at the end, so on false
// *id and *sps are untouched.
bool H264ParamSets::ParseSps(const uint8_t* nal, size_t size, int32_t* id, H264sps* sps) {
  if (size < 4 || (nal[0] & 0x1f) != 7) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal + 1, size - 1, kMaxParamSetBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  uint32_t profile_idc = 0;
  uint32_t level_idc = 0;
  // The 8 skipped bits between profile and level are the constraint flags.
  if (!bits.ReadBits(8, &profile_idc) || !bits.Skip(8) || !bits.ReadBits(8, &level_idc)) return false;
  const int32_t sps_id = bits.ReadGolomb();
  if (sps_id < 0 || sps_id > 31) return false;
  H264sps out;
  out.profile_idc = profile_idc;
  out.level_idc = level_idc;
  if (HasChromaFields(profile_idc)) {
    const int32_t chroma_format_idc = bits.ReadGolomb();
    if (chroma_format_idc < 0 || chroma_format_idc > 3) return false;
    out.chroma_format_idc = chroma_format_idc;
    if (chroma_format_idc == 3 && !bits.ReadFlag(&out.separate_colour_plane)) return false;
    const int32_t bit_depth_luma_minus8 = bits.ReadGolomb();
    // The chroma depth is read only to move past it; luma depth is stored as the real number of
    // bits, so a coded 2 becomes 10.
    if (bit_depth_luma_minus8 < 0 || bits.ReadGolomb() < 0) return false;
    out.bit_depth_luma = bit_depth_luma_minus8 + 8;
    bool scaling_matrix = false;
    if (!bits.Skip(1) || !bits.ReadFlag(&scaling_matrix)) return false;
    if (scaling_matrix) {
      // 4:4:4 has 12 lists and the other formats 8. The first six hold 16 coefficients and the
      // later ones 64.
      const int lists = chroma_format_idc != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        bool present = false;
        if (!bits.ReadFlag(&present)) return false;
        if (present && !SkipScalingList(bits, i < 6 ? 16 : 64)) return false;
      }
    }
  }
  const int32_t log2_max_frame_num_minus4 = bits.ReadGolomb();
  // The stored width is thus between 4 and 16 bits, as is that of the picture order count below.
  if (log2_max_frame_num_minus4 < 0 || log2_max_frame_num_minus4 > 12) return false;
  out.log2_max_frame_num = log2_max_frame_num_minus4 + 4;
  out.poc_type = bits.ReadGolomb();
  if (out.poc_type < 0 || out.poc_type > 2) return false;
  if (out.poc_type == 0) {
    const int32_t log2_max_poc_lsb_minus4 = bits.ReadGolomb();
    if (log2_max_poc_lsb_minus4 < 0 || log2_max_poc_lsb_minus4 > 12) return false;
    out.log2_max_poc_lsb = log2_max_poc_lsb_minus4 + 4;
  } else if (out.poc_type == 1) {
    // The offsets of type 1 are not kept, but their number varies with cycle, so each has to be
    // read to reach the reference frame count.
    int32_t ignored = 0;
    if (!bits.ReadFlag(&out.delta_pic_order_always_zero)) return false;
    if (!bits.ReadSignedGolomb(&ignored) || !bits.ReadSignedGolomb(&ignored)) return false;
    const int32_t cycle = bits.ReadGolomb();
    if (cycle < 0 || cycle > 255) return false;
    for (int32_t i = 0; i < cycle; ++i) {
      if (!bits.ReadSignedGolomb(&ignored)) return false;
    }
  }
  out.max_num_ref_frames = bits.ReadGolomb();
  if (out.max_num_ref_frames < 0 || !bits.Skip(1)) return false;  // gaps flag
  const int32_t width_mbs = bits.ReadGolomb();
  const int32_t height_map_units = bits.ReadGolomb();
  if (width_mbs < 0 || height_map_units < 0) return false;
  if (!bits.ReadFlag(&out.frame_mbs_only)) return false;
  // When frame_mbs_only is false, a map unit spans two macroblock rows, hence the factor 2. Coded
  // values 119 and 33 then give 120 * 34 * 2 = 8160 macroblocks. The cast comes before the
  // multiplication so that it runs in 64 bits.
  out.pic_size_in_mbs =
      int64_t(width_mbs + 1) * (height_map_units + 1) * (out.frame_mbs_only ? 1 : 2);
  // What follows is only read for the VUI: an SPS cut short after the fields
  // above stays usable for the slice headers.
  bool cropping = false;
  bool vui = false;
  // The first skipped bit exists only when frame_mbs_only is false; the second is there in both
  // cases. The short-circuit order follows the bitstream order.
  if ((out.frame_mbs_only || bits.Skip(1)) && bits.Skip(1) && bits.ReadFlag(&cropping)) {
    bool cropped = !cropping;
    if (cropping) {
      cropped = bits.ReadGolomb() >= 0 && bits.ReadGolomb() >= 0 && bits.ReadGolomb() >= 0 &&
                bits.ReadGolomb() >= 0;
    }
    // The result of ReadVui is ignored on purpose of the rule above: an unreadable VUI does not
    // fail the SPS.
    if (cropped && bits.ReadFlag(&vui) && vui) ReadVui(bits, &out);
  }
  *id = sps_id;
  *sps = out;
  return true;
}

// Reading stops after the two flags, so damage further on in the PPS goes unnoticed. As in
// ParseSps, the outputs change only on success.
bool H264ParamSets::ParsePps(const uint8_t* nal, size_t size, int32_t* id, H264pps* pps) {
  if (size < 2 || (nal[0] & 0x1f) != 8) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal + 1, size - 1, kMaxParamSetBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  const int32_t pps_id = bits.ReadGolomb();
  if (pps_id < 0 || pps_id > 255) return false;
  H264pps out;
  out.sps_id = bits.ReadGolomb();
  if (out.sps_id < 0 || out.sps_id > 31) return false;
  if (!bits.ReadFlag(&out.entropy_coding_mode) || !bits.ReadFlag(&out.bottom_field_pic_order_present)) return false;
  *id = pps_id;
  *pps = out;
  return true;
}

void H264sps::parseSPS(const uint8_t* data, int32_t size) {
  if (size >= 1 && data[0] != 1) LLOG(INFO) << "Uncharted territory...";
  if (size < 7) throw std::string("Could not parse SPS!");
  const int count = data[5] & 31;
  if (count != 1) LLOG(INFO) << "Not supporting more than 1 SPS unit for the moment; might fail horribly.";
  // A record without any SPS has no length field to check, so 7 bytes are enough for it.
  if (count == 0) return;
  // The first SPS's length lies in bytes 6 and 7.
  if (size < 8 || ((data[6] << 8) | data[7]) + 6 > size) throw std::string("Could not parse SPS!");
}

// Both maps are emptied first, so sets from an earlier record never mix with this one. After a
// false return they may still hold the sets read before the bad one.
bool H264ParamSets::ParseAvcC(const uint8_t* data, size_t size) {
  sps_.clear();
  pps_.clear();
  if (data == nullptr || size < 7) return false;
  size_t pos = 5;
  for (int pass = 0; pass < 2; ++pass) {
    if (pos >= size) return false;
    // Pass 0 reads the SPS list, whose count is the low five bits of byte 5. Pass 1 reads the PPS
    // list, whose count is a full byte.
    const int count = pass == 0 ? (data[pos] & 0x1f) : data[pos];
    ++pos;
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > size) return false;
      const size_t length = ReadBE16(data + pos);
      pos += 2;
      // pos cannot exceed size here, so the subtraction does not wrap.
      if (length > size - pos) return false;
      int32_t id = 0;
      if (pass == 0) {
        H264sps sps;
        if (!ParseSps(data + pos, length, &id, &sps)) return false;
        // A repeated id replaces the earlier set.
        sps_[id] = sps;
      } else {
        H264pps pps;
        if (!ParsePps(data + pos, length, &id, &pps)) return false;
        pps_[id] = pps;
      }
      pos += length;
    }
  }
  return true;
}

bool H264ParamSets::ParseAnnexB(const uint8_t* data, size_t size) {
  sps_.clear();
  pps_.clear();
  if (data == nullptr) return false;
  bool ok = true;
  ForEachAnnexBUnit(data, size, [&](const uint8_t* unit, size_t length) {
    const uint8_t type = unit[0] & 0x1f;
    int32_t id = 0;
    if (type == 7) {
      H264sps sps;
      // The visitor cannot stop the walk, so ok latches the first failure and keeps later units
      // from being parsed or stored. Units arrive with at least one byte, which makes the read of
      // unit[0] valid.
      ok = ok && ParseSps(unit, length, &id, &sps);
      if (ok) sps_[id] = sps;
    } else if (type == 8) {
      H264pps pps;
      ok = ok && ParsePps(unit, length, &id, &pps);
      if (ok) pps_[id] = pps;
    }
  });
  if (!ok) return false;
  // One kind of set is enough here; whether a PPS finds its SPS is decided by Select.
  return !sps_.empty() || !pps_.empty();
}

bool H264ParamSets::ParseExtradata(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  // Annex B data opens with a zero byte, so a leading 1, the avcC version, tells the two apart.
  return data[0] == 1 ? ParseAvcC(data, size) : ParseAnnexB(data, size);
}

bool H264ParamSets::First(const H264pps** pps, const H264sps** sps) const {
  if (pps_.empty()) return false;
  // The map is ordered by id, so its first entry has the lowest one.
  return Select(pps_.begin()->first, pps, sps);
}

bool H264ParamSets::Select(int32_t pps_id, const H264pps** pps, const H264sps** sps) const {
  auto p = pps_.find(pps_id);
  // An unknown id falls back to the lowest PPS; the second test then catches an empty map. The
  // pointers handed out refer to map entries, so they are good only until the next parse clears
  // the maps.
  if (p == pps_.end()) p = pps_.begin();
  if (p == pps_.end()) return false;
  const auto s = sps_.find(p->second.sps_id);
  if (s == sps_.end()) return false;
  *pps = &p->second;
  *sps = &s->second;
  return true;
}

bool H264ParamSets::HasUsablePair() const {
  const H264pps* pps = nullptr;
  const H264sps* sps = nullptr;
  // Only the PPS with the lowest id is tried.
  return !pps_.empty() && Select(pps_.begin()->first, &pps, &sps);
}

}  // namespace cvn
