// A frame rate as the rational the writer and the clips time frames with.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

// NTSC-style rates (N·1000/1001 within 0.01) give that rational; any other
// rate is kept to the nearest thousandth (25 gives 25000/1000, 12.5 gives
// 12500/1000).
void AChoosProresFrameRate(double frameRate, AVRational& out);

}  // namespace wek
