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

}  // namespace

Aes256::Aes256(const std::vector<uint8_t>& key)
    : key_(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(key.size(), 32))),
      salt_(32 - key_.size(), 0) {}

Aes256::~Aes256() {
  std::fill(key_.begin(), key_.end(), 0);
  std::fill(salt_.begin(), salt_.end(), 0);
  roundKey_.fill(0);
  schedule_.fill(0);
  buffer_.fill(0);
}

void Aes256::DecryptStart(uint64_t encipheredLength) {
  remainingLength_ = encipheredLength >= salt_.size() ? encipheredLength - salt_.size() : 0;
  malformed_ = encipheredLength < salt_.size();
  std::fill(salt_.begin(), salt_.end(), 0);
  bufferPos_ = 0;
  decryptInitialized_ = false;
  scheduled_ = false;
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

// The standard's key expansion for a 256-bit key: 60 words, 15 round keys.
void Aes256::ExpandKey() {
  std::copy(key_.begin(), key_.end(), roundKey_.begin());
  std::copy(salt_.begin(), salt_.end(), roundKey_.begin() + static_cast<std::ptrdiff_t>(key_.size()));
  std::copy(roundKey_.begin(), roundKey_.end(), schedule_.begin());
  const std::array<uint8_t, 256>& sbox = Tables().sbox;
  uint8_t rcon = 1;
  for (int word = 8; word < 4 * (kRounds + 1); ++word) {
    uint8_t t[4];
    std::copy_n(&schedule_[4 * (word - 1)], 4, t);
    if (word % 8 == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(sbox[t[1]] ^ rcon);
      t[1] = sbox[t[2]];
      t[2] = sbox[t[3]];
      t[3] = sbox[first];
      rcon = Times2(rcon);
    } else if (word % 8 == 4) {
      for (uint8_t& b : t) b = sbox[b];
    }
    for (int b = 0; b < 4; ++b) schedule_[4 * word + b] = schedule_[4 * (word - 8) + b] ^ t[b];
  }
  scheduled_ = true;
}

void Aes256::DecryptBlock(uint8_t* block) {
  if (!scheduled_) ExpandKey();
  AddRoundKey(block, &schedule_[16 * kRounds]);
  for (int round = kRounds - 1; round >= 1; --round) {
    InvShiftRows(block);
    InvSubBytes(block);
    AddRoundKey(block, &schedule_[16 * round]);
    InvMixColumns(block);
  }
  InvShiftRows(block);
  InvSubBytes(block);
  AddRoundKey(block, &schedule_[0]);
}

}  // namespace wek::aes256
