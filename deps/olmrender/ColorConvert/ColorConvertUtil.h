// Packed 8-bit RGB bytes repacked as RGBA, BGRA or BGR on the CPU. The
// output is resized and overwritten; an input that is not whole pixels is a
// fatal check.
#pragma once

#include <cstdint>
#include <vector>

namespace olmrender {

class ColorConvertUtil {
 public:
  static void Rgb2Rgba(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out);
  static void Rgb2Bgra(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out);
  static void Rgb2Bgr(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& out);
};

}  // namespace olmrender
