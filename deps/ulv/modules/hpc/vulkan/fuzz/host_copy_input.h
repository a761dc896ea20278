// The geometry a fuzz input describes, read from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct HostCopyInput {
  uint16_t rows;
  uint16_t cols;
  uint8_t type;      // OpenCV type: depth in the low 3 bits, channels - 1 above
  uint8_t channel;   // channel index of the channel copies (signed as read)
  uint16_t margin;   // columns of the parent matrix beyond the copied ones
  uint32_t offset;   // span offset of the top-left pixel
  uint32_t pitch;    // span row pitch
  uint32_t span;     // span size
};

inline bool ReadHostCopyInput(const uint8_t* data, size_t size, HostCopyInput* in) {
  if (size < sizeof(HostCopyInput)) return false;
  std::memcpy(in, data, sizeof(HostCopyInput));
  return true;
}
