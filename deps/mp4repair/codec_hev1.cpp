#include "codec_hev1.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "av_toolbox/codec_bitreader.h"
#include "av_toolbox/codec_hevcparams.h"
#include "codec_sei.h"
#include "endian.h"

namespace cvn::mp4repair {

namespace {

constexpr float kChance = 1e10f;

enum : int32_t {
  kVps = 32,
  kSps = 33,
  kPps = 34,
  kAud = 35,
  kEndOfBitstream = 37,
  kEndOfSequence = 36,
  kFiller = 38,
  kPrefixSei = 39,
  kSuffixSei = 40,
  kMaxType = 40,
};

// The slice header bytes read here fit in far fewer unescaped bytes.
constexpr size_t kSliceHeaderBytes = 16;

// slice_pic_parameter_set_id of the VCL unit whose payload (after the 2-byte
// header) is at `payload`; -1 when it cannot be read.
int32_t SlicePpsId(const uint8_t* payload, size_t size, bool irap) {
  const std::vector<uint8_t> rbsp = UnescapeRbsp(payload, size, kSliceHeaderBytes);
  BitReader bits(rbsp.data(), rbsp.size());
  if (!bits.Skip(irap ? 2 : 1)) return -1;  // first slice flag, no_output_of_prior_pics
  const int32_t id = bits.ReadGolomb();
  return id <= 63 ? id : -1;
}

// Whether the payload of a unit that closes an access unit (an end of
// sequence or bitstream, filler, a suffix SEI) or a prefix SEI has its
// type's form: other bytes after a picture (a camera-motion packet whose
// reserved word reads as a unit length) seldom do.
bool PayloadFits(int32_t type, const uint8_t* payload, size_t size) {
  switch (type) {
    case kEndOfSequence:
    case kEndOfBitstream:
      return size == 0;
    case kFiller: {
      size_t ff = 0;
      while (ff < size && payload[ff] == 0xff) ++ff;
      return ff + 1 == size && payload[ff] == 0x80;
    }
    case kPrefixSei:
    case kSuffixSei:
      return SeiMessagesFill(payload, size);
    default:
      return true;
  }
}

// Units that open an access unit when they follow its last VCL unit.
bool OpensAccessUnit(int32_t type) {
  return type == kVps || type == kSps || type == kPps || type == kAud || type == kPrefixSei;
}

}  // namespace

bool HevcNal::Parse(const uint8_t* data, int32_t remaining, HevcNal* nal) {
  *nal = HevcNal();
  if (remaining < 6 || data[0] != 0) return false;
  const uint32_t n = ReadBigEndian32(data);
  if (n < 2 || n > uint32_t(remaining) - 4) return false;
  nal->length = int32_t(n + 4);
  const uint8_t h0 = data[4];
  const uint8_t h1 = data[5];
  nal->forbidden = (h0 & 0x80) != 0;
  nal->type = (h0 >> 1) & 0x3f;
  nal->layer_id = ((h0 & 1) << 5) | (h1 >> 3);
  nal->temporal_id_plus1 = h1 & 7;
  if (nal->forbidden || nal->type > kMaxType) return false;
  if (nal->type == kEndOfBitstream ? nal->temporal_id_plus1 != 1 : nal->temporal_id_plus1 == 0) {
    return false;
  }
  if (!PayloadFits(nal->type, data + 6, n - 2)) return false;
  if (nal->IsVcl()) {
    if (n < 3) return false;
    nal->first_slice = (data[6] & 0x80) != 0;
    nal->pps_id = SlicePpsId(data + 6, n - 2, nal->IsIrap());
  }
  return true;
}

const HevcParamSets& HEV1Codec::Params() {
  const uint8_t* extradata = context ? context->extradata : nullptr;
  const int size = context ? context->extradata_size : 0;
  if (extradata != params_source_ || size != params_source_size_) {
    params_source_ = extradata;
    params_source_size_ = size;
    params_.ParseHvcC(extradata, size_t(size > 0 ? size : 0));
  }
  return params_;
}

FrameNumber HEV1Codec::PictureNumber(const uint8_t* data, int32_t length) {
  FrameNumber number;
  const HevcParamSets& params = Params();
  HevcNal nal;
  for (int32_t pos = 0; pos < length && HevcNal::Parse(data + pos, length - pos, &nal);
       pos += nal.length) {
    if (!nal.IsVcl()) continue;
    const auto pps = params.Pps().find(nal.pps_id);
    if (!nal.first_slice || pps == params.Pps().end()) return number;
    const auto sps = params.Sps().find(pps->second.sps_id);
    if (sps == params.Sps().end()) return number;
    number.modulus = 1 << sps->second.log2_max_poc_lsb;
    number.reference = true;
    number.shown_order = true;
    if (nal.type == 19 || nal.type == 20) {
      number.value = 0;
      number.refresh = true;
      return number;
    }
    const std::vector<uint8_t> rbsp =
        UnescapeRbsp(data + pos + 6, size_t(nal.length - 6), kSliceHeaderBytes);
    BitReader bits(rbsp.data(), rbsp.size());
    uint32_t lsb = 0;
    if (!bits.Skip(nal.IsIrap() ? 2 : 1) || bits.ReadGolomb() < 0 ||
        !bits.Skip(size_t(pps->second.extra_slice_header_bits)) || bits.ReadGolomb() < 0 ||
        (pps->second.output_flag_present && !bits.Skip(1)) ||
        (sps->second.separate_colour_plane && !bits.Skip(2)) ||
        !bits.ReadBits(sps->second.log2_max_poc_lsb, &lsb)) {
      return FrameNumber();
    }
    number.value = int32_t(lsb);
    return number;
  }
  return number;
}

bool HEV1Codec::BeginsCutPicture(const uint8_t* data, int32_t length) {
  if (length < 7 || data[0] != 0) return false;
  const uint8_t h0 = data[4];
  const uint8_t h1 = data[5];
  const int32_t type = (h0 >> 1) & 0x3f;
  const int32_t layer = ((h0 & 1) << 5) | (h1 >> 3);
  return (h0 & 0x80) == 0 && type >= 16 && type <= 21 && layer == 0 && (h1 & 7) == 1 &&
         (data[6] & 0x80) != 0;
}

bool HEV1Codec::Overwritten(const uint8_t* data, int32_t length) {
  return NalSampleOverwritten(data, length, stats.nal_zero_tails);
}

bool HEV1Codec::FirstUnitSeen(uint16_t header) {
  // Trailing, random access and leading pictures begin samples of any
  // recording; a sub-layer switch or a non-VCL unit only where the reference's
  // did (H.264 units read as H.265 ones: an SEI as a sub-layer switch).
  const int32_t type = (header >> 9) & 0x3f;
  if (type <= 1 || (type >= 6 && type <= 9) || (type >= 16 && type <= 21)) return true;
  if (first_units_from_ != stats.beginnings8.size()) {
    first_units_from_ = stats.beginnings8.size();
    first_units_.clear();
    for (const auto& entry : stats.beginnings8) {
      first_units_.insert(int32_t(uint64_t(entry.first) >> 25 & 0x3f));
    }
  }
  return first_units_.empty() || first_units_.count(type) != 0;
}

MatchResult HEV1Codec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  int32_t remaining = max_length;
  const uint8_t* unit = data;
  bool taken = false;
  bool vcl_taken = false;
  int32_t previous_layer = 0;
  if (max_length < 6 || !FirstUnitSeen(uint16_t(ReadBigEndian16(data + 4)))) return result;
  const HevcParamSets& params = Params();
  HevcNal nal;
  // An access unit begins in the base layer; H.264 units read as H.265 ones
  // (a slice's odd header byte) are of layer 32 or above.
  if (!HevcNal::Parse(unit, remaining, &nal) || nal.layer_id != 0) return result;
  while (HevcNal::Parse(unit, remaining, &nal) && nal.IsDefined()) {
    if (nal.IsVcl()) {
      if (!params.Pps().empty() && params.Pps().count(nal.pps_id) == 0) break;
      // A sample's pictures begin with their first slice segment.
      if (!vcl_taken && !nal.first_slice) break;
    }
    if (taken) {
      if (nal.type == kAud) break;
      if (vcl_taken && (OpensAccessUnit(nal.type) || (nal.IsVcl() && nal.first_slice))) break;
      if (nal.IsVcl() && nal.layer_id != previous_layer) break;
    }
    result.length += nal.length;
    if (nal.IsIrap()) result.keyframe = true;
    taken = true;
    vcl_taken = vcl_taken || nal.IsVcl();
    previous_layer = nal.layer_id;
    unit += nal.length;
    remaining -= nal.length;
    // A sample of one unit may end with the data.
    result.chance = kChance;
    if (remaining == 0) break;
  }
  if (result.chance == 0) return MatchResult();
  return result;
}

}  // namespace cvn::mp4repair
