// The payload of an H.264 or H.265 SEI unit is a run of messages (type and
// size coded in bytes of 255 and a last byte, then the payload) closed by the
// stop bit. Bytes of other media that read as an SEI header seldom are one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cvn::mp4repair {

// Whether the `size` bytes after an SEI unit's header (emulation-prevention
// bytes included) are whole messages followed by the stop byte 0x80 and
// nothing but zeros.
bool SeiMessagesFill(const uint8_t* payload, size_t size);

}  // namespace cvn::mp4repair
