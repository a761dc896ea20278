#include "Common/Aes256/aes256.h"

#include <algorithm>

namespace wek::aes256 {

namespace {

constexpr int kRounds = 14;

uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }

uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b != 0; b >>= 1, a = Times2(a))
    if (b & 1) product ^= a;
  return product;
}

uint8_t RotateLeft(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

// The S-box and its inverse (the multiplicative inverse in GF(2^8) under the
// affine map of the standard), and the products the inverse column mix takes.
struct Boxes {
  std::array<uint8_t, 256> sbox{}, inverse{};
  std::array<uint8_t, 256> times9{}, times11{}, times13{}, times14{};
  Boxes() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      for (int y = 1; y < 256 && x != 0; ++y)
        if (Multiply(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) {
          inv = static_cast<uint8_t>(y);
          break;
        }
      const uint8_t s = inv ^ RotateLeft(inv, 1) ^ RotateLeft(inv, 2) ^ RotateLeft(inv, 3) ^ RotateLeft(inv, 4) ^ 0x63;
      sbox[x] = s;
      inverse[s] = static_cast<uint8_t>(x);
      const uint8_t v = static_cast<uint8_t>(x);
      times9[x] = Multiply(v, 9);
      times11[x] = Multiply(v, 11);
      times13[x] = Multiply(v, 13);
      times14[x] = Multiply(v, 14);
    }
  }
};

const Boxes& Tables() {
  static const Boxes boxes;
  return boxes;
}

void AddRoundKey(uint8_t* state, const uint8_t* key) {
  for (int i = 0; i < 16; ++i) state[i] ^= key[i];
}

// State bytes are column after column: byte 4c + r is row r of column c.
void InvShiftRows(uint8_t* s) {
  uint8_t t = s[13];
  s[13] = s[9], s[9] = s[5], s[5] = s[1], s[1] = t;
  std::swap(s[2], s[10]);
  std::swap(s[6], s[14]);
  t = s[3];
  s[3] = s[7], s[7] = s[11], s[11] = s[15], s[15] = t;
}

void InvSubBytes(uint8_t* s) {
  const std::array<uint8_t, 256>& inverse = Tables().inverse;
  for (int i = 0; i < 16; ++i) s[i] = inverse[s[i]];
}

void InvMixColumns(uint8_t* s) {
  const Boxes& t = Tables();
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    const uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
    col[0] = t.times14[a0] ^ t.times11[a1] ^ t.times13[a2] ^ t.times9[a3];
    col[1] = t.times9[a0] ^ t.times14[a1] ^ t.times11[a2] ^ t.times13[a3];
    col[2] = t.times13[a0] ^ t.times9[a1] ^ t.times14[a2] ^ t.times11[a3];
    col[3] = t.times11[a0] ^ t.times13[a1] ^ t.times9[a2] ^ t.times14[a3];
  }
}

// The 32-byte working key is a window of eight words of the standard's key
// expansion, two round keys: step k of the expansion moves it from words
// 8(k-1)..8k-1 to 8k..8k+7, and its undo moves it back.
void SubWord(uint8_t* word) {
  const std::array<uint8_t, 256>& sbox = Tables().sbox;
  for (int b = 0; b < 4; ++b) word[b] = sbox[word[b]];
}

// The first word of a step: the last word of the window turned, substituted
// and given the step's round constant.
void XorFirstWordTerm(uint8_t* first, const uint8_t* last, uint8_t rcon) {
  const std::array<uint8_t, 256>& sbox = Tables().sbox;
  first[0] ^= static_cast<uint8_t>(sbox[last[1]] ^ rcon);
  first[1] ^= sbox[last[2]];
  first[2] ^= sbox[last[3]];
  first[3] ^= sbox[last[0]];
}

void XorWord(uint8_t* to, const uint8_t* from) {
  for (int b = 0; b < 4; ++b) to[b] ^= from[b];
}

void XorSubWord(uint8_t* to, const uint8_t* from) {
  uint8_t t[4] = {from[0], from[1], from[2], from[3]};
  SubWord(t);
  XorWord(to, t);
}

uint8_t StepConstant(int step) { return static_cast<uint8_t>(1u << (step - 1)); }

