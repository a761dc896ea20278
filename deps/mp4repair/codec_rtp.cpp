/*
 * Recognises an RTP hint sample by walking its packet table: each packet has a fixed header,
 * optional extra data and fixed-size entries, and a failed check ends the walk with an empty
 * result. The chance grows with each packet and entry accepted. The length covers the table and
 * the payload bytes that entries place after it within the same sample.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "codec_rtp.h"
#include "endian.h"
#include "llog/llog.h"

namespace cvn::mp4repair {

namespace {

constexpr int32_t kPacketHeader = 12;
constexpr int32_t kEntrySize = 16;
constexpr uint32_t kMaxExtraInfo = 1000;
constexpr int kMaxImmediateBytes = 14;
constexpr uint8_t kSelfReference = 255;

void LogAutohint(uint16_t length, int16_t offset) {
  LLOG(WARNING) << "Autohint! length: " << length << " offset: " << offset;
}

}  // namespace

MatchResult Codec::rtpMatch(const uint8_t* data, int32_t max_length) {
  if (max_length < 4 || ReadBigEndian16(data + 2) != 0) return MatchResult();
  const uint32_t packets = ReadBigEndian16(data);
  const int64_t end = max_length;
  float chance = 1.0f;
  uint32_t size = 0;
  int64_t extent = 0;
  int64_t p = 4;
  // A count of zero packets still matches, with length 4 and chance 1.
  for (uint32_t i = 0; i < packets; ++i) {
    if (p + kPacketHeader > end) return MatchResult();
    const uint16_t header = ReadBigEndian16(data + p + 4);
    if ((header >> 14) != 2 || (header & 0x0300) != 0) return MatchResult();
    chance *= 16;
    const int payload_type = data[p + 5] & 0x7f;
    if (payload_type == 96 || payload_type == 97) chance *= 64;
    const uint16_t flags = ReadBigEndian16(data + p + 8);
    if (flags > 7) return MatchResult();
    const uint32_t entries = ReadBigEndian16(data + p + 10);
    int64_t q = p + kPacketHeader;
    if (flags & 4) {
      if (q + 4 > end) return MatchResult();
      const uint32_t extra = ReadBigEndian32(data + q);
      if (extra > kMaxExtraInfo) return MatchResult();
      // The extra length counts its own four bytes, so q moves on from the field's start.
      q += extra;
      if (q > end) return MatchResult();
    }
    for (uint32_t e = 0; e < entries; ++e) {
      if (q + kEntrySize > end) return MatchResult();
      const uint8_t* entry = data + q;
      const uint8_t source = entry[0];
      const uint16_t length = ReadBigEndian16(entry + 2);
      const int16_t offset = int16_t(ReadBigEndian16(entry + 8));
      switch (source) {
        case 0:
          break;
        case 1:
          if (entry[1] > kMaxImmediateBytes) return MatchResult();
          break;
        case 2:
          size += length;
          if (entry[1] == kSelfReference) {
            // Offsets count from the table's end: 100 bytes at offset 20 need 120 after it, and
            // overlapping ranges count once.
            extent = std::max<int64_t>(extent, int64_t(length) + offset);
            LogAutohint(length, offset);
          }
          break;
        case 3:
          if (entry[1] == kSelfReference) LogAutohint(length, offset);
          return MatchResult();
        default:
          return MatchResult();
      }
      chance *= 64;
      q += kEntrySize;
    }
    p = q;
  }
  LLOG(WARNING) << "Hinted size: " << size;
  MatchResult result;
  // Eight packets of payload type 96 with one entry each multiply by 2^16 apiece, 2^128 together,
  // which a float cannot hold.
  result.chance = std::isinf(chance) ? FLT_MAX : chance;
  result.length = int32_t(uint32_t(p + extent));
  return result;
}

}  // namespace cvn::mp4repair
