// Fields shared by the compact camera's photo and video records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace extra_info {
namespace pebble_v1 {

constexpr size_t kLensBlockOffset = 16;

// The offset text of the lens block; false when the lens entries do not fit the record.
bool OffsetText(const std::string& record, std::string* text);

// A little-endian field the caller has checked to lie inside the record.
template <typename T>
T At(const std::string& record, size_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof(T));
  return value;
}

// The text at the offset up to the first zero byte, at most `limit` bytes.
std::string TextAt(const std::string& record, size_t offset, size_t limit);

}  // namespace pebble_v1
}  // namespace extra_info
