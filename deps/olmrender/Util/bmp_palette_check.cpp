#include "Util/bmp_palette_check.h"

#include <cstdlib>

namespace olmrender {
namespace {

uint32_t Little(const uint8_t* data, size_t size, size_t pos, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    const size_t at = pos + static_cast<size_t>(i);
    value = (value << 8) | (at < size ? data[at] : 0u);
  }
  return value;
}

}  // namespace

bool BmpPaletteSound(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 2 || data[0] != 'B' || data[1] != 'M') return true;
  const uint32_t offset = Little(data, size, 10, 4);
  const uint32_t header = Little(data, size, 14, 4);
  const bool core = header == 12;  // the old header of 16-bit sizes and 3-byte colours
  uint32_t width = 0, height = 0, bits = 0;
  int32_t compression = 0;
  if (core) {
    width = Little(data, size, 18, 2);
    height = Little(data, size, 20, 2);
    bits = Little(data, size, 24, 2);
  } else {
    width = Little(data, size, 18, 4);
    height = static_cast<uint32_t>(std::abs(static_cast<int32_t>(Little(data, size, 22, 4))));
    bits = Little(data, size, 28, 2);
    compression = static_cast<int32_t>(Little(data, size, 30, 4));
  }
  if (bits != 1 && bits != 4 && bits != 8) return true;
  // stb_image refuses compressed paletted pictures, yet reads a negative
  // compression code as none.
  if (compression > 0) return true;
  // The colour count stb_image derives from the gap between header and pixels.
  const int64_t gap = int64_t{offset} - 14 - (core ? 24 : int64_t{header});
  const int64_t colours = core ? gap / 3 : (gap >= 0 ? gap / 4 : (gap - 3) / 4);
  if (colours == 0 || colours > 256) return true;  // stb_image refuses these
  if (colours < 0) return false;                    // yet takes this: no colour at all

  // Rows of indices padded to four bytes; bytes past the end read as 0.
  const uint64_t rowBytes = (uint64_t{width} * bits + 7) / 8;
  if (rowBytes == 0) return true;  // no pixels: refused before decoding
  const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
  const int perByte = 8 / static_cast<int>(bits);
  const uint32_t mask = (1u << bits) - 1;
  for (uint64_t row = 0; row < height; ++row) {
    const uint64_t start = uint64_t{offset} + row * stride;
    if (start >= size) break;
    for (uint64_t x = 0; x < width; ++x) {
      const uint64_t at = start + x / static_cast<uint64_t>(perByte);
      if (at >= size) break;
      const int shift = 8 - static_cast<int>(bits) * (1 + static_cast<int>(x % static_cast<uint64_t>(perByte)));
      if (((data[at] >> shift) & mask) >= colours) return false;
    }
  }
  return true;
}

}  // namespace olmrender
