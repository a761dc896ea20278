/*
 * Finds where an H.264 sample ends by walking its length-prefixed units and comparing slice
 * headers. Match gets the cached parameter sets, filters on the first unit, then adds up unit
 * lengths until a unit fails to parse or belongs to the next picture; its score comes from that
 * length and the track's statistics. The number queries reach the same unit parser through
 * FirstSlice, while BeginsCutPicture reads a slice header directly because its unit need not be
 * complete. Slice fields can only be read with the avcC's parameter sets, so these paths give up
 * without a decoder context.
 */
#include "codec_avc1.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/codec_bitreader.h"
#include "codec_sei.h"
#include "endian.h"
#include "llog/llog.h"
#include "refusal_log.h"

namespace cvn::mp4repair {

namespace {

constexpr uint32_t kMaxNalLength = 0x800000;
constexpr int32_t kSei = 6;
// The slice-header fields read here fit in far fewer unescaped bytes.
constexpr size_t kSliceHeaderBytes = 64;

bool IsSlice(int32_t nal_type) { return nal_type == 1 || nal_type == 5; }

// The unit types a camera's access unit holds (no data partitions), with the
// reference-picture rule of each: parameter sets and IDR slices are always
// references; SEI, delimiters, sequence ends and filler never are.
bool PlausibleUnit(const NalInfo& info) {
  switch (info.nal_type) {
    case 1:
      return true;
    case 5: case 7: case 8:
      return info.ref_idc != 0;
    case 6: case 9: case 10: case 11: case 12:
      return info.ref_idc == 0;
    default:
      return false;
  }
}

// Reads the fields in bitstream order, as the width or presence of later ones depends on the
// parameter sets that pps_id selects. nal_type must be set beforehand; fields the stream omits
// keep the caller's zeros.
bool ReadSliceHeader(NalInfo& info, const H264ParamSets& params, const uint8_t* payload,
                     size_t size) {
  const std::vector<uint8_t> rbsp = UnescapeRbsp(payload, size, kSliceHeaderBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  info.first_mb = bits.ReadGolomb();
  if (info.first_mb < 0) return false;
  info.slice_type = bits.ReadGolomb();
  if (info.slice_type < 0) return false;
  if (info.slice_type > 9) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "Invalid slice type (" << info.slice_type
               << "), probably this is not an avc1 sample.";
    return false;
  }
  info.pps_id = bits.ReadGolomb();
  if (info.pps_id < 0 || !params.HasPps(info.pps_id)) return false;
  // An IDR picture is coded as intra slices only.
  if (info.nal_type == 5 && info.slice_type % 5 != 2 && info.slice_type % 5 != 4) return false;
  const H264pps* pps = nullptr;
  const H264sps* sps = nullptr;
  if (!params.Select(info.pps_id, &pps, &sps)) return false;
  // A picture size of 0 leaves the position unchecked.
  if (sps->pic_size_in_mbs > 0 && info.first_mb >= sps->pic_size_in_mbs) return false;
  uint32_t value = 0;
  // The two bits of the colour plane id sit before frame_num; left unread, they would shift every
  // later field.
  if (sps->separate_colour_plane && !bits.Skip(2)) return false;
  if (!bits.ReadBits(sps->log2_max_frame_num, &value)) return false;
  info.frame_num = int32_t(value);
  if (!sps->frame_mbs_only) {
    if (!bits.ReadBits(1, &value)) return false;
    info.field_pic = int32_t(value);
    if (info.field_pic) {
      if (!bits.ReadBits(1, &value)) return false;
      info.bottom_field = int32_t(value);
    }
  }
  info.idr = info.nal_type == 5;
  if (info.idr) {
    info.idr_pic_id = bits.ReadGolomb();
    if (info.idr_pic_id < 0) return false;
  }
  info.poc_type = sps->poc_type;
  // The bottom field's own delta is written only for frame pictures, so field_pic has to be known
  // by now.
  const bool frame_bottom_delta = pps->bottom_field_pic_order_present && !info.field_pic;
  if (info.poc_type == 0) {
    if (!bits.ReadBits(sps->log2_max_poc_lsb, &value)) return false;
    info.poc_lsb = int32_t(value);
    if (frame_bottom_delta && !bits.ReadSignedGolomb(&info.delta_poc_bottom)) return false;
  } else if (info.poc_type == 1 && !sps->delta_pic_order_always_zero) {
    if (!bits.ReadSignedGolomb(&info.delta_poc[0])) return false;
    if (frame_bottom_delta && !bits.ReadSignedGolomb(&info.delta_poc[1])) return false;
  }
  return true;
}

}  // namespace

bool NalInfo::getNalInfo(NalInfo& info, const H264ParamSets& params, int32_t remaining,
                         const uint8_t* data) {
  info = NalInfo();
  // A zero first byte keeps the length below 2^24, and fewer than 5 bytes cannot hold the length
  // and a header. Callers walking units rely on this test to stop at the end of the data before
  // anything is read.
  if (remaining < 5 || data[0] != 0) return false;
  const uint32_t n = ReadBigEndian32(data);
  if (n > kMaxNalLength) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "Max AVC1 length exceeded.";
    return false;
  }
  if (n > uint32_t(remaining)) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "Buffer size exceeded (" << n << " > " << remaining << ").";
    return false;
  }
  // A unit needs at least its header byte.
  if (n == 0 || n + 4 > uint32_t(remaining)) return false;
  info.length = int32_t(n + 4);
  const uint8_t header = data[4];
  if (header & 0x80) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "Forbidden first bit 1.";
    return false;
  }
  // The top bit is known to be 0, so the shift yields 0 to 3. A header of 0x65 gives ref_idc 3 and
  // type 5.
  info.ref_idc = header >> 5;
  info.nal_type = header & 31;
  // An SEI whose messages do not fill it is other bytes (sound after a
  // zeroed stretch whose last zeros read as its length).
  if (info.nal_type == kSei && !SeiMessagesFill(data + 5, n - 1)) return false;
  if (!IsSlice(info.nal_type)) return true;
  if (n < 7) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "Length too short! (" << n << " < 7).";
    return false;
  }
  return ReadSliceHeader(info, params, data + 5, n - 1);
}

