// Table files and colour maps the table tests make for themselves.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_media.h"

namespace lut3d_test {

namespace media = cvn::mp4repair::testing;

using ColourMap = std::function<std::array<uint8_t, 3>(int, int, int)>;

// A smooth, clearly non-identity grade: channels mixed and curved.
inline std::array<uint8_t, 3> Grade(int c0, int c1, int c2) {
  auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); };
  return {byte(255.0 * std::sqrt(c0 / 255.0) * 0.8 + 0.2 * c2),
          byte(0.5 * c1 + 0.3 * c0 + 0.2 * c2 + 10.0),
          byte(255.0 * std::pow(c2 / 255.0, 1.6) * 0.9 + 0.1 * c1)};
}

// The nodes of a table of `range` and `step` filled from `map` at each grid
// coordinate (clamped to 255), in file order.
inline std::vector<uint8_t> Nodes(int range, int step, const ColourMap& map) {
  const int size = (range + step - 2) / step + 1;
  std::vector<uint8_t> nodes;
  for (int i0 = 0; i0 < size; ++i0)
    for (int i1 = 0; i1 < size; ++i1)
      for (int i2 = 0; i2 < size; ++i2) {
        const auto v = map(std::min(i0 * step, 255), std::min(i1 * step, 255), std::min(i2 * step, 255));
        nodes.insert(nodes.end(), v.begin(), v.end());
      }
  return nodes;
}

inline void Append(std::vector<uint8_t>& bytes, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  bytes.insert(bytes.end(), b, b + 4);
}

// A table file: header, nodes and the optional trailers.
inline std::string WriteTable(int32_t type, int32_t range, int32_t step, const std::vector<uint8_t>& nodes,
                              const std::string* title = nullptr, const int32_t* version = nullptr) {
  std::vector<uint8_t> bytes;
  Append(bytes, type);
  Append(bytes, range);
  Append(bytes, step);
  bytes.insert(bytes.end(), nodes.begin(), nodes.end());
  if (title != nullptr) {
    std::vector<uint8_t> text(128, 0);
    std::memcpy(text.data(), title->data(), std::min<size_t>(title->size(), 128));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  if (version != nullptr) Append(bytes, *version);
  const std::string path = media::ScratchPath("table", "lut");
  media::WriteBytes(path, bytes);
  return path;
}

}  // namespace lut3d_test
