/*
 * Builds one H.264 and one HEVC packet from constant byte arrays, both with zero timestamps and
 * the key-frame flag, so that decoder checks need no media file.
 */
#include "hwaccel_probe/test_packets.h"

#include <cstddef>
#include <cstdint>

#include "av_toolbox/packet_util.h"

namespace cvn {

extern const uint8_t kH264TestPacket[];
extern const size_t kH264TestPacketSize;
extern const uint8_t kH265TestPacket[];
extern const size_t kH265TestPacketSize;

std::shared_ptr<AVPacket> NewH264TestPacket() {
  return NewPacketFromBuf(kH264TestPacket, static_cast<int>(kH264TestPacketSize), 0, 0, true, 0);
}

std::shared_ptr<AVPacket> NewH265TestPacket() {
  return NewPacketFromBuf(kH265TestPacket, static_cast<int>(kH265TestPacketSize), 0, 0, true, 0);
}

}  // namespace cvn
