/*
 * Finds units in H.264/H.265 bytes, strips their escape bytes and decodes header fields bit by
 * bit. A unit goes through FindStartCode, then UnescapeRbsp, then a BitReader over the clean copy.
 * ReadBits and Skip check the remaining bits before they move the cursor, and the other readers
 * build on them.
 */
#include "av_toolbox/codec_bitreader.h"

#include <cstdio>

namespace cvn {

bool BitReader::ReadBits(int n, uint32_t* value) {
  if (n < 0 || n > 32 || size_t(n) > BitsLeft()) return false;
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    // The cursor counts bits: at pos_ 10 this takes byte 1, bit 5.
    v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1);
    ++pos_;
  }
  *value = v;
  return true;
}

bool BitReader::ReadFlag(bool* value) {
  uint32_t bit = 0;
  if (!ReadBits(1, &bit)) return false;
  *value = bit != 0;
  return true;
}

bool BitReader::Skip(size_t n) {
  if (n > BitsLeft()) return false;
  pos_ += n;
  return true;
}

int32_t BitReader::ReadGolomb() {
  int zeros = 0;
  uint32_t bit = 0;
  while (true) {
    // At most 20 zeros get through, so a result stays at or below 2097150 and callers can add to
    // it without overflow.
    if (zeros == 21) {
      std::fputs("Failed reading golomb: too large!\n", stderr);
      return -1;
    }
    if (!ReadBits(1, &bit)) return -1;
    if (bit) break;
    ++zeros;
  }
  // For the bits 00101, zeros is 2 and rest is 1, giving 4 + 1 - 1 = 4.
  uint32_t rest = 0;
  if (!ReadBits(zeros, &rest)) return -1;
  return int32_t((1u << zeros) + rest - 1);
}

bool BitReader::ReadSignedGolomb(int32_t* value) {
  // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
  const int32_t code = ReadGolomb();
  if (code < 0) return false;
  *value = (code & 1) ? (code + 1) / 2 : -(code / 2);
  return true;
}

std::vector<uint8_t> UnescapeRbsp(const uint8_t* data, size_t size, size_t max_out) {
  std::vector<uint8_t> out;
  out.reserve(size < max_out ? size : max_out);
  int zeros = 0;
  for (size_t i = 0; i < size && out.size() < max_out; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.push_back(data[i]);
  }
  return out;
}

size_t FindStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t i = from; i + 3 <= size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) return i;
  }
  return size;
}

bool ReadVuiVideoSignal(BitReader& bits, VideoSignal* signal) {
  // Filled locally, so a failed read leaves *signal as it was.
  VideoSignal v;
  bool present = false;
  uint32_t value = 0;
  if (!bits.ReadFlag(&present)) return false;  // aspect_ratio_info_present_flag
  if (present) {
    if (!bits.ReadBits(8, &value)) return false;
    if (value == 255 && !bits.Skip(32)) return false;  // extended sample aspect ratio
  }
  if (!bits.ReadFlag(&present)) return false;  // overscan_info_present_flag
  if (present && !bits.Skip(1)) return false;
  if (!bits.ReadFlag(&v.present)) return false;
  if (v.present) {
    if (!bits.Skip(3) || !bits.ReadFlag(&v.full_range) || !bits.ReadFlag(&v.colour_description_present)) {
      return false;
    }
    if (v.colour_description_present &&
        (!bits.ReadBits(8, &v.colour_primaries) || !bits.ReadBits(8, &v.transfer_characteristics) ||
         !bits.ReadBits(8, &v.matrix_coefficients))) {
      return false;
    }
  }
  *signal = v;
  return true;
}

}  // namespace cvn
