// The H.264 level an encode is signalled with: the asked level when the
// stream fits it, else the lowest level that does.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

// `level` is level × 10 (41 for 4.1); a bit rate of 0 is not checked.
int32_t FitH264Level(int32_t level, int32_t width, int32_t height, AVRational frameRate,
                     int32_t bitrate);

}  // namespace wek
