#include "av_toolbox/annexb_in_place.h"

#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/buffer.h>
}

namespace cvn {
namespace {

constexpr int kLengthSize = 4;
constexpr int kH264NonIdrSlice = 1;

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

AnnexBInPlace::AnnexBInPlace(bool isH264, const uint8_t* extradata, int size) : isH264_(isH264) {
  // The length size sits in the low two bits of byte 4 (avcC) or 21 (hvcC).
  const int at = isH264 ? 4 : 21;
  if (extradata == nullptr || size <= at || extradata[0] != 1) return;
  usable_ = (extradata[at] & 3) + 1 == kLengthSize;
}

// Units the filter passes with a start code and nothing before them.
bool AnnexBInPlace::Reframes(int type) const {
  if (isH264_) {
    // Slices and partitions, SEI, delimiters, end of sequence/stream, filler;
    // not IDR slices (5) nor parameter sets (7, 8).
    return (type >= 1 && type <= 4) || type == 6 || (type >= 9 && type <= 12);
  }
  // Non-IRAP slices (0-9), delimiters, end of sequence/bitstream, filler, SEI;
  // not IRAP slices (16-23) nor parameter sets (32-34).
  return (type >= 0 && type <= 9) || (type >= 35 && type <= 40);
}

bool AnnexBInPlace::Convert(AVPacket* packet, bool* slice) const {
  *slice = false;
  if (!usable_ || packet->data == nullptr || packet->size <= kLengthSize || packet->buf == nullptr ||
      !av_buffer_is_writable(packet->buf) || packet->data < packet->buf->data ||
      packet->buf->size - (packet->data - packet->buf->data) <
          static_cast<size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE) {
    return false;
  }
  uint8_t* const data = packet->data;
  const int64_t size = packet->size;
  // First pass: every unit well formed and one the filter only re-frames.
  int units = 0;
  bool sawSlice = false;
  for (int64_t at = 0; at < size; ++units) {
    if (size - at < kLengthSize + 2) return false;
    const uint32_t length = ReadBE32(data + at);
    at += kLengthSize;
    if (length < 2 || length > static_cast<uint64_t>(size - at)) return false;
    const int type = isH264_ ? (data[at] & 0x1F) : ((data[at] >> 1) & 0x3F);
    if (!Reframes(type)) return false;
    sawSlice |= isH264_ && type == kH264NonIdrSlice;
    at += length;
  }
  // Second pass: HEVC units all take 4-byte start codes, which replace the
  // lengths; H.264 units after the first take 3-byte ones, so the data
  // moves down by one byte per unit.
  int64_t read = 0;
  int64_t write = 0;
  for (int i = 0; i < units; ++i) {
    const uint32_t length = ReadBE32(data + read);
    const int startCode = (isH264_ && i > 0) ? 3 : 4;
    if (write + startCode != read + kLengthSize) {
      std::memmove(data + write + startCode, data + read + kLengthSize, length);
    }
    std::memset(data + write, 0, startCode - 1);
    data[write + startCode - 1] = 1;
    read += kLengthSize + length;
    write += startCode + length;
  }
  if (write != size) {
    std::memset(data + write, 0, static_cast<size_t>(size - write) + AV_INPUT_BUFFER_PADDING_SIZE);
    packet->size = static_cast<int>(write);
  }
  *slice = sawSlice;
  return true;
}

}  // namespace cvn
