// A frame rate as the rational the writer and the clips time frames with.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

namespace wek {

// The eight NTSC rates of the table (23.976 ... 239.76, exact or within
// 0.01) give their N·1000/1001 rational; any other rate is kept to the
// nearest thousandth (25 gives 25000/1000, 12.5 gives 12500/1000).
void AChoosProresFrameRate(double frameRate, AVRational& out);

}  // namespace wek
