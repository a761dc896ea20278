#include "codec_unknown.h"

#include <algorithm>

#include "endian.h"

namespace cvn::mp4repair {

namespace {

constexpr float kCountChance = 3.0f;

}  // namespace

MatchResult UnkownCodec::Match(const uint8_t* data, int32_t max_length) {
  MatchResult result;
  if (max_length < 4) return result;
  int32_t length = stats.sizes8.empty() || stats.usual_size == 0 ? stats.chunk_size : stats.usual_size;
  if (max_length >= 8 && !stats.sizes8.empty()) {
    const auto sized = stats.sizes8.find(int64_t(ReadBigEndian64(data)));
    if (sized != stats.sizes8.end() && sized->second > 0) length = sized->second;
  }
  if (length == 0) return result;
  const int32_t word = int32_t(ReadBigEndian32(data));
  const auto four = stats.beginnings4.find(word);
  if (four != stats.beginnings4.end()) result.chance = four->second;
  // A count past the reference's, within what the file can hold: above PCM,
  // which reads as such anywhere; the scan holds it to the track's count.
  if (stats.running_count && word > stats.last_count && word <= stats.count_limit) {
    result.chance = std::max(result.chance, kCountChance);
  }
  if (max_length >= 8) {
    const auto eight = stats.beginnings8.find(int64_t(ReadBigEndian64(data)));
    // An 8-byte beginning seen once weighs 1: it adds to what the first four
    // bytes tell, and never takes from it.
    if (eight != stats.beginnings8.end()) result.chance = std::max(result.chance, eight->second);
  }
  if (result.chance == 0) return MatchResult();
  result.length = length;
  return result;
}

}  // namespace cvn::mp4repair
