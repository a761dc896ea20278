#include "Util/png_inflate_check.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace olmrender {
namespace {

uint32_t Big(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The filtered bytes of the picture: one filter byte per row of each pass.
uint64_t FilteredBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel, bool interlaced) {
  const auto pass = [&](uint64_t w, uint64_t h) { return w && h ? h * (1 + (w * bitsPerPixel + 7) / 8) : 0; };
  if (!interlaced) return pass(width, height);
  static const int kX[7] = {0, 4, 0, 2, 0, 1, 0}, kY[7] = {0, 0, 4, 0, 2, 0, 1};
  static const int kDx[7] = {8, 8, 4, 4, 2, 2, 1}, kDy[7] = {8, 8, 8, 4, 4, 2, 2};
  uint64_t total = 0;
  for (int p = 0; p < 7; ++p) {
    const uint64_t w = width > uint64_t(kX[p]) ? (width - kX[p] + kDx[p] - 1) / kDx[p] : 0;
    const uint64_t h = height > uint64_t(kY[p]) ? (height - kY[p] + kDy[p] - 1) / kDy[p] : 0;
    total += pass(w, h);
  }
  return total;
}

}  // namespace

bool PngInflateSound(const uint8_t* data, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data == nullptr || size < 8 || std::memcmp(data, kSignature, 8) != 0) return true;
  z_stream stream{};
  bool started = false, ended = false;
  int headerLeft = 2;  // the zlib header, skipped: the stream is inflated raw, its checksum unread as stb_image does
  uint64_t limit = 0, produced = 0;
  uint8_t sink[16384];
  bool sound = true;
  for (size_t pos = 8; pos + 8 <= size && sound;) {
    const uint32_t length = Big(data + pos);
    const uint8_t* type = data + pos + 4;
    const uint8_t* body = data + pos + 8;
    const size_t available = size - pos - 8;
    // A chunk past the end: stb_image fails on it, yet first reserves an
    // image data chunk's whole claimed length.
    if (length > available) {
      sound = false;
      break;
    }
    if (std::memcmp(type, "CgBI", 4) == 0) headerLeft = 0;  // deflate without a zlib header
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
      const int colour = body[9];
      const int channels = colour <= 6 ? kChannels[colour] : 0;
      // Room to spare past the exact size: the point is to stop gigabytes.
      const uint64_t exact = FilteredBytes(Big(body), Big(body + 4), uint64_t(channels) * body[8], body[12] != 0);
      limit = exact + exact / 2 + 65536;
    }
    // Image data after the stream's end is still reserved, so every chunk is walked.
    if (std::memcmp(type, "IDAT", 4) == 0 && !ended) {
      if (!started) {
        if (inflateInit2(&stream, -15) != Z_OK) return true;
        started = true;
      }
      const uint32_t skipped = std::min<uint32_t>(length, static_cast<uint32_t>(headerLeft));
      headerLeft -= static_cast<int>(skipped);
      stream.next_in = const_cast<Bytef*>(body + skipped);
      stream.avail_in = length - skipped;
      while (stream.avail_in > 0 && sound && !ended) {
        stream.next_out = sink;
        stream.avail_out = sizeof sink;
        const int result = inflate(&stream, Z_NO_FLUSH);
        produced += sizeof sink - stream.avail_out;
        if (produced > limit) sound = false;
        if (result == Z_STREAM_END) ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR) break;  // corrupt: stb_image stops too
        else if (result == Z_BUF_ERROR && stream.avail_out != 0) break;
      }
    }
    if (std::memcmp(type, "IEND", 4) == 0) break;
    pos += 12 + length;
  }
  if (started) {
    // A stream that does not end within the data is read on through zeros.
    if (!ended) sound = false;
    inflateEnd(&stream);
  }
  return sound;
}

}  // namespace olmrender
