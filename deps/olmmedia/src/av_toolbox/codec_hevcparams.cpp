/*
 * Decodes HEVC parameter sets from an hvcC record or Annex B bytes into maps by id. Both container
 * parsers hand each unit to ParseUnit, which picks a decoder by unit type and stores what reads
 * successfully. The SPS decoder has two stages: the fields up to the reordering limits are
 * required, while the rest is walked only to reach the colour fields of the VUI. Since the fields
 * are packed without markers, the skip helpers it uses must consume exactly the bits the syntax
 * defines. First then joins the lowest PPS with its SPS.
 */
#include "av_toolbox/codec_hevcparams.h"

#include "av_toolbox/box_walker.h"
#include "av_toolbox/codec_bitreader.h"

namespace cvn {
namespace {

// Upper bound on the unescaped copy; bits beyond it read as missing.
constexpr size_t kMaxParamSetBytes = 4096;
constexpr int kVps = 32;
constexpr int kSps = 33;
constexpr int kPps = 34;

// The type is the six bits below the top bit of the first header byte: 0x42 gives 33, an SPS.
int UnitType(const uint8_t* nal) { return (nal[0] >> 1) & 0x3f; }

// Drops the two-byte unit header. The caller must have checked that size is at least 2, because
// size - 2 is unsigned and would wrap.
std::vector<uint8_t> Payload(const uint8_t* nal, size_t size) {
  return UnescapeRbsp(nal + 2, size - 2, kMaxParamSetBytes);
}

bool SkipProfileTierLevel(BitReader& bits, int32_t maxSubLayersMinus1) {
  if (!bits.Skip(88) || !bits.Skip(8)) return false;  // general profile, level
  // The presence flags of every sub-layer come before the first sub-layer's data, so they are
  // remembered for the second loop. Eight entries suffice because callers limit the count to 6.
  std::vector<bool> profile(8, false);
  std::vector<bool> level(8, false);
  for (int32_t i = 0; i < maxSubLayersMinus1; ++i) {
    bool p = false;
    bool l = false;
    if (!bits.ReadFlag(&p) || !bits.ReadFlag(&l)) return false;
    profile[i] = p;
    level[i] = l;
  }
  // Padding fills the flags up to 16 bits: with 2 sub-layers, 4 flag bits are followed by 2 * (8 -
  // 2) = 12 more.
  if (maxSubLayersMinus1 > 0 && !bits.Skip(2 * (8 - maxSubLayersMinus1))) return false;
  for (int32_t i = 0; i < maxSubLayersMinus1; ++i) {
    if (profile[i] && !bits.Skip(88)) return false;
    if (level[i] && !bits.Skip(8)) return false;
  }
  return true;
}

bool SkipScalingListData(BitReader& bits) {
  for (int size = 0; size < 4; ++size) {
    // The largest size has only matrices 0 and 3, hence the step of 3.
    for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
      bool coded = false;  // scaling_list_pred_mode_flag
      if (!bits.ReadFlag(&coded)) return false;
      if (!coded) {
        if (bits.ReadGolomb() < 0) return false;  // scaling_list_pred_matrix_id_delta
        continue;
      }
      // Sizes 0 to 3 give 16, 64, 64 and 64, since the larger matrices are coded as 64 values too.
      const int coefficients = std::min(64, 1 << (4 + (size << 1)));
      int32_t ignored = 0;
      // The two larger sizes carry a separate DC coefficient ahead of the list.
      if (size > 1 && !bits.ReadSignedGolomb(&ignored)) return false;
      for (int i = 0; i < coefficients; ++i) {
        if (!bits.ReadSignedGolomb(&ignored)) return false;
      }
    }
  }
  return true;
}

// One short-term reference picture set; `pictures` keeps each set's picture
// count for the sets predicted from it.
bool SkipShortTermRefPicSet(BitReader& bits, int32_t index, int32_t count,
                            std::vector<int32_t>* pictures) {
  bool predicted = false;
  // The first set has nothing to be predicted from, so its flag is absent from the bitstream.
  if (index != 0 && !bits.ReadFlag(&predicted)) return false;
  if (predicted) {
    // A set is normally predicted from the one just before it. Only at index == count is the
    // distance coded, and the check keeps index - delta inside the list. A failed read gives -1 +
    // 1 = 0 and is rejected by the same check.
    int32_t delta = 1;
    if (index == count) {
      delta = bits.ReadGolomb() + 1;  // delta_idx_minus1
      if (delta < 1 || delta > index) return false;
    }
    if (!bits.Skip(1) || bits.ReadGolomb() < 0) return false;  // sign, abs_delta_rps_minus1
    const int32_t reference = (*pictures)[index - delta];
    int32_t used = 0;
    // The loop is inclusive because the reference set itself counts as one more candidate: with 3
    // pictures in it, 4 entries are read.
    for (int32_t j = 0; j <= reference; ++j) {
      bool usedByCurrent = false;
      bool useDelta = true;
      if (!bits.ReadFlag(&usedByCurrent)) return false;
      // The second flag is coded only when the first is 0; otherwise it counts as set. An entry
      // with both flags 0 is dropped from the new set.
      if (!usedByCurrent && !bits.ReadFlag(&useDelta)) return false;
      if (usedByCurrent || useDelta) ++used;
    }
    // This count sets the number of flags read for a set predicted from this one, so an error here
    // would misalign the following sets.
    if (index < static_cast<int32_t>(pictures->size())) (*pictures)[index] = used;
    return true;
  }
  const int32_t negative = bits.ReadGolomb();
  const int32_t positive = bits.ReadGolomb();
  // At most 16 pictures on each side bounds the loop below; each has a distance code and a one-bit
  // flag.
  if (negative < 0 || positive < 0 || negative > 16 || positive > 16) return false;
  for (int32_t i = 0; i < negative + positive; ++i) {
    if (bits.ReadGolomb() < 0 || !bits.Skip(1)) return false;
  }
  if (index < static_cast<int32_t>(pictures->size())) (*pictures)[index] = negative + positive;
  return true;
}

bool SkipSubLayerHrd(BitReader& bits, int32_t cpbCount, bool subPicParams) {
  for (int32_t i = 0; i < cpbCount; ++i) {
    if (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0) return false;
    if (subPicParams && (bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0)) return false;
    if (!bits.Skip(1)) return false;
  }
  return true;
}

bool SkipHrd(BitReader& bits, bool common, int32_t maxSubLayersMinus1) {
  bool nal = false;
  bool vcl = false;
  bool subPic = false;
  if (common) {
    if (!bits.ReadFlag(&nal) || !bits.ReadFlag(&vcl)) return false;
    if (nal || vcl) {
      if (!bits.ReadFlag(&subPic)) return false;
      if (subPic && !bits.Skip(8 + 5 + 1 + 5)) return false;
      if (!bits.Skip(8)) return false;
      if (subPic && !bits.Skip(4)) return false;
      if (!bits.Skip(15)) return false;
    }
  }
  for (int32_t i = 0; i <= maxSubLayersMinus1; ++i) {
    bool fixedGeneral = false;
    bool fixedWithin = true;
    bool lowDelay = false;
    if (!bits.ReadFlag(&fixedGeneral)) return false;
    if (!fixedGeneral && !bits.ReadFlag(&fixedWithin)) return false;
    if (fixedWithin) {
      if (bits.ReadGolomb() < 0) return false;
    } else if (!bits.ReadFlag(&lowDelay)) {
      return false;
    }
    int32_t cpbCount = 1;
    if (!lowDelay) {
      cpbCount = bits.ReadGolomb() + 1;
      if (cpbCount < 1 || cpbCount > 32) return false;
    }
    if (nal && !SkipSubLayerHrd(bits, cpbCount, subPic)) return false;
    if (vcl && !SkipSubLayerHrd(bits, cpbCount, subPic)) return false;
  }
  return true;
}

}  // namespace

