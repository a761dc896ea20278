#include "av_toolbox/annexb_in_place.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/buffer.h>
}

namespace cvn {
namespace {

constexpr int kLengthSize = 4;
constexpr int kH264NonIdrSlice = 1;
// Pool buffers grow in steps of this many bytes.
constexpr size_t kPoolStep = 256 * 1024;

bool IsIrap(int hevcType) { return hevcType >= 16 && hevcType <= 23; }

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

AnnexBInPlace::AnnexBInPlace(bool isH264, const uint8_t* extradata, int size, const uint8_t* parameterSets,
                             int parameterSetsSize)
    : isH264_(isH264) {
  if (!isH264 && parameterSets != nullptr && parameterSetsSize > 0) {
    parameterSets_.assign(parameterSets, parameterSets + parameterSetsSize);
  }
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
  // Every unit but IRAP slices (16-23), in front of the first of which the
  // filter puts its parameter sets.
  return !IsIrap(type);
}

bool AnnexBInPlace::Convert(AVPacket* packet, bool* slice) {
  *slice = false;
  if (!usable_ || packet->data == nullptr || packet->size <= kLengthSize) return false;
  uint8_t* const data = packet->data;
  const int64_t size = packet->size;
  // First pass: every unit well formed and one the filter only re-frames,
  // or, for HEVC, the first IRAP unit found.
  int units = 0;
  bool sawSlice = false;
  int64_t irapAt = -1;
  for (int64_t at = 0; at < size; ++units) {
    if (size - at < kLengthSize + 2) return false;
    const uint32_t length = ReadBE32(data + at);
    if (length < 2 || length > static_cast<uint64_t>(size - at - kLengthSize)) return false;
    const uint8_t header = data[at + kLengthSize];
    const int type = isH264_ ? (header & 0x1F) : ((header >> 1) & 0x3F);
    if (!Reframes(type)) {
      if (isH264_ || parameterSets_.empty()) return false;
      if (irapAt < 0) irapAt = at;
    }
    sawSlice |= isH264_ && type == kH264NonIdrSlice;
    at += kLengthSize + length;
  }
  if (irapAt >= 0) return ConvertWithParameterSets(packet, irapAt);
  if (packet->buf == nullptr || !av_buffer_is_writable(packet->buf) || packet->data < packet->buf->data ||
      packet->buf->size - (packet->data - packet->buf->data) <
          static_cast<size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE) {
    return false;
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

AVBufferRef* AnnexBInPlace::OutputBuffer(size_t size) {
  if (!pool_ || size > poolSize_) {
    const size_t rounded = (size + kPoolStep - 1) / kPoolStep * kPoolStep;
    AVBufferPool* pool = av_buffer_pool_init(rounded, nullptr);
    if (pool == nullptr) return nullptr;
    pool_.reset(pool, PoolFree());
    poolSize_ = rounded;
  }
  return av_buffer_pool_get(pool_.get());
}

bool AnnexBInPlace::ConvertWithParameterSets(AVPacket* packet, int64_t irapAt) {
  // Start codes take the lengths' place: the packet grows by the sets alone.
  const int64_t size = packet->size;
  const int64_t outSize = size + static_cast<int64_t>(parameterSets_.size());
  if (outSize > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return false;
  AVBufferRef* buffer = OutputBuffer(static_cast<size_t>(outSize) + AV_INPUT_BUFFER_PADDING_SIZE);
  if (buffer == nullptr) return false;
  const uint8_t* in = packet->data;
  uint8_t* out = buffer->data;
  const size_t sets = parameterSets_.size();
  std::memcpy(out, in, static_cast<size_t>(irapAt));
  std::memcpy(out + irapAt, parameterSets_.data(), sets);
  std::memcpy(out + irapAt + sets, in + irapAt, static_cast<size_t>(size - irapAt));
  std::memset(out + outSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  for (int64_t at = 0; at < outSize;) {
    if (at == irapAt) at += static_cast<int64_t>(sets);
    const uint32_t length = ReadBE32(out + at);
    std::memset(out + at, 0, kLengthSize - 1);
    out[at + kLengthSize - 1] = 1;
    at += kLengthSize + length;
  }
  av_buffer_unref(&packet->buf);
  packet->buf = buffer;
  packet->data = buffer->data;
  packet->size = static_cast<int>(outSize);
  return true;
}

}  // namespace cvn
