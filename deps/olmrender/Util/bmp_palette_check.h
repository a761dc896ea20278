// Whether stb_image decodes a paletted BMP from defined colours only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace olmrender {

// False when the bytes are an uncompressed BMP of 1, 4 or 8 bits per pixel
// with a pixel whose index lies past the colours the file gives: stb_image
// would paint it from uninitialised memory. True for every other input.
bool BmpPaletteSound(const uint8_t* data, size_t size);

}  // namespace olmrender
