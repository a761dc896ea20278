/*
 * Builds FFmpeg packets and frames whose shared pointers free them through FFmpeg's own release
 * calls. The packet factories start from NewPacket; those that take bytes allocate a padded buffer
 * and hand it to the packet, so the payload is reference-counted from the start. The clone
 * functions add a reference rather than building a payload by hand. RemoveNaluPacketUselessData
 * walks the units at the front of a video payload and copies the remainder into a new packet only
 * when something was dropped.
 */
#include "av_toolbox/packet_util.h"

#include <cstring>

#include "llog/llog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace cvn {
namespace {

// A payload buffer of `size` bytes whose padding is zeroed.
AVBufferRef* NewPayload(int size) {
  // The padding lies beyond the size the packet reports; FFmpeg's bitstream readers may read past
  // the payload's end, so those bytes must exist and be zero.
  AVBufferRef* buffer = av_buffer_alloc(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE);
  if (buffer != nullptr) std::memset(buffer->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return buffer;
}

// The packet takes over the caller's reference to the buffer, which must not be unreferenced
// separately. The size leaves out the padding.
void AttachPayload(AVPacket* packet, AVBufferRef* buffer, int size) {
  packet->buf = buffer;
  packet->data = buffer->data;
  packet->size = size;
}

// A payload of a size below 0 would be allocated short and its padding
// zeroed before the buffer: the packet is made without one, as an AAC
// packet of no bytes is.
bool RefusesPayloadSize(int size, const char* entry) {
  if (size >= 0) return false;
  LLOG(ERROR) << "cvn::" << entry << ": refused the payload size " << size << ", the packet has no payload";
  return true;
}

std::shared_ptr<AVPacket> Reference(const std::shared_ptr<AVPacket>& source) {
  if (!source) return nullptr;
  std::shared_ptr<AVPacket> packet = NewPacket();
  av_packet_ref(packet.get(), source.get());
  return packet;
}

// Next unit of an Annex B payload after `offset`: the position of the start
// code, or size when there is none.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, size_t codeLength) {
  static const uint8_t kCode[4] = {0, 0, 0, 1};
  // The shorter code is the tail of the longer one: length 3 starts at kCode + 1 and compares 0,
  // 0, 1, and length 4 compares the whole array.
  const uint8_t* code = kCode + (4 - codeLength);
  if (size < codeLength) return size;
  for (size_t i = from; i + codeLength <= size; ++i) {
    if (std::memcmp(data + i, code, codeLength) == 0) return i;
  }
  return size;
}

}  // namespace

std::shared_ptr<AVPacket> NewPacket() {
  AVPacket* packet = av_packet_alloc();
  CHECK(packet != nullptr) << "malloc AVPacket return nullptr";
  return std::shared_ptr<AVPacket>(packet, [](AVPacket* p) { av_packet_free(&p); });
}

std::shared_ptr<AVPacket> NewPacketWithSize(int size) {
  std::shared_ptr<AVPacket> packet = NewPacket();
  if (RefusesPayloadSize(size, "NewPacketWithSize")) return packet;
  AVBufferRef* buffer = NewPayload(size);
  CHECK(buffer != nullptr);
  AttachPayload(packet.get(), buffer, size);
  return packet;
}

std::shared_ptr<AVPacket> NewPacketFromBuf(const uint8_t* data, int size, int64_t pts,
                                           int64_t dts, bool key, int streamIndex) {
  std::shared_ptr<AVPacket> pkt = NewPacket();
  CHECK(pkt != nullptr);
  if (!RefusesPayloadSize(size, "NewPacketFromBuf")) {
    AVBufferRef* buf = NewPayload(size);
    CHECK(buf != nullptr);
    AttachPayload(pkt.get(), buf, size);
    // A size of 0 still gets a padded buffer, but nothing is read from data, which may then be
    // null.
    if (size > 0) std::memcpy(buf->data, data, size);
  }
  pkt->pts = pts;
  pkt->dts = dts;
  pkt->flags = key ? AV_PKT_FLAG_KEY : 0;
  pkt->stream_index = streamIndex;
  return pkt;
}

std::shared_ptr<AVPacket> NewAACPacket(const uint8_t* data, int size, int64_t timestamp,
                                       int streamIndex) {
  std::shared_ptr<AVPacket> pkt = NewPacket();
  CHECK(pkt != nullptr);
  // Unlike NewPacketFromBuf, a size of 0 allocates no buffer here, and a negative size is passed
  // over without a log line.
  if (data != nullptr && size > 0) {
    AVBufferRef* buf = NewPayload(size);
    CHECK(buf != nullptr);
    AttachPayload(pkt.get(), buf, size);
    std::memcpy(buf->data, data, size);
  }
  pkt->pts = timestamp;
  pkt->dts = timestamp;
  pkt->flags = AV_PKT_FLAG_KEY;
  pkt->stream_index = streamIndex;
  return pkt;
}

