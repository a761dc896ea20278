// Filler a writer puts between samples so that each begins on a 256-byte
// boundary of the file: runs of a word or more of zeros the scan skips as
// zeros; this finds the shorter ones, which no zero word shows.
#pragma once

#include <cstdint>

namespace cvn::mp4repair {

// The number of zero bytes (1 to 3) at the start of the `length` bytes of
// `window`, which lie at `file_offset` of the file, up to the next 256-byte
// boundary of the file; 0 when fewer than one or more than three lie before
// it, when any of them is not zero, or when the window ends first.
int64_t ShortFillerLength(const uint8_t* window, int64_t length, int64_t file_offset);

}  // namespace cvn::mp4repair
