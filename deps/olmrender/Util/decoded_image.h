// An encoded picture (JPEG, PNG, ...) decoded from memory by stb_image into
// 8-bit pixels, top row first, rows without gaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace olmrender {

class DecodedImage {
 public:
  // Asks for exactly `channels` (3 or 4) whatever the file holds; Ok() is
  // false when the bytes do not decode.
  DecodedImage(const uint8_t* data, size_t size, int channels);

  bool Ok() const { return pixels_ != nullptr; }
  uint8_t* Pixels() { return pixels_.get(); }
  const uint8_t* Pixels() const { return pixels_.get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Channels() const { return channels_; }
  // What the file itself holds (1 grey, 2 grey and alpha, 3, 4).
  int FileChannels() const { return fileChannels_; }
  size_t ByteSize() const;

  // stb_image's reason for the last failure in the process, "null" when none.
  static std::string FailureText();

 private:
  struct Free {
    void operator()(uint8_t* pixels) const;
  };
  std::unique_ptr<uint8_t, Free> pixels_;
  int width_ = 0;
  int height_ = 0;
  int channels_ = 0;
  int fileChannels_ = 0;
};

}  // namespace olmrender
