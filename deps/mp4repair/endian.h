// Byte-order readers for box fields and sample bytes. Callers make sure the
// bytes they name lie inside their buffer.
#pragma once

#include <cstdint>

namespace cvn::mp4repair {

// The unsigned big-endian value of the 4 - depth bytes at `data`: depth 0
// reads a 32-bit word, 1 a 24-bit one and so on; depth above 3 gives 0.
inline uint32_t ReadBigEndian32(const void* data, int depth = 0) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t value = 0;
  for (int i = 0; i < 4 - depth; ++i) value = (value << 8) | p[i];
  return value;
}

inline uint16_t ReadBigEndian16(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data);
  return uint16_t((p[0] << 8) | p[1]);
}

inline uint64_t ReadBigEndian64(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data);
  return (uint64_t(ReadBigEndian32(p)) << 32) | ReadBigEndian32(p + 4);
}

inline uint16_t ReadLittleEndian16(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data);
  return uint16_t(p[0] | (p[1] << 8));
}

inline uint32_t ReadLittleEndian32(const void* data) {
  const auto* p = static_cast<const uint8_t*>(data);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
         (uint32_t(p[3]) << 24);
}

}  // namespace cvn::mp4repair
