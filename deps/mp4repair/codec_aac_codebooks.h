// Decoding tables of AAC's Huffman code books: what a codeword at the read
// position is long and what must follow it, without its values.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn::mp4repair::aac {

constexpr int kRootBits = 10;

struct DecodeEntry {
  // Codeword length; 0 in a root entry that continues in a second table.
  uint8_t length = 0;
  // Bits of the second table of a root entry.
  uint8_t sub_bits = 0;
  // Sign bits after the codeword, and escapes (spectral book 11).
  uint8_t sign_bits = 0;
  uint8_t escapes = 0;
  uint32_t sub_table = 0;
  // Index of the codeword in its book (scale factors: the difference + 60).
  int32_t index = 0;
};

struct DecodeTable {
  std::vector<DecodeEntry> entries;
};

// Spectral books 1 to 11.
const DecodeTable& SpectrumBook(int book);
// Values per codeword of a spectral book: 4 or 2.
int SpectrumDimension(int book);
const DecodeTable& ScalefactorBook();

}  // namespace cvn::mp4repair::aac