void NalInfo::print(int indent) const {
  const std::string blanks(static_cast<size_t>(std::max(indent, 0)), ' ');
  const auto line = [&](const char* name, int32_t value, bool incorrect) {
    LLOG(INFO) << blanks << name << value << (incorrect ? " (incorrect)" : "");
  };
  // One unsigned comparison covers both ends: a length below 12 wraps to a huge value, and the
  // upper bound of 8388612 is kMaxNalLength plus the 4 length bytes.
  line("Length         : ", length, uint32_t(length - 12) > 8388600u);
  line("Ref idc        : ", ref_idc, ref_idc > 3);
  line("Nal type       : ", nal_type, nal_type > 31);
  line("First mb       : ", first_mb, false);
  line("Slice type     : ", slice_type, slice_type > 9);
  line("Pic parm set id: ", pps_id, false);
  line("Frame number   : ", frame_num, false);
  line("Field  pic flag: ", field_pic, false);
  if (field_pic) line("Bottom pic flag: ", bottom_field, false);
  line("Idr pic id     : ", idr_pic_id, false);
  if (poc_type) line("Poc type       : ", poc_type, false);
  if (poc_type == 0) line("Poc lsb        : ", poc_lsb, false);
}

// Compares only the field flags, order counts and IDR ids; Match tests frame_num, pps_id, ref_idc
// and the IDR flag itself before calling this.
bool NalInfo::StartsNewPicture(const NalInfo& next) const {
  if (next.field_pic != field_pic || next.bottom_field != bottom_field) return true;
  if (poc_type == 0 &&
      (next.poc_lsb != poc_lsb || next.delta_poc_bottom != delta_poc_bottom)) {
    return true;
  }
  if (poc_type == 1 && (next.delta_poc[0] != delta_poc[0] || next.delta_poc[1] != delta_poc[1])) {
    return true;
  }
  return idr && next.idr && next.idr_pic_id != idr_pic_id;
}

