#include "scan_filler.h"

namespace cvn::mp4repair {

namespace {

// The alignment of the writers that pad their samples.
constexpr int64_t kFillerAlignment = 256;
// Fewer zeros than a word: a zero word is filler of its own.
constexpr int64_t kWord = 4;

}  // namespace

int64_t ShortFillerLength(const uint8_t* window, int64_t length, int64_t file_offset) {
  const int64_t to_boundary = (kFillerAlignment - file_offset % kFillerAlignment) % kFillerAlignment;
  if (to_boundary == 0 || to_boundary >= kWord || to_boundary >= length) return 0;
  for (int64_t i = 0; i < to_boundary; ++i) {
    if (window[i] != 0) return 0;
  }
  return to_boundary;
}

}  // namespace cvn::mp4repair
