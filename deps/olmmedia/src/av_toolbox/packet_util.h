// Factories for FFmpeg packets and frames held by shared pointers.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/frame.h>
}

namespace cvn {

// The toolbox's packet: no fields of its own, so it is FFmpeg's packet.
using OLMPacket = AVPacket;

// Bit of AVPacket::flags: decode the packet, do not show its picture.
constexpr int kPacketFlagDecodeOnly = 0x20;
// Bit of AVPacket::flags: a damaged packet the demuxer could not bring into
// the decoder's form; its bytes are the file's. A decoder counts it as a
// packet that failed to decode.
constexpr int kPacketFlagDamaged = 0x40;

// A fresh packet in FFmpeg's default state (no data, size 0, no timestamps,
// position -1); the deleter frees it with its payload reference. Allocation
// failure is fatal.
std::shared_ptr<AVPacket> NewPacket();

// A packet with a payload of `size` bytes (contents undefined) followed by
// AV_INPUT_BUFFER_PADDING_SIZE zero bytes. A size below 0 is refused
// (logged): the packet has no payload and size 0.
std::shared_ptr<AVPacket> NewPacketWithSize(int size);

// A packet holding a copy of the bytes, with zeroed padding behind them; no
// payload for a size below 0, as above.
std::shared_ptr<AVPacket> NewPacketFromBuf(const uint8_t* data, int size, int64_t pts,
                                           int64_t dts, bool key, int streamIndex);

// A key packet with pts = dts = timestamp; no payload without bytes.
std::shared_ptr<AVPacket> NewAACPacket(const uint8_t* data, int size, int64_t timestamp,
                                       int streamIndex);

// A new reference to the source (its payload shared when reference-counted);
// empty for an empty source.
std::shared_ptr<OLMPacket> CloneOLMPacket(const std::shared_ptr<AVPacket>& source);
std::shared_ptr<AVPacket> CloneAVPacket(const std::shared_ptr<AVPacket>& source);

// `out` receives the input itself, or a new packet without the SEI and
// access-unit-delimiter units that precede the first other unit. A packet of
// nothing but such units leaves `out` unchanged.
void RemoveNaluPacketUselessData(const std::shared_ptr<AVPacket>& in,
                                 std::shared_ptr<AVPacket>& out);

}  // namespace cvn

namespace olmmedia {

// A packet followed by two timestamps of the caller's.
struct ExtAVPacket {
  AVPacket packet;
  int64_t firstTimestamp;
  int64_t secondTimestamp;
};

// A fresh frame, freed by the deleter; empty when FFmpeg cannot allocate one.
std::shared_ptr<AVFrame> MakeAVFrame();

std::shared_ptr<ExtAVPacket> MakeExtAVPacket();
std::shared_ptr<ExtAVPacket> CloneExtAVPacket(const std::shared_ptr<ExtAVPacket>& source);

}  // namespace olmmedia