const H264ParamSets* AVC1Codec::Params() {
  const uint8_t* extradata = context->extradata;
  const int size = context->extradata_size;
  // The cache is keyed by address and size, not content. The initial size of -1 forces a first
  // parse even for null extradata, and a failed parse is remembered too, so it is neither repeated
  // nor logged again.
  if (extradata != params_source_ || size != params_source_size_) {
    params_source_ = extradata;
    params_source_size_ = size;
    params_ok_ = false;
    if (!params_.ParseAvcC(extradata, size_t(size > 0 ? size : 0))) {
      MP4REPAIR_LOG_REFUSAL("avc1") << "parse sps/data failed, can not determine output color in sps info";
    } else if (!params_.HasUsablePair()) {
      MP4REPAIR_LOG_REFUSAL("avc1") << "Could not retrieve SPS.";
    } else {
      params_ok_ = true;
    }
  }
  return params_ok_ ? &params_ : nullptr;
}

bool AVC1Codec::FirstUnitSeen(uint8_t header) {
  const int32_t type = header & 0x1f;
  if (IsSlice(type)) return true;
  // The type set is rebuilt only when the number of recorded beginnings changes.
  if (first_units_from_ != stats.beginnings8.size()) {
    first_units_from_ = stats.beginnings8.size();
    first_units_.reset();
    for (const auto& entry : stats.beginnings8) {
      // The key holds a sample's first 8 bytes in big-endian order, so the shift by 24 brings the
      // header byte down: 0x0000000209100000 becomes 0x209, whose low five bits give type 9.
      first_units_.set(uint64_t(entry.first) >> 24 & 0x1f);
    }
  }
  return first_units_.none() || first_units_.test(size_t(type));
}

const H264sps* AVC1Codec::FirstSlice(const uint8_t* data, int32_t length, NalInfo* info) {
  const H264ParamSets* params = context ? Params() : nullptr;
  if (params == nullptr) return nullptr;
  // A parsed unit is at least 5 bytes long, so the walk always advances. On success info still
  // holds the slice's header for the caller.
  for (int32_t pos = 0; pos < length && NalInfo::getNalInfo(*info, *params, length - pos, data + pos);
       pos += info->length) {
    if (!IsSlice(info->nal_type)) continue;
    const H264pps* pps = nullptr;
    const H264sps* sps = nullptr;
    return params->Select(info->pps_id, &pps, &sps) ? sps : nullptr;
  }
  return nullptr;
}

FrameNumber AVC1Codec::PictureNumber(const uint8_t* data, int32_t length) {
  FrameNumber number;
  NalInfo info;
  const H264sps* sps = FirstSlice(data, length, &info);
  if (sps == nullptr) return number;
  number.value = info.frame_num;
  // frame_num counts modulo this value: with log2_max_frame_num 4 it runs from 0 to 15 and then
  // wraps.
  number.modulus = 1 << sps->log2_max_frame_num;
  number.reference = info.ref_idc != 0;
  number.refresh = info.idr != 0;
  return number;
}

FrameNumber AVC1Codec::ShownNumber(const uint8_t* data, int32_t length) {
  FrameNumber number;
  NalInfo info;
  const H264sps* sps = FirstSlice(data, length, &info);
  // Only the counts of frames written as the lower bits of the order.
  if (sps == nullptr || info.poc_type != 0 || !sps->frame_mbs_only) return number;
  number.value = info.poc_lsb;
  number.modulus = 1 << sps->log2_max_poc_lsb;
  number.reference = info.ref_idc != 0;
  number.refresh = info.idr != 0;
  number.shown_order = true;
  return number;
}

bool AVC1Codec::BeginsCutPicture(const uint8_t* data, int32_t length) {
  const H264ParamSets* params = context ? Params() : nullptr;
  // The length field is not compared with the bytes at hand, since a cut unit runs past them. Six
  // bytes cover the length, the header and one payload byte.
  if (params == nullptr || length < 6 || data[0] != 0 || (data[4] & 0x80) != 0) return false;
  NalInfo info;
  info.ref_idc = data[4] >> 5;
  info.nal_type = data[4] & 31;
  return IsSlice(info.nal_type) && PlausibleUnit(info) &&
         ReadSliceHeader(info, *params, data + 5, size_t(length - 5)) && info.first_mb == 0;
}

