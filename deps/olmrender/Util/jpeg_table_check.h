// Whether stb_image decodes a JPEG's tables soundly.
#pragma once

#include <cstddef>
#include <cstdint>

namespace olmrender {

// False when the bytes are a JPEG that stb_image would decode unsoundly: a
// Huffman table of more than 256 codes (its table builder writes past the
// table into the rest of its decoder state), or a scan that decodes with a
// Huffman or quantisation table never defined, or a component no scan
// writes (both read from uninitialised memory). Only what the decoder reads counts: segments before the
// end-of-image marker, not the contents of application segments or the
// bytes after the end. True for every other input.
bool JpegTablesSound(const uint8_t* data, size_t size);

}  // namespace olmrender