bool HevcParamSets::ParseVps(const uint8_t* nal, size_t size, int32_t* id, HevcVps* vps) {
  if (size < 4 || UnitType(nal) != kVps) return false;
  const std::vector<uint8_t> rbsp = Payload(nal, size);
  BitReader bits(rbsp.data(), rbsp.size());
  uint32_t vpsId = 0;
  uint32_t maxSubLayersMinus1 = 0;
  // The 8 skipped bits hold two base layer flags and the 6-bit layer count.
  if (!bits.ReadBits(4, &vpsId) || !bits.Skip(8) || !bits.ReadBits(3, &maxSubLayersMinus1)) return false;
  // Three bits can hold 7, which is refused; the stored count runs from 1 to 7.
  if (maxSubLayersMinus1 > 6) return false;
  *id = static_cast<int32_t>(vpsId);
  vps->max_sub_layers = static_cast<int32_t>(maxSubLayersMinus1) + 1;
  return true;
}

// Until *id and *sps are assigned, any failure returns false and leaves both untouched. After that
// point every exit returns true, because the required fields are already delivered.
bool HevcParamSets::ParseSps(const uint8_t* nal, size_t size, int32_t* id, HevcSps* sps) {
  if (size < 4 || UnitType(nal) != kSps) return false;
  const std::vector<uint8_t> rbsp = Payload(nal, size);
  BitReader bits(rbsp.data(), rbsp.size());
  HevcSps out;
  uint32_t vpsId = 0;
  uint32_t maxSubLayersMinus1 = 0;
  if (!bits.ReadBits(4, &vpsId) || !bits.ReadBits(3, &maxSubLayersMinus1) || !bits.Skip(1)) return false;
  if (maxSubLayersMinus1 > 6) return false;
  out.vps_id = static_cast<int32_t>(vpsId);
  out.max_sub_layers = static_cast<int32_t>(maxSubLayersMinus1) + 1;
  // This block has a length that depends on the sub-layer count and lies before the SPS id, so it
  // must be stepped over first.
  if (!SkipProfileTierLevel(bits, static_cast<int32_t>(maxSubLayersMinus1))) return false;
  const int32_t spsId = bits.ReadGolomb();
  if (spsId < 0 || spsId > 15) return false;
  out.chroma_format_idc = bits.ReadGolomb();
  if (out.chroma_format_idc < 0 || out.chroma_format_idc > 3) return false;
  if (out.chroma_format_idc == 3 && !bits.ReadFlag(&out.separate_colour_plane)) return false;
  const int32_t width = bits.ReadGolomb();
  const int32_t height = bits.ReadGolomb();
  // Rejects zero as well as the -1 of a failed read, before the conversion to unsigned.
  if (width <= 0 || height <= 0) return false;
  out.width = static_cast<uint32_t>(width);
  out.height = static_cast<uint32_t>(height);
  bool window = false;
  if (!bits.ReadFlag(&window)) return false;
  // The four window offsets are discarded, so width and height stay the coded size without
  // cropping.
  if (window) {
    for (int i = 0; i < 4; ++i) {
      if (bits.ReadGolomb() < 0) return false;
    }
  }
  // A failed read gives -1 + 8 = 7, which the test for less than 8 below catches.
  out.bit_depth_luma = bits.ReadGolomb() + 8;
  out.bit_depth_chroma = bits.ReadGolomb() + 8;
  const int32_t log2PocMinus4 = bits.ReadGolomb();
  if (out.bit_depth_luma < 8 || out.bit_depth_chroma < 8 || log2PocMinus4 < 0 || log2PocMinus4 > 12) {
    return false;
  }
  out.log2_max_poc_lsb = log2PocMinus4 + 4;
  bool allLayers = false;
  if (!bits.ReadFlag(&allLayers)) return false;
  out.max_dec_pic_buffering.assign(out.max_sub_layers, 0);
  out.max_num_reorder_pics.assign(out.max_sub_layers, 0);
  // Without the flag only the highest sub-layer is coded: for 3 sub-layers the loop runs for i = 2
  // alone, and the next loop copies its values to 0 and 1.
  for (int32_t i = allLayers ? 0 : out.max_sub_layers - 1; i < out.max_sub_layers; ++i) {
    const int32_t buffering = bits.ReadGolomb();
    const int32_t reorder = bits.ReadGolomb();
    if (buffering < 0 || reorder < 0 || bits.ReadGolomb() < 0) return false;
    // The buffer size is coded minus one, the reorder count as it is.
    out.max_dec_pic_buffering[i] = buffering + 1;
    out.max_num_reorder_pics[i] = reorder;
  }
  // Sub-layers without their own values take the highest's.
  for (int32_t i = 0; i + 1 < out.max_sub_layers && !allLayers; ++i) {
    out.max_dec_pic_buffering[i] = out.max_dec_pic_buffering.back();
    out.max_num_reorder_pics[i] = out.max_num_reorder_pics.back();
  }
  *id = spsId;
  *sps = out;
  // The rest only leads to the VUI; an SPS that does not read that far keeps
  // the fields above.
  for (int i = 0; i < 6; ++i) {
    if (bits.ReadGolomb() < 0) return true;  // block sizes and transform depths
  }
  bool flag = false;
  if (!bits.ReadFlag(&flag)) return true;  // scaling_list_enabled_flag
  if (flag) {
    bool data = false;
    // The lists may be enabled without being sent, in which case no list data follows this flag.
    if (!bits.ReadFlag(&data) || (data && !SkipScalingListData(bits))) return true;
  }
  bool pcm = false;
  if (!bits.Skip(2) || !bits.ReadFlag(&pcm)) return true;  // amp, sao, pcm
  // Two 4-bit sample depths, two block size codes and the loop filter flag.
  if (pcm && (!bits.Skip(8) || bits.ReadGolomb() < 0 || bits.ReadGolomb() < 0 || !bits.Skip(1))) return true;
  const int32_t sets = bits.ReadGolomb();
  if (sets < 0 || sets > 64) return true;
  // The counts are filled in order of index, so a predicted set finds its predecessor's count
  // already there. The extra element keeps the vector non-empty when sets is 0.
  std::vector<int32_t> pictures(static_cast<size_t>(sets) + 1, 0);
  for (int32_t i = 0; i < sets; ++i) {
    if (!SkipShortTermRefPicSet(bits, i, sets, &pictures)) return true;
  }
  bool longTerm = false;
  if (!bits.ReadFlag(&longTerm)) return true;
  if (longTerm) {
    const int32_t count = bits.ReadGolomb();
    if (count < 0 || count > 32) return true;
    for (int32_t i = 0; i < count; ++i) {
      // Each long-term entry is a picture order value of log2_max_poc_lsb bits plus one flag, so
      // its width depends on the field parsed earlier.
      if (!bits.Skip(static_cast<size_t>(out.log2_max_poc_lsb) + 1)) return true;
    }
  }
  bool vui = false;
  // The colour result goes straight into *sps, since out has already been copied there.
  if (!bits.Skip(2) || !bits.ReadFlag(&vui) || !vui) return true;  // tmvp, strong intra smoothing
  // The colour fields open the VUI; nothing after them is read.
  sps->vui_present = ReadVuiVideoSignal(bits, &sps->signal);
  return true;
}