bool AVC1Codec::Overwritten(const uint8_t* data, int32_t length) {
  return NalSampleOverwritten(data, length, stats.nal_zero_tails);
}

MatchResult AVC1Codec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 5 || data[0] != 0) return result;
  const uint32_t first_length = ReadBigEndian32(data);
  const int32_t first_type = data[4] & 0x1f;
  if (first_length == 0 || first_type == 0) return result;
  if (first_type > 12) {
    MP4REPAIR_LOG_REFUSAL("avc1") << "avc1: No match because of NAL type: " << first_type;
    return result;
  }
  if (context == nullptr) return result;
  const H264ParamSets* params = Params();
  if (params == nullptr) return result;
  if (!FirstUnitSeen(data[4])) return result;

  int32_t remaining = max_length;
  const uint8_t* unit = data;
  uint32_t length = 0;
  bool keyframe = false;
  bool seen_slice = false;
  NalInfo first;
  NalInfo info;
  // A first unit that fails means no match at all, whereas a later failure merely ends the sample
  // before that unit.
  if (!NalInfo::getNalInfo(info, *params, remaining, unit) || !PlausibleUnit(info)) return result;
  while (true) {
    if (IsSlice(info.nal_type)) {
      if (!seen_slice) {
        // A picture's slices begin at its first macroblock: a slice past it
        // begins no sample (sound whose bytes parse as a slice header).
        if (info.first_mb != 0) return MatchResult();
        first = info;
        seen_slice = true;
      } else {
        if (info.frame_num != first.frame_num || info.pps_id != first.pps_id) break;
        if (info.ref_idc != first.ref_idc) {
          MP4REPAIR_LOG_REFUSAL("avc1") << "Different ref idc.";
          break;
        }
        if (info.idr != first.idr) {
          MP4REPAIR_LOG_REFUSAL("avc1") << "Different NAL type (5, 1).";
          break;
        }
        if (first.StartsNewPicture(info)) break;
        // A picture's slices follow its first macroblock: one that starts
        // at macroblock 0 again is the next picture (of another track of
        // the same encoder, whose headers match this one's).
        if (info.first_mb == 0) break;
      }
      if (info.nal_type == 5) keyframe = true;
    } else if (info.nal_type != 12 && seen_slice) {
      break;
    }
    // Counted only after the checks above, so the unit that ends the sample is not included.
    length += uint32_t(info.length);
    remaining -= info.length;
    unit += info.length;
    if (!NalInfo::getNalInfo(info, *params, remaining, unit) || !PlausibleUnit(info)) break;
  }

  // Units without a slice before one that runs past the data's end are the
  // start of a picture the end cut, not a sample.
  if (!seen_slice && remaining >= 4 && int64_t(ReadBigEndian32(unit)) + 4 > remaining) {
    return MatchResult();
  }
  result.length = int32_t(length);
  result.keyframe = keyframe;
  // Longer runs of valid units score higher: 5000 bytes give 501.
  const float base = float(length / 10 + 1);
  result.chance = base;
  if (remaining < 8) return result;

  float weight = 0;
  const auto& b4 = stats.beginnings4;
  const auto four = b4.find(int32_t(first_length));
  if (four != b4.end()) {
    weight = four->second;
  } else if (!b4.empty()) {
    // A first length the statistics do not know still earns a weight, one less than the number of
    // distinct known lengths.
    weight = float(b4.size() - 1);
  }
  const auto& b8 = stats.beginnings8;
  const auto eight = b8.find(int64_t(ReadBigEndian64(data)));
  // A match on all 8 first bytes is more specific, so it replaces the 4-byte weight even when
  // smaller. The final score is the larger of base and weight: 501 against 900 gives 900.
  if (eight != b8.end()) weight = eight->second;
  result.chance = base > weight ? base : weight;
  return result;
}

}  // namespace cvn::mp4repair
