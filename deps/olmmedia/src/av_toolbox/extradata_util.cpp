/*
 * Swaps a codec's extradata buffer for a padded copy allocated with FFmpeg's allocator.
 */
#include "av_toolbox/extradata_util.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/mem.h>
}

namespace cvn {

bool ReplaceExtradata(uint8_t** extradata, int* extradataSize, const uint8_t* data, size_t size) {
  // The old buffer goes first, so data must not point into it.
  av_freep(extradata);
  *extradataSize = 0;
  // Keeps size plus padding within an int.
  if (size > static_cast<size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
  *extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (*extradata == nullptr) return false;
  if (size > 0) std::memcpy(*extradata, data, size);
  *extradataSize = static_cast<int>(size);
  return true;
}

}  // namespace cvn
