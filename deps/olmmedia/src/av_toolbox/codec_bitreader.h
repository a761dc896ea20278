// Most-significant-first bit reader over a byte range, with the unsigned and
// signed exp-Golomb codes of H.264/H.265 headers. Reading past the end fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cvn {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_bits_(size * 8) {}

  // The next n bits (0 to 32); false, with the cursor unchanged, when fewer remain.
  bool ReadBits(int n, uint32_t* value);
  bool ReadFlag(bool* value);
  // One unsigned exp-Golomb code; -1 when it runs past the end or has 21
  // leading zero bits (the latter also reported on standard error).
  int32_t ReadGolomb();
  // One signed exp-Golomb code.
  bool ReadSignedGolomb(int32_t* value);
  bool Skip(size_t n);

  size_t BitsRead() const { return pos_; }
  size_t BitsLeft() const { return size_bits_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_bits_;
  size_t pos_ = 0;
};

// The payload with emulation-prevention bytes removed (00 00 03 -> 00 00),
// stopping once `max_out` bytes were produced.
std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t size, size_t max_out);

// Where the next 00 00 01 begins at or after `from`; `size` when none does.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from);

// Calls `unit` for every NAL unit of Annex B bytes (without its start code
// and trailing zeros).
template <typename Visit>
void ForEachAnnexBUnit(const uint8_t* data, size_t size, Visit unit) {
  size_t at = FindStartCode(data, size, 0);
  while (at < size) {
    const size_t begin = at + 3;
    const size_t next = FindStartCode(data, size, begin);
    size_t end = next;
    while (end > begin && data[end - 1] == 0) --end;
    if (end > begin) unit(data + begin, end - begin);
    at = next;
  }
}

// The video signal fields that open the VUI of H.264 and HEVC alike.
struct VideoSignal {
  bool present = false;  // video_signal_type_present_flag
  bool full_range = false;
  bool colour_description_present = false;
  uint32_t colour_primaries = 2;
  uint32_t transfer_characteristics = 2;
  uint32_t matrix_coefficients = 2;
};

// Reads the VUI from its start through the video signal fields (aspect
// ratio and overscan are stepped over); false when the bits run out.
bool ReadVuiVideoSignal(BitReader& bits, VideoSignal* signal);

}  // namespace cvn
