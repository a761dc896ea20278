// The search that MPEG-4 picture ends and the start-code index share: two
// zero bytes followed by a byte of at most 1 (a start code, or three zeros,
// which no picture holds).
#pragma once

#include <cstdint>

namespace cvn::mp4repair {

// First position in [from, end - 3] of two zero bytes followed by a byte of
// at most 1; -1 when none.
int32_t FindZeroPair(const uint8_t* data, int32_t from, int32_t end);

}  // namespace cvn::mp4repair
