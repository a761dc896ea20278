// Codec extradata as FFmpeg keeps it: its own buffer with zeroed padding
// after the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn {

// Frees what `*extradata` held and gives it a copy of `size` bytes (the
// padding alone for none); false, with nothing held and a size of 0, when
// the copy cannot be made.
bool ReplaceExtradata(uint8_t** extradata, int* extradataSize, const uint8_t* data, size_t size);

}  // namespace cvn
