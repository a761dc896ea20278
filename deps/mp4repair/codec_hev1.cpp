#include "codec_hev1.h"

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
  kPrefixSei = 39,
  kMaxType = 40,
};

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
  if (nal->IsVcl()) {
    if (n < 3) return false;
    nal->first_slice = (data[6] & 0x80) != 0;
  }
  return true;
}

MatchResult HEV1Codec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  int32_t remaining = max_length;
  const uint8_t* unit = data;
  bool taken = false;
  bool vcl_taken = false;
  int32_t previous_layer = 0;
  HevcNal nal;
  while (HevcNal::Parse(unit, remaining, &nal)) {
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
    if (remaining == 0) break;
    result.chance = kChance;
  }
  if (result.chance == 0) return MatchResult();
  return result;
}

}  // namespace cvn::mp4repair
