/*
 * Encodes an RGBA picture as JPEG, PNG or BMP and puts it at a path. Both public functions end in
 * WriteCover, which deletes the old file, checks the picture and turns a lack of memory into
 * false. EncodeCover then builds the whole encoded file in memory before it touches the disk, so
 * an encoder failure leaves no partial file behind.
 */
#include "thumbail/cover_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "llog/llog.h"

namespace repair {

namespace {

// The stb writers hand over their output in pieces, in order; context is the vector passed along
// with this callback.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

enum class Encoding { kJpeg, kPng, kBmp };

// The JPEG header holds each side in 16 bits.
constexpr int kLargestJpegSide = 65535;

// A picture the encoders can read: pixels, a size, rows that do not overlap
// (a stride below a row, or negative, would read outside the caller's
// buffer), and no more bytes than the encoders count in an int.
bool IsCoverPicture(const uint8_t* rgba, int width, int height, int stride, Encoding encoding) {
  // Dividing the stride avoids the overflow that width * 4 could hit. For a width of 100, a stride
  // of 403 gives 100 and passes, while 399 gives 99 and is refused.
  if (rgba == nullptr || width <= 0 || height <= 0 || stride / 4 < width) return false;
  if (encoding == Encoding::kJpeg && (width > kLargestJpegSide || height > kLargestJpegSide)) return false;
  // Multiplied in 64 bits so that the product itself cannot wrap: 23170 x 23170 needs 2147395600
  // bytes and passes, 23171 x 23171 needs 2147580964 and does not.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 <= INT32_MAX;
}

bool EncodeCover(const std::string& path, const uint8_t* rgba, int width, int height, int stride,
                 Encoding encoding) {
  std::vector<uint8_t> tight;
  const uint8_t* pixels = rgba;
  // The JPEG and BMP writers take no stride, so padded rows are packed first. Only 4 * width bytes
  // are copied per row, so padding after the last row need not exist.
  if (stride != width * 4) {
    tight.resize(static_cast<size_t>(width) * height * 4);
    for (int r = 0; r < height; ++r)
      std::memcpy(&tight[static_cast<size_t>(r) * width * 4], rgba + static_cast<ptrdiff_t>(r) * stride,
                  static_cast<size_t>(width) * 4);
    pixels = tight.data();
  }
  std::vector<uint8_t> jpeg;
  int encoded = 0;
  switch (encoding) {
    case Encoding::kJpeg: encoded = stbi_write_jpg_to_func(Append, &jpeg, width, height, 4, pixels, 100); break;
    case Encoding::kPng: encoded = stbi_write_png_to_func(Append, &jpeg, width, height, 4, pixels, width * 4); break;
    case Encoding::kBmp: {
      // The alpha byte is dropped, as three channels are what gives a 24-bit bitmap.
      std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
      for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) std::memcpy(&rgb[i * 3], pixels + i * 4, 3);
      encoded = stbi_write_bmp_to_func(Append, &jpeg, width, height, 3, rgb.data());
      break;
    }
  }
  if (!encoded || jpeg.empty()) {
    LLOG(ERROR) << "failed to encode the cover of " << path;
    return false;
  }
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    LLOG(ERROR) << "failed to open " << temporary;
    return false;
  }
  const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
  // Closing flushes the buffered bytes, so a full disk may show only here. It is a statement of
  // its own so that the file is closed after a short write too.
  const bool closed = std::fclose(file) == 0;
  // The rename is tried only when both steps succeeded; the temporary name lies in the same
  // directory, so no data has to move between file systems.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    LLOG(ERROR) << "failed to write " << path;
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool WriteCover(const std::string& path, const uint8_t* rgba, int width, int height, int stride, Encoding encoding) {
  // Deleted before the checks, so a refused picture cannot leave an older cover standing in for
  // it.
  std::remove(path.c_str());
  if (!IsCoverPicture(rgba, width, height, stride, encoding)) {
    LLOG(ERROR) << "no cover of " << width << "x" << height << " with rows " << stride << " bytes apart: " << path;
    return false;
  }
  try {
    return EncodeCover(path, rgba, width, height, stride, encoding);
  } catch (const std::bad_alloc&) {
    LLOG(ERROR) << "no memory for the cover of " << width << "x" << height << ": " << path;
    return false;
  }
}

}  // namespace

bool WriteCoverJpeg(const std::string& path, const uint8_t* rgba, int width, int height, int stride) {
  return WriteCover(path, rgba, width, height, stride, Encoding::kJpeg);
}

bool WriteCoverByExtension(const std::string& path, const uint8_t* rgba, int width, int height, int stride) {
  // Only the text after the last dot counts, and mixed case such as "Jpg" matches nothing. An
  // unknown extension returns before WriteCover, so a file already at the path stays.
  const size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
  if (extension == "jpg" || extension == "JPG" || extension == "jpeg" || extension == "JPEG")
    return WriteCover(path, rgba, width, height, stride, Encoding::kJpeg);
  if (extension == "png" || extension == "PNG") return WriteCover(path, rgba, width, height, stride, Encoding::kPng);
  if (extension == "bmp" || extension == "BMP") return WriteCover(path, rgba, width, height, stride, Encoding::kBmp);
  return false;
}

}  // namespace repair
