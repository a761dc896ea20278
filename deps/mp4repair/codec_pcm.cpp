/*
 * Reads no bytes; the length is 0 where chunks share no size.
 */
#include "codec_pcm.h"

namespace cvn::mp4repair {

MatchResult PCMCodec::Match(const uint8_t*, int32_t) {
  MatchResult result;
  result.length = stats.chunk_size;
  result.chance = 2.0f;
  return result;
}

}  // namespace cvn::mp4repair
