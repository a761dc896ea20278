// Byte layout of the metadata block: tags, tails, footers, little-endian fields, and
// the one rewrite primitive the writers use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "extra_info/io_source.h"

namespace extra_info {
namespace layout {

constexpr size_t kTagSize = 32;
extern const char kBlockTag[kTagSize + 1];
extern const char kGyroTag[kTagSize + 1];

constexpr int32_t kV3TailSize = 72;
constexpr int32_t kV3FooterSize = 6;
constexpr int32_t kV2TailSize = 40;
constexpr int32_t kV2GyroTrailerSize = 44;

inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline bool HasTag(const uint8_t* p, const char* tag) {
  return std::memcmp(p, tag, kTagSize) == 0;
}

std::array<uint8_t, kV3TailSize> MakeV3Tail(uint32_t blockSize);
std::array<uint8_t, kV3FooterSize> MakeV3Footer(uint8_t version, uint8_t type, int32_t size);
std::array<uint8_t, kV2TailSize> MakeV2Tail(uint32_t metadataSize);
std::array<uint8_t, kV2GyroTrailerSize> MakeV2GyroTrailer(uint32_t gyroSize);

// Makes the source hold its bytes before `position` followed by `bytes`. Bytes beyond
// the present end are written first, then the bytes over the old content, then the
// source is cut when it got shorter. A write that fails without storing anything
// leaves the source as it was (the grown end is cut off again); a failed cut leaves
// the new content followed by the old end, whose block tag is then spoilt.
int ReplaceFrom(IOSource* source, uint64_t position, const uint8_t* data, size_t length);
inline int ReplaceFrom(IOSource* source, uint64_t position, const std::vector<uint8_t>& bytes) {
  return ReplaceFrom(source, position, bytes.data(), bytes.size());
}

}  // namespace layout
}  // namespace extra_info
