// Whether a decoded frame's planes hold the picture its size and pixel
// format describe, where its data pointers and line sizes say: the texture
// loaders read them into GL and the texture readers write them, neither of
// which can tell a short or missing plane from a picture.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

namespace olmrender {

// Every plane of the frame's (software) pixel format has data, a line size
// of at least one row (rows may run upwards) and, where a buffer of the
// frame holds the plane, all its rows inside that buffer. False, logged,
// for a frame of no size, of a format without a descriptor or of a
// hardware format.
bool FrameHoldsPicture(const AVFrame& frame);

}  // namespace olmrender
