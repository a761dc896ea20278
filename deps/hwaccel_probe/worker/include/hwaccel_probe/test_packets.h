// The probe's stored test packets: one complete intra frame of 640x480 each,
// Annex B with parameter sets in band.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/packet.h>
}

namespace cvn {

// Key packets with pts and dts 0 on stream 0.
std::shared_ptr<AVPacket> NewH264TestPacket();
std::shared_ptr<AVPacket> NewH265TestPacket();

}  // namespace cvn