// Only the leading fields are decoded. An id outside 0 to 63 or missing flags fail the PPS, while
// a bad SPS id does not.
bool HevcParamSets::ParsePps(const uint8_t* nal, size_t size, int32_t* id, HevcPps* pps) {
  if (size < 3 || UnitType(nal) != kPps) return false;  // a PPS id needs a payload byte
  const std::vector<uint8_t> rbsp = Payload(nal, size);
  BitReader bits(rbsp.data(), rbsp.size());
  const int32_t ppsId = bits.ReadGolomb();
  if (ppsId < 0 || ppsId > 63) return false;
  // A PPS naming no valid SPS keeps its id; it pairs with no SPS.
  const int32_t spsId = bits.ReadGolomb();
  HevcPps out;
  // ParseSps yields ids from 0 to 15 only, so -1 matches no entry in sps_.
  out.sps_id = spsId >= 0 && spsId <= 15 ? spsId : -1;
  uint32_t extra = 0;
  if (!bits.ReadFlag(&out.dependent_slice_segments) || !bits.ReadFlag(&out.output_flag_present) ||
      !bits.ReadBits(3, &extra)) {
    return false;
  }
  out.extra_slice_header_bits = int32_t(extra);
  *id = ppsId;
  *pps = out;
  return true;
}