// Word w (1 to 7) of a step: the word before it, substituted for word 4.
void XorWordTerm(uint8_t* window, int w) {
  if (w == 4) {
    XorSubWord(window + 16, window + 12);
  } else {
    XorWord(window + 4 * w, window + 4 * (w - 1));
  }
}

void ExpandStep(uint8_t* window, int step) {
  XorFirstWordTerm(window, window + 28, StepConstant(step));
  for (int w = 1; w < 8; ++w) XorWordTerm(window, w);
}

// Each word is restored from the later ones, the last first.
void UndoStep(uint8_t* window, int step) {
  for (int w = 7; w >= 1; --w) XorWordTerm(window, w);
  XorFirstWordTerm(window, window + 28, StepConstant(step));
}

}  // namespace

Aes256::Aes256(const std::vector<uint8_t>& key)
    : key_(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(key.size(), 32))),
      salt_(32 - key_.size(), 0) {}

Aes256::~Aes256() {
  std::fill(key_.begin(), key_.end(), 0);
  std::fill(salt_.begin(), salt_.end(), 0);
  roundKey_.fill(0);
  buffer_.fill(0);
}

void Aes256::DecryptStart(uint64_t encipheredLength) {
  remainingLength_ = encipheredLength >= salt_.size() ? encipheredLength - salt_.size() : 0;
  malformed_ = encipheredLength < salt_.size();
  std::fill(salt_.begin(), salt_.end(), 0);
  bufferPos_ = 0;
  decryptInitialized_ = false;
}

size_t Aes256::DecryptContinue(const uint8_t* data, size_t count, std::vector<uint8_t>& plain) {
  for (size_t i = 0; i < count; ++i) {
    buffer_[bufferPos_++] = data[i];
    if (!decryptInitialized_) {
      if (bufferPos_ != salt_.size() + 1) continue;
      std::copy(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(salt_.size()), salt_.begin());
      const uint64_t header = static_cast<uint64_t>(buffer_[salt_.size()]) + 1;
      malformed_ = malformed_ || remainingLength_ < header;
      remainingLength_ = remainingLength_ >= header ? remainingLength_ - header : 0;
      decryptInitialized_ = true;
      bufferPos_ = 0;
    } else if (bufferPos_ == 16) {
      DecryptBlock(buffer_.data());
      for (int b = 0; b < 16 && remainingLength_ > 0; ++b, --remainingLength_) plain.push_back(buffer_[b]);
      bufferPos_ = 0;
    }
  }
  return plain.size();
}

size_t Aes256::DecryptEnd(std::vector<uint8_t>& plain) { return plain.size(); }

bool Aes256::FillerIsZero(const uint8_t* salt, const uint8_t* lastBlock, uint8_t filler) {
  std::copy(salt, salt + salt_.size(), salt_.begin());
  std::array<uint8_t, 16> block{};
  std::copy(lastBlock, lastBlock + 16, block.begin());
  DecryptBlock(block.data());
  const bool zero = std::all_of(block.end() - std::min<int>(filler, 16), block.end(), [](uint8_t b) { return b == 0; });
  block.fill(0);
  return zero;
}

// The key schedule is derived anew for every block: the 32-byte key is
// expanded forwards to the last round key, and the earlier round keys are
// derived backwards from it as the inverse rounds proceed.
void Aes256::DecryptBlock(uint8_t* block) {
  std::copy(key_.begin(), key_.end(), roundKey_.begin());
  std::copy(salt_.begin(), salt_.end(), roundKey_.begin() + static_cast<std::ptrdiff_t>(key_.size()));
  constexpr int kSteps = (kRounds + 1) / 2;  // the window then opens with round key 14
  for (int step = 1; step <= kSteps; ++step) ExpandStep(roundKey_.data(), step);
  int window = kSteps;  // the window holds round keys 2 window and 2 window + 1
  AddRoundKey(block, roundKey_.data());
  for (int round = kRounds - 1; round >= 0; --round) {
    while (window > round / 2) UndoStep(roundKey_.data(), window--);
    InvShiftRows(block);
    InvSubBytes(block);
    AddRoundKey(block, roundKey_.data() + 16 * (round % 2));
    if (round > 0) InvMixColumns(block);
  }
}

}  // namespace wek::aes256
