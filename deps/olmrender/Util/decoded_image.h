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
  // The largest picture decoded: a 16384 x 8192 panorama. A header claiming
  // more is refused before anything is allocated, so a tiny file cannot make
  // the decoder reserve and fill gigabytes.
  static constexpr uint64_t kMaxPixels = uint64_t{16384} * 8192;

  // Asks for exactly `channels` (3 or 4) whatever the file holds; Ok() is
  // false when ReadSize refuses the bytes, they claim more than kMaxPixels,
  // do not decode or give a picture without pixels.
  DecodedImage(const uint8_t* data, size_t size, int channels);

  // The size the header claims, read without decoding. False for bytes that
  // are no picture, a Netpbm picture, a JPEG whose tables, a BMP whose
  // palette or a PNG whose compressed data stb_image would not decode
  // soundly.
  static bool ReadSize(const uint8_t* data, size_t size, int* width, int* height);

  bool Ok() const { return pixels_ != nullptr; }
  uint8_t* Pixels() { return pixels_.get(); }
  const uint8_t* Pixels() const { return pixels_.get(); }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Channels() const { return channels_; }
  // What the file itself holds (1 grey, 2 grey and alpha, 3, 4).
  int FileChannels() const { return fileChannels_; }
  size_t ByteSize() const;

  // Why the last decode failed: "unsupported image type", "bad JPEG
  // tables", "bad BMP palette", "bad PNG data", "image too large" or "image
  // has no pixels" when this thread's last decode was refused before or
  // after stb_image, else stb_image's text of the last failure in the
  // process, "null" when there is none.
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
