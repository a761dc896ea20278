// Reading metadata values: raw little-endian bytes whose missing bytes read
// as zero, and the one empty value handed out for a key that is nowhere.
#pragma once

#include <cstdint>
#include <string>

#include "extra_info/serializer/metadata_value.h"

namespace olmrender {
namespace metadata {

// The 32-bit value at a byte offset; bytes past the value read as zero.
inline uint32_t U32At(const extra_info::MetadataValue& v, size_t at) {
  uint32_t out = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (at + i < v.Length()) out |= static_cast<uint32_t>(v.Data()[at + i]) << (8 * i);
  }
  return out;
}

inline int32_t IntOf(const extra_info::MetadataValue& v) { return static_cast<int32_t>(U32At(v, 0)); }

// The value at a byte offset only when all four bytes are there, else 0.
inline int32_t WholeIntAt(const extra_info::MetadataValue& v, size_t at) {
  return at + 4 > v.Length() ? 0 : static_cast<int32_t>(U32At(v, at));
}

inline int64_t I64Of(const extra_info::MetadataValue& v) {
  uint64_t out = 0;
  for (size_t i = 0; i < 8 && i < v.Length(); ++i) out |= static_cast<uint64_t>(v.Data()[i]) << (8 * i);
  return static_cast<int64_t>(out);
}

const extra_info::MetadataValue& EmptyValue();

// The path ends with the suffix, letters compared without regard to case.
bool EndsWithIgnoreCase(const std::string& path, const std::string& suffix);

}  // namespace metadata
}  // namespace olmrender
