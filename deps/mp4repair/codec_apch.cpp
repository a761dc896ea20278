#include "codec_apch.h"

#include <cstring>

#include "endian.h"

namespace cvn::mp4repair {

namespace {

constexpr float kChance = 1e30f;
// The size field and the identifier alone take 8 bytes.
constexpr uint32_t kMinFrameSize = 8;

// The frame size when a frame header starts at `p` (8 readable bytes), else 0.
uint32_t FrameSizeAt(const uint8_t* p) {
  if (std::memcmp(p + 4, "icpf", 4) != 0) return 0;
  const uint32_t size = ReadBigEndian32(p);
  return size >= kMinFrameSize && size <= INT32_MAX ? size : 0;
}

}  // namespace

MatchResult APCHCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 8) return result;
  const uint32_t size = FrameSizeAt(data);
  if (size == 0) return result;
  result.length = int32_t(size);
  result.chance = kChance;
  return result;
}

MatchResult APCHCodec::Search(const uint8_t* data, int32_t window_length, int32_t limit) {
  MatchResult result;
  for (int32_t p = 1; p < limit && p + 8 <= window_length; ++p) {
    if (FrameSizeAt(data + p) != 0) {
      result.offset = p;
      result.chance = kChance;
      return result;
    }
  }
  return result;
}

}  // namespace cvn::mp4repair
