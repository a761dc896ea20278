// Building metadata values and reading them back in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "extra_info/serializer/metadata_serializer.h"

namespace extra_info::test {

// The iterator pair gives the string an explicit length, so zero bytes inside the value are kept.
inline MetadataValue Raw(const std::vector<uint8_t>& bytes) {
  return MetadataValue(std::string(bytes.begin(), bytes.end()));
}

// Appends each argument at its own width in host byte order, without padding; an int followed by a
// uint8_t gives 5 bytes.
template <typename... T>
MetadataValue Words(T... words) {
  std::string bytes;
  (bytes.append(reinterpret_cast<const char*>(&words), sizeof(words)), ...);
  return MetadataValue(bytes);
}

inline std::vector<uint8_t> BytesOf(const MetadataValue& value) {
  return std::vector<uint8_t>(value.Data(), value.Data() + value.Length());
}

inline std::vector<uint8_t> BytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

template <typename T>
T WordOf(const MetadataValue& value, size_t at = 0) {
  // Here at counts bytes, not words: in 12 bytes a uint32_t at 8 is read, one at 9 gives zero.
  T word{};
  if (value.Length() >= at + sizeof(T)) std::memcpy(&word, value.Data() + at, sizeof(T));
  return word;
}

}  // namespace extra_info::test
