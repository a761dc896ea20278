// Builds H.264/H.265 test units bit by bit.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn::mp4repair::testing {

class BitWriter {
 public:
  void Bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) Bit((value >> i) & 1);
  }
  void Bit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= uint8_t(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
  void Golomb(uint32_t value) {
    const uint64_t v = uint64_t(value) + 1;
    int bits = 0;
    while ((v >> bits) > 1) ++bits;
    Bits(0, bits);
    for (int i = bits; i >= 0; --i) Bit(uint32_t(v >> i) & 1);
  }
  void SignedGolomb(int32_t value) {
    Golomb(value > 0 ? uint32_t(2 * value - 1) : uint32_t(-2 * int64_t(value)));
  }
  // rbsp_trailing_bits, then a few bytes of "slice data".
  std::vector<uint8_t> Finish() {
    Bit(1);
    while (used_ != 0) Bit(0);
    return bytes_;
  }

 private:
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Appends a unit with its 4-byte big-endian length.
inline void AppendUnit(std::vector<uint8_t>& out, const std::vector<uint8_t>& unit) {
  const uint32_t n = uint32_t(unit.size());
  out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace cvn::mp4repair::testing
