// A copy of a clip that keeps its index and whose media data is all zeros:
// it opens and states its frames, and none of them decodes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace slam_stabilizer::fixture {

inline bool WriteUndecodableCopy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool zeroed = false;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    const auto byte = [&bytes](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(bytes[i])); };
    uint64_t size = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    size_t head = 8;
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (size_t i = 8; i < 16; ++i) size = size << 8 | byte(at + i);
      head = 16;
    }
    if (size < head || at + size > bytes.size()) return false;
    if (bytes.compare(at + 4, 4, "mdat") == 0) {
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + head),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + size), '\0');
      zeroed = true;
    }
    at += size;
  }
  std::ofstream(to, std::ios::binary) << bytes;
  return zeroed;
}

}  // namespace slam_stabilizer::fixture
