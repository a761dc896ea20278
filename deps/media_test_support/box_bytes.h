// Hand-made box bytes for the engine's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace cvn::mp4repair::testing {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A box with an 8-byte header around `content`.
inline Bytes MakeBox(const std::string& type, const Bytes& content = {}) {
  Bytes b;
  Put32(b, uint32_t(8 + content.size()));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

// A box with the 64-bit length form.
inline Bytes MakeLargeBox(const std::string& type, const Bytes& content) {
  Bytes b;
  Put32(b, 1);
  b.insert(b.end(), type.begin(), type.end());
  Put64(b, 16 + content.size());
  b.insert(b.end(), content.begin(), content.end());
  return b;
}

// Full-box content: version, flags and 32-bit words.
inline Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) Put32(b, w);
  return b;
}

}  // namespace cvn::mp4repair::testing
