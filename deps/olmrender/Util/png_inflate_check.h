// Whether a PNG's compressed pixels inflate to no more than its size claims.
#pragma once

#include <cstddef>
#include <cstdint>

namespace olmrender {

// False when the bytes are a PNG with a chunk longer than the bytes left,
// or whose image data, inflated, would pass well beyond the bytes its
// header's size needs, or ends before its compressed stream does. stb_image
// reserves a chunk's claimed length before reading it, and grows its
// inflated output without bound (past the end it reads zero bits, which can
// repeat a back-reference for ever), so a tiny file could make it allocate
// gigabytes. True for every other input.
bool PngInflateSound(const uint8_t* data, size_t size);

}  // namespace olmrender