std::shared_ptr<OLMPacket> CloneOLMPacket(const std::shared_ptr<AVPacket>& source) {
  return Reference(source);
}

std::shared_ptr<AVPacket> CloneAVPacket(const std::shared_ptr<AVPacket>& source) {
  return Reference(source);
}

void RemoveNaluPacketUselessData(const std::shared_ptr<AVPacket>& in,
                                 std::shared_ptr<AVPacket>& out) {
  const uint8_t* data = in->data;
  const size_t size = in->size > 0 ? static_cast<size_t>(in->size) : 0;
  // The first bytes choose how the whole payload is walked: 0 for three-byte start codes, 1 for
  // four-byte ones, 2 for units that each follow a four-byte big-endian length.
  int form = 2;
  if (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1) {
    form = 0;
  } else if (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1) {
    form = 1;
  }
  const size_t prefix = form == 0 ? 3 : 4;
  size_t offset = 0;
  // The bound guarantees that the unit's header byte, just behind the prefix, can be read.
  while (offset + prefix < size) {
    // The low five bits of an H.264 unit header are its type; 6 is SEI and 9 the access unit
    // delimiter.
    const int type = data[offset + prefix] & 0x1F;
    if (type != 6 && type != 9) break;
    if (form == 2) {
      const uint64_t length = (uint64_t{data[offset]} << 24) | (uint64_t{data[offset + 1]} << 16) |
                              (uint64_t{data[offset + 2]} << 8) | data[offset + 3];
      // With 20 bytes holding units of length 2, 5 and 1, the first two being types 9 and 6,
      // offset goes 0, 6, 15 and stops at the third. A length that reaches the payload size jumps
      // to the end, and an offset beyond the end also stops the loop.
      offset = length >= size ? size : offset + 4 + static_cast<size_t>(length);
    } else {
      offset = FindStartCode(data, size, offset + prefix, prefix);
    }
  }
  // Nothing was dropped, so both pointers share one packet and no bytes are copied.
  if (offset == 0) {
    out = in;
    return;
  }
  if (offset + prefix >= size) {
    LLOG(ERROR) << "in_pkt data not valid nalu";
    return;
  }
  // The copy starts at the kept unit's own prefix, so the payload keeps its form. Of the packet's
  // fields, only the timestamps, the key flag and the stream index are carried over.
  out = NewPacketFromBuf(data + offset, static_cast<int>(size - offset), in->pts, in->dts,
                         (in->flags & AV_PKT_FLAG_KEY) != 0, in->stream_index);
}

}  // namespace cvn

namespace olmmedia {

std::shared_ptr<AVFrame> MakeAVFrame() {
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  return std::shared_ptr<AVFrame>(frame, [](AVFrame* f) { av_frame_free(&f); });
}

std::shared_ptr<ExtAVPacket> MakeExtAVPacket() {
  // The packet is a member rather than an av_packet_alloc result, so its defaults are set by hand
  // on top of the zeroed record.
  auto* record = new ExtAVPacket{};
  // FFmpeg's initial packet state, as av_packet_alloc leaves it.
  record->packet.pts = AV_NOPTS_VALUE;
  record->packet.dts = AV_NOPTS_VALUE;
  record->packet.pos = -1;
  record->packet.time_base = AVRational{0, 1};
  record->firstTimestamp = AV_NOPTS_VALUE;
  record->secondTimestamp = AV_NOPTS_VALUE;
  return std::shared_ptr<ExtAVPacket>(record, [](ExtAVPacket* p) {
    // Deleting the record does not release the packet's payload reference, so that goes first.
    av_packet_unref(&p->packet);
    delete p;
  });
}

// The source must not be empty: it is dereferenced without the test that Reference makes for plain
// packets.
std::shared_ptr<ExtAVPacket> CloneExtAVPacket(const std::shared_ptr<ExtAVPacket>& source) {
  std::shared_ptr<ExtAVPacket> record = MakeExtAVPacket();
  av_packet_ref(&record->packet, &source->packet);
  record->firstTimestamp = source->firstTimestamp;
  record->secondTimestamp = source->secondTimestamp;
  return record;
}

}  // namespace olmmedia
