// Decoding tables of AAC's Huffman code books: what a codeword at the read
// position is long and what must follow it, without its values.
#pragma once

#include <cstdint>
#include <vector>

namespace cvn::mp4repair::aac {

// Codewords of up to kRootBits bits are found with one lookup. A small root
// keeps the books in the processor's nearest cache: the scan reads frames
// at thousands of places, most of them not audio, whose bits fall on any
// entry, and each codeword's lookup waits for the one before it.
constexpr int kRootBits = 8;
// The longest codeword of any book (scale factors).
constexpr int kLongestCode = 19;

struct DecodeEntry {
  // Second table of a root entry whose codewords are longer than its bits.
  uint16_t sub_table = 0;
  uint8_t sub_bits = 0;
  // Codeword length; 0 in a root entry that continues in a second table.
  uint8_t length = 0;
  // The codeword and the sign bits after it (unsigned spectral books).
  uint8_t skip = 0;
  // Values of the codeword that an escape follows (spectral book 11).
  uint8_t escapes = 0;
  // Index of the codeword in its book (scale factors: the difference + 60).
  int16_t index = 0;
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
