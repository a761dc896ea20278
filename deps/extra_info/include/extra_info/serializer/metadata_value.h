// One metadata value: raw little-endian bytes whose meaning the key fixes.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

namespace extra_info {

class MetadataValue {
 public:
  MetadataValue() = default;
  // The text's bytes, no terminator.
  explicit MetadataValue(const std::string& text);
  explicit MetadataValue(const char* text);
  // One plain value as laid out in memory (integers, doubles, booleans, records).
  template <typename T,
            std::enable_if_t<std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> &&
                                 !std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>,
                             int> = 0>
  explicit MetadataValue(const T& value) {
    Assign(&value, sizeof(T));
  }
  MetadataValue(const MetadataValue& other);
  MetadataValue(MetadataValue&& other) noexcept;
  MetadataValue& operator=(const MetadataValue& other);
  MetadataValue& operator=(MetadataValue&& other) noexcept;
  virtual ~MetadataValue();

  // Null when the length is 0.
  const uint8_t* Data() const { return data_; }
  uint64_t Length() const { return length_; }
  std::string ToString() const;

 private:
  void Assign(const void* data, uint64_t length);

  uint8_t* data_ = nullptr;
  uint64_t length_ = 0;
};

}  // namespace extra_info
