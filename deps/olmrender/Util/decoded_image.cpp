#include "Util/decoded_image.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <stb_image.h>

#include "Util/bmp_palette_check.h"
#include "Util/jpeg_table_check.h"
#include "Util/png_inflate_check.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace olmrender {
namespace {

// Set when the last decode on this thread was refused here, for a reason
// stb_image's own failure text cannot carry.
thread_local const char* refusal = nullptr;

// The bytes handed to stb_image through its reader callbacks: a read past the
// end fills the rest of stb_image's buffer with zeros. Read from memory,
// several of its decoders (truncated raw TGA rows, flat Radiance rows) leave
// what they could not read uninitialised and hand it back as pixels.
struct ZeroPaddedSource {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  static int Read(void* user, char* out, int count) {
    auto* source = static_cast<ZeroPaddedSource*>(user);
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    const size_t copied = std::min(wanted, source->size - source->pos);
    std::memcpy(out, source->data + source->pos, copied);
    std::memset(out + copied, 0, wanted - copied);
    source->pos += copied;
    return static_cast<int>(copied);
  }
  static void Skip(void* user, int count) {
    auto* source = static_cast<ZeroPaddedSource*>(user);
    if (count > 0) source->pos += std::min(static_cast<size_t>(count), source->size - source->pos);
  }
  static int Eof(void* user) {
    const auto* source = static_cast<const ZeroPaddedSource*>(user);
    return source->pos >= source->size;
  }
};

}  // namespace

bool DecodedImage::ReadSize(const uint8_t* data, size_t size, int* width, int* height) {
  refusal = nullptr;
  // stb_image reads at most INT_MAX bytes; a larger buffer is not a picture it can take.
  if (data == nullptr || size == 0 || size > static_cast<size_t>(INT_MAX)) return false;
  // Netpbm pictures ("P5", "P6") are not taken: no camera writes them, and
  // stb_image's reader of their header overflows a signed int on long numbers.
  if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6')) {
    refusal = "unsupported image type";
    return false;
  }
  // Checked before stb_image reads the header, which builds a JPEG's tables.
  if (!JpegTablesSound(data, size)) {
    refusal = "bad JPEG tables";
    return false;
  }
  if (!BmpPaletteSound(data, size)) {
    refusal = "bad BMP palette";
    return false;
  }
  if (!PngInflateSound(data, size)) {
    refusal = "bad PNG data";
    return false;
  }
  int channels = 0;
  return stbi_info_from_memory(data, static_cast<int>(size), width, height, &channels) != 0;
}

DecodedImage::DecodedImage(const uint8_t* data, size_t size, int channels) : channels_(channels) {
  int width = 0, height = 0;
  if (!ReadSize(data, size, &width, &height)) return;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPixels) {
    refusal = "image too large";
    return;
  }
  // stb_image decodes a picture of no pixels from such headers, some after
  // stepping through millions of empty rows.
  if (width <= 0 || height <= 0) {
    refusal = "image has no pixels";
    return;
  }
  // A picture FFmpeg cannot hold as a frame (a side of millions of pixels)
  // is refused here too, so the buffer and the frame forms agree.
  if (av_image_check_size(width, height, 0, nullptr) < 0) {
    refusal = "image too large";
    return;
  }
  // stb_image refuses pictures whose pixel bytes would pass the int range.
  static const stbi_io_callbacks kCallbacks = {ZeroPaddedSource::Read, ZeroPaddedSource::Skip, ZeroPaddedSource::Eof};
  ZeroPaddedSource source{data, size};
  pixels_.reset(stbi_load_from_callbacks(&kCallbacks, &source, &width_, &height_, &fileChannels_, channels));
  // The decoder's size may differ from the header's; a picture without
  // pixels could not be shown either way.
  if (pixels_ && (width_ <= 0 || height_ <= 0)) {
    pixels_.reset();
    refusal = "image has no pixels";
  }
  if (!pixels_) width_ = height_ = fileChannels_ = 0;
}

size_t DecodedImage::ByteSize() const {
  return static_cast<size_t>(width_) * static_cast<size_t>(height_) * static_cast<size_t>(channels_);
}

std::string DecodedImage::FailureText() {
  if (refusal) return refusal;
  const char* reason = stbi_failure_reason();
  return reason ? reason : "null";
}

void DecodedImage::Free::operator()(uint8_t* pixels) const { stbi_image_free(pixels); }

}  // namespace olmrender
