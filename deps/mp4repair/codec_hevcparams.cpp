/*
 * Turns an hvcC record into two maps, SPS and PPS fields keyed by their ids. ParseHvcC walks the
 * record's arrays of length-prefixed units and hands each SPS or PPS to its parser, which strips
 * the escape bytes and reads bit by bit only as far as the last field wanted. A unit that fails is
 * skipped by its stated length, while a length or count that overruns the record ends the walk
 * with false. No check is made that a PPS names an SPS that was read.
 */
#include "codec_hevcparams.h"

#include <vector>

#include "codec_bitreader.h"
#include "endian.h"

namespace cvn::mp4repair {

namespace {

constexpr int kSpsType = 33;
constexpr int kPpsType = 34;
// Parameter sets are small; this bounds the unescaped copy.
constexpr size_t kMaxParamSetBytes = 4096;

// profile_tier_level with its profile present, for `sub_layers` further
// temporal sub-layers.
bool SkipProfileTierLevel(BitReader& bits, uint32_t sub_layers) {
  if (!bits.Skip(88 + 8)) return false;  // general profile and level
  bool profile_present[8] = {};
  bool level_present[8] = {};
  for (uint32_t i = 0; i < sub_layers; ++i) {
    if (!bits.ReadFlag(&profile_present[i]) || !bits.ReadFlag(&level_present[i])) return false;
  }
  // When any sub-layer exists the flag pairs are padded to eight: 2 sub-layers give 4 flag bits
  // and 12 of padding. With none, neither is present.
  if (sub_layers > 0 && !bits.Skip(2 * (8 - sub_layers))) return false;
  for (uint32_t i = 0; i < sub_layers; ++i) {
    if (profile_present[i] && !bits.Skip(88)) return false;
    if (level_present[i] && !bits.Skip(8)) return false;
  }
  return true;
}

}  // namespace

bool HevcParamSets::ParseSps(const uint8_t* nal, size_t size, int32_t* id, HevcSps* sps) {
  if (size < 3 || ((nal[0] >> 1) & 0x3f) != kSpsType) return false;
  // Escape bytes must go before any bit is read, since one left in would shift every later field.
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal + 2, size - 2, kMaxParamSetBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  uint32_t sub_layers = 0;
  // The limit of 6 also keeps the loops over the 8-entry flag arrays in bounds.
  if (!bits.Skip(4) || !bits.ReadBits(3, &sub_layers) || sub_layers > 6 || !bits.Skip(1)) {
    return false;
  }
  if (!SkipProfileTierLevel(bits, sub_layers)) return false;
  const int32_t sps_id = bits.ReadGolomb();
  if (sps_id < 0 || sps_id > 15) return false;
  HevcSps out;
  const int32_t chroma_format_idc = bits.ReadGolomb();
  if (chroma_format_idc < 0 || chroma_format_idc > 3) return false;
  if (chroma_format_idc == 3 && !bits.ReadFlag(&out.separate_colour_plane)) return false;
  if (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0) return false;  // picture size
  bool conformance_window = false;
  if (!bits.ReadFlag(&conformance_window)) return false;
  for (int i = 0; conformance_window && i < 4; ++i) {
    if (bits.ReadGolomb() < 0) return false;
  }
  if (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0) return false;  // bit depths
  const int32_t log2_max_poc_lsb_minus4 = bits.ReadGolomb();
  if (log2_max_poc_lsb_minus4 < 0 || log2_max_poc_lsb_minus4 > 12) return false;
  // The coded 0 to 12 becomes a width of 4 to 16 bits. The outputs are written only from here on,
  // so a failed parse leaves the caller's values untouched.
  out.log2_max_poc_lsb = log2_max_poc_lsb_minus4 + 4;
  *id = sps_id;
  *sps = out;
  return true;
}

bool HevcParamSets::ParsePps(const uint8_t* nal, size_t size, int32_t* id, HevcPps* pps) {
  if (size < 3 || ((nal[0] >> 1) & 0x3f) != kPpsType) return false;
  const std::vector<uint8_t> rbsp = UnescapeRbsp(nal + 2, size - 2, kMaxParamSetBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  const int32_t pps_id = bits.ReadGolomb();
  if (pps_id < 0 || pps_id > 63) return false;
  HevcPps out;
  out.sps_id = bits.ReadGolomb();
  if (out.sps_id < 0 || out.sps_id > 15) return false;
  uint32_t extra = 0;
  if (!bits.ReadFlag(&out.dependent_slice_segments) || !bits.ReadFlag(&out.output_flag_present) ||
      !bits.ReadBits(3, &extra)) {
    return false;
  }
  out.extra_slice_header_bits = int32_t(extra);
  *id = pps_id;
  *pps = out;
  return true;
}

bool HevcParamSets::ParseHvcC(const uint8_t* data, size_t size) {
  // Cleared first, so nothing of an earlier record survives; a false return further down keeps the
  // units read until then.
  sps.clear();
  pps.clear();
  if (data == nullptr || size < 23) return false;
  size_t pos = 23;
  const int arrays = data[22];
  for (int a = 0; a < arrays; ++a) {
    if (pos + 3 > size) return false;
    const int type = data[pos] & 0x3f;
    const int count = ReadBigEndian16(data + pos + 1);
    pos += 3;
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > size) return false;
      const size_t length = ReadBigEndian16(data + pos);
      pos += 2;
      // Subtracting cannot wrap, because the check above keeps pos within size.
      if (length > size - pos) return false;
      int32_t id = 0;
      if (type == kSpsType) {
        HevcSps unit;
        // A later unit with the same id replaces the earlier one.
        if (ParseSps(data + pos, length, &id, &unit)) sps[id] = unit;
      } else if (type == kPpsType) {
        HevcPps unit;
        if (ParsePps(data + pos, length, &id, &unit)) pps[id] = unit;
      }
      pos += length;
    }
  }
  return true;
}

}  // namespace cvn::mp4repair