// A set that does not read is left out; only the framing fails a record.
void HevcParamSets::ParseUnit(const uint8_t* nal, size_t size) {
  // Both header bytes must be there before the type is examined.
  if (size < 2) return;
  int32_t id = 0;
  switch (UnitType(nal)) {
    case kVps: {
      HevcVps vps;
      // A later set with the same id replaces the earlier one; one that fails to parse leaves the
      // earlier one in place. The same holds for the SPS and PPS below.
      if (ParseVps(nal, size, &id, &vps)) vps_[id] = vps;
      return;
    }
    case kSps: {
      HevcSps sps;
      if (ParseSps(nal, size, &id, &sps)) sps_[id] = sps;
      return;
    }
    case kPps: {
      HevcPps pps;
      if (ParsePps(nal, size, &id, &pps)) pps_[id] = pps;
      return;
    }
    default:
      return;
  }
}

std::set<int32_t> HevcParamSets::PpsIds() const {
  std::set<int32_t> ids;
  // Includes PPSs whose SPS is missing, as no pairing is checked.
  for (const auto& [id, pps] : pps_) ids.insert(id);
  return ids;
}

bool HevcParamSets::ParseHvcC(const uint8_t* data, size_t size) {
  vps_.clear();
  sps_.clear();
  pps_.clear();
  if (data == nullptr || size < 23) return false;
  // The fixed header takes 22 bytes and byte 22 holds the number of arrays, hence the minimum of
  // 23.
  size_t pos = 22;
  const int arrays = data[pos++];
  for (int a = 0; a < arrays; ++a) {
    if (pos + 3 > size) return false;
    // An array starts with a type byte and a two-byte unit count. The type byte is passed over
    // because ParseUnit takes the type from each unit's own header.
    const int count = ReadBE16(data + pos + 1);
    pos += 3;
    for (int i = 0; i < count; ++i) {
      if (pos + 2 > size) return false;
      const size_t length = ReadBE16(data + pos);
      pos += 2;
      // The check above guarantees pos <= size, so the subtraction cannot wrap.
      if (length > size - pos) return false;
      ParseUnit(data + pos, length);
      pos += length;
    }
  }
  // A record that yields nothing but VPSs counts as a failure.
  return !sps_.empty() || !pps_.empty();
}

bool HevcParamSets::ParseAnnexB(const uint8_t* data, size_t size) {
  vps_.clear();
  sps_.clear();
  pps_.clear();
  if (data == nullptr) return false;
  ForEachAnnexBUnit(data, size, [&](const uint8_t* unit, size_t length) { ParseUnit(unit, length); });
  // Unlike the H.264 parser, one unreadable set does not fail the whole input as long as some SPS
  // or PPS was stored.
  return !sps_.empty() || !pps_.empty();
}

bool HevcParamSets::ParseExtradata(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return false;
  // A leading 1 is the hvcC version; Annex B data starts with a zero byte.
  return data[0] == 1 ? ParseHvcC(data, size) : ParseAnnexB(data, size);
}

bool HevcParamSets::First(const HevcPps** pps, const HevcSps** sps) const {
  if (pps_.empty()) return false;
  // Only the PPS with the lowest id is considered; if its SPS is missing, no other PPS is tried.
  // The returned pointers refer to map entries and end with the next parse.
  const auto s = sps_.find(pps_.begin()->second.sps_id);
  if (s == sps_.end()) return false;
  *pps = &pps_.begin()->second;
  *sps = &s->second;
  return true;
}

}  // namespace cvn
