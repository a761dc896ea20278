#include "av_toolbox/annexb_converter.h"

#include <climits>
#include <cstring>

extern "C" {
#include <libavcodec/defs.h>
#include <libavutil/error.h>
}

namespace cvn {
namespace {

constexpr int kLengthSize = 4;
constexpr int kH264Slice = 1;
constexpr int kH264Idr = 5;
constexpr int kH264Sps = 7;
constexpr int kH264Pps = 8;
// Pool buffers grow in steps of this many bytes.
constexpr size_t kPoolStep = 256 * 1024;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

uint32_t ReadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool IsIrap(int hevcType) { return hevcType >= 16 && hevcType <= 23; }

// Bytes counted, or written at *out: moved, since a packet re-framed in
// its own buffer is written over what was read of it.
void Put(const uint8_t* bytes, size_t size, uint8_t** out, int64_t* total) {
  if (*out != nullptr) {
    if (*out != bytes) std::memmove(*out, bytes, size);
    *out += size;
  }
  *total += static_cast<int64_t>(size);
}

// The SPS and PPS arrays of an avcC record with 4-byte start codes, as the
// filter lays them out; false when the record is cut short.
bool AvcCParameterSets(const uint8_t* data, int size, std::vector<uint8_t>* sps, std::vector<uint8_t>* pps) {
  int at = 5;
  for (int array = 0; array < 2; ++array) {
    if (at >= size) return false;
    const int count = array == 0 ? (data[at] & 0x1F) : data[at];
    ++at;
    std::vector<uint8_t>* part = array == 0 ? sps : pps;
    for (int i = 0; i < count; ++i) {
      if (size - at < 2) return false;
      const int unit = (data[at] << 8) | data[at + 1];
      at += 2;
      if (size - at < unit) return false;
      part->insert(part->end(), kStartCode, kStartCode + 4);
      part->insert(part->end(), data + at, data + at + unit);
      at += unit;
    }
  }
  return true;
}

}  // namespace

AnnexBConverter::AnnexBConverter(bool isH264, const uint8_t* extradata, int size, const uint8_t* parameterSets,
                                 int parameterSetsSize)
    : isH264_(isH264) {
  // The length size sits in the low two bits of byte 4 (avcC) or 21 (hvcC).
  const int at = isH264 ? 4 : 21;
  if (extradata == nullptr || size <= at || extradata[0] != 1 || (extradata[at] & 3) + 1 != kLengthSize) return;
  if (parameterSets != nullptr && parameterSetsSize > 0) {
    parameterSets_.assign(parameterSets, parameterSets + parameterSetsSize);
  }
  if (isH264) {
    if (!AvcCParameterSets(extradata, size, &sps_, &pps_)) return;
    std::vector<uint8_t> both = sps_;
    both.insert(both.end(), pps_.begin(), pps_.end());
    if (both != parameterSets_) return;
  }
  usable_ = true;
}

void AnnexBConverter::Reset() { state_ = H264State(); }

int AnnexBConverter::WalkH264(const uint8_t* data, int64_t size, H264State* state, Output* output) const {
  // As the filter reads: a length may run into the packet's zeroed padding.
  const uint8_t* buf = data;
  const uint8_t* const end = data + size;
  uint8_t* out = output->out;
  do {
    const uint32_t length = ReadBE32(buf);
    buf += kLengthSize;
    if (static_cast<int64_t>(length) > end - buf) return AVERROR_INVALIDDATA;
    if (length == 0) continue;
    const int type = buf[0] & 0x1F;
    if (type == kH264Sps) {
      state->spsSeen = state->newIdr = true;
    } else if (type == kH264Pps) {
      state->ppsSeen = state->newIdr = true;
      if (!state->spsSeen && !sps_.empty()) {
        Put(sps_.data(), sps_.size(), &out, &output->size);
        output->inserted = true;
        state->spsSeen = true;
      }
    }
    // A new IDR picture right after one: its first slice starts at macroblock 0.
    if (!state->newIdr && type == kH264Idr && (buf[1] & 0x80)) state->newIdr = true;
    if (state->newIdr && type == kH264Idr && !state->spsSeen && !state->ppsSeen) {
      if (!parameterSets_.empty()) {
        Put(parameterSets_.data(), parameterSets_.size(), &out, &output->size);
        output->inserted = true;
      }
      state->newIdr = false;
    } else if (state->newIdr && type == kH264Idr && state->spsSeen && !state->ppsSeen && !pps_.empty()) {
      Put(pps_.data(), pps_.size(), &out, &output->size);
      output->inserted = true;
    }
    // Parameter sets and the first unit take 4-byte start codes, the others 3.
    const bool longCode = output->size == 0 || type == kH264Sps || type == kH264Pps;
    Put(longCode ? kStartCode : kStartCode + 1, longCode ? 4 : 3, &out, &output->size);
    Put(buf, length, &out, &output->size);
    if (!state->newIdr && type == kH264Slice) {
      state->newIdr = true;
      state->spsSeen = state->ppsSeen = false;
    }
    buf += length;
  } while (buf < end);
  output->out = out;
  return 0;
}

int AnnexBConverter::WalkHevc(const uint8_t* data, int64_t size, Output* output) const {
  uint8_t* out = output->out;
  bool irapSeen = false;
  for (int64_t at = 0; at < size;) {
    if (size - at < kLengthSize) return AVERROR_INVALIDDATA;
    const uint32_t length = ReadBE32(data + at);
    at += kLengthSize;
    if (length < 2 || length > static_cast<uint64_t>(size - at)) return AVERROR_INVALIDDATA;
    // The parameter sets go before the packet's first IRAP unit.
    if (IsIrap((data[at] >> 1) & 0x3F) && !irapSeen) {
      irapSeen = true;
      if (!parameterSets_.empty()) {
        Put(parameterSets_.data(), parameterSets_.size(), &out, &output->size);
        output->inserted = true;
      }
    }
    Put(kStartCode, 4, &out, &output->size);
    Put(data + at, length, &out, &output->size);
    at += length;
  }
  output->out = out;
  return 0;
}

int AnnexBConverter::Walk(const uint8_t* data, int64_t size, H264State* state, Output* output) const {
  return isH264_ ? WalkH264(data, size, state, output) : WalkHevc(data, size, output);
}

AVBufferRef* AnnexBConverter::OutputBuffer(size_t size) {
  if (!pool_ || size > poolSize_) {
    const size_t rounded = (size + kPoolStep - 1) / kPoolStep * kPoolStep;
    AVBufferPool* pool = av_buffer_pool_init(rounded, nullptr);
    if (pool == nullptr) return nullptr;
    pool_.reset(pool, PoolFree());
    poolSize_ = rounded;
  }
  return av_buffer_pool_get(pool_.get());
}

int AnnexBConverter::Convert(AVPacket* packet) {
  if (!usable_) return AVERROR(EINVAL);
  if (packet->size == 0) return 0;  // nothing to re-frame
  if (packet->data == nullptr || packet->size < 0) return AVERROR_INVALIDDATA;
  const uint8_t* data = packet->data;
  const int64_t size = packet->size;
  // First pass: the output's size, whether anything goes in, the new state.
  H264State state = state_;
  Output count;
  if (const int ret = Walk(data, size, &state, &count); ret < 0) return ret;
  if (count.size > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return AVERROR_INVALIDDATA;
  const bool ownBuffer = packet->buf != nullptr && av_buffer_is_writable(packet->buf) &&
                         packet->data >= packet->buf->data &&
                         packet->buf->size - (packet->data - packet->buf->data) >=
                             static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE;
  H264State unused = state_;
  if (!count.inserted && ownBuffer) {
    // Start codes take the lengths' place and never pass the unit being
    // read: written over the packet itself, front to back.
    Output write;
    write.out = packet->data;
    Walk(data, size, &unused, &write);
    std::memset(packet->data + count.size, 0, static_cast<size_t>(size - count.size) + AV_INPUT_BUFFER_PADDING_SIZE);
    packet->size = static_cast<int>(count.size);
  } else {
    AVBufferRef* buffer = OutputBuffer(static_cast<size_t>(count.size) + AV_INPUT_BUFFER_PADDING_SIZE);
    if (buffer == nullptr) return AVERROR(ENOMEM);
    Output write;
    write.out = buffer->data;
    Walk(data, size, &unused, &write);
    std::memset(buffer->data + count.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_buffer_unref(&packet->buf);
    packet->buf = buffer;
    packet->data = buffer->data;
    packet->size = static_cast<int>(count.size);
  }
  state_ = state;
  return 0;
}

}  // namespace cvn
