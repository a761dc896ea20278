#include "codec_unknown.h"

#include <algorithm>

#include "endian.h"

namespace cvn::mp4repair {

MatchResult UnkownCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (stats.chunk_size == 0 || max_length < 4) return result;
  const auto four = stats.beginnings4.find(int32_t(ReadBigEndian32(data)));
  if (four != stats.beginnings4.end()) result.chance = four->second;
  if (max_length >= 8) {
    const auto eight = stats.beginnings8.find(int64_t(ReadBigEndian64(data)));
    // An 8-byte beginning seen once weighs 1: it adds to what the first four
    // bytes tell, and never takes from it.
    if (eight != stats.beginnings8.end()) result.chance = std::max(result.chance, eight->second);
  }
  if (result.chance == 0) return MatchResult();
  result.length = stats.chunk_size;
  return result;
}

}  // namespace cvn::mp4repair
