// Run-time choice between the SSE4.1 blocks and the per-pixel path.
#pragma once

namespace ulv {
namespace cvt {

// The width the SSE4.1 blocks cover: `width` rounded down to 16, or 0.
int SimdWidth(int width);

}  // namespace cvt
}  // namespace ulv
