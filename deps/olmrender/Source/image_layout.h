// How the lenses lie in the input frames: one byte.
#pragma once

#include <cstdint>

namespace olmrender {

class ImageLayout {
 public:
  // Each lens in its own image.
  static constexpr uint8_t RESPECTIVE_2_IMAGES = 2;

  constexpr ImageLayout() = default;
  constexpr ImageLayout(int value) : value_(static_cast<uint8_t>(value)) {}  // NOLINT: low byte

  constexpr uint8_t value() const { return value_; }
  constexpr int TextureCount() const { return value_ == RESPECTIVE_2_IMAGES ? 2 : 1; }

  constexpr bool operator==(ImageLayout other) const { return value_ == other.value_; }
  constexpr bool operator!=(ImageLayout other) const { return value_ != other.value_; }
  constexpr bool operator==(int other) const { return value_ == static_cast<uint8_t>(other); }
  constexpr bool operator!=(int other) const { return value_ != static_cast<uint8_t>(other); }

 private:
  uint8_t value_ = 0;
};

}  // namespace olmrender
