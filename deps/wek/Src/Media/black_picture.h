// Whether a frame shows a picture or is black: an export whose every frame
// is black while its input shows one has lost the picture on its way.
#pragma once

#include <optional>

extern "C" {
#include <libavutil/frame.h>
}

namespace wek {

// False when fewer than 1 in 50 of the frame's luma samples (every other
// row and column of them) is lighter than a dark grey (40 of 255 at 8
// bits); nothing for frames whose luma the CPU cannot read (hardware
// surfaces, RGB, palettes).
std::optional<bool> ShowsPicture(const AVFrame& frame);

}  // namespace wek
