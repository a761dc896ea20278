#include "util/aes_stream_cipher.h"

#include <cstdlib>
#include <cstring>

namespace ezo {

namespace {

constexpr size_t kKeyBytes = 32;
constexpr int kRounds = 14;

const uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

struct InverseSbox {
  uint8_t table[256];
  InverseSbox() {
    for (int i = 0; i < 256; ++i) table[kSbox[i]] = static_cast<uint8_t>(i);
  }
};

const InverseSbox& Inverse() {
  static const InverseSbox inverse;
  return inverse;
}

uint8_t Times2(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00)); }

uint8_t Multiply(uint8_t x, uint8_t y) {
  uint8_t product = 0;
  while (y != 0) {
    if (y & 1) product ^= x;
    x = Times2(x);
    y >>= 1;
  }
  return product;
}

void AddRoundKey(uint8_t* state, const uint8_t* key) {
  for (int i = 0; i < 16; ++i) state[i] ^= key[i];
}

// The state is column-major: byte r + 4c is row r of column c.
void ShiftRows(uint8_t* s, bool inverse) {
  uint8_t t[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[r + 4 * c] = s[r + 4 * from];
    }
  std::memcpy(s, t, 16);
}

void MixColumns(uint8_t* s, bool inverse) {
  const uint8_t m[4] = {static_cast<uint8_t>(inverse ? 14 : 2), static_cast<uint8_t>(inverse ? 11 : 3),
                        static_cast<uint8_t>(inverse ? 13 : 1), static_cast<uint8_t>(inverse ? 9 : 1)};
  for (int c = 0; c < 4; ++c) {
    uint8_t* col = s + 4 * c;
    const uint8_t a[4] = {col[0], col[1], col[2], col[3]};
    for (int r = 0; r < 4; ++r)
      col[r] = Multiply(a[r], m[0]) ^ Multiply(a[(r + 1) % 4], m[1]) ^ Multiply(a[(r + 2) % 4], m[2]) ^
               Multiply(a[(r + 3) % 4], m[3]);
  }
}

}  // namespace

AesStreamCipher::AesStreamCipher(const Bytes& key)
    : key_(key.begin(), key.begin() + static_cast<long>(std::min(key.size(), kKeyBytes))),
      salt_(kKeyBytes - key_.size(), 0) {}

void AesStreamCipher::ExpandKey() {
  std::memcpy(round_keys_.data(), key_.data(), key_.size());
  std::memcpy(round_keys_.data() + key_.size(), salt_.data(), salt_.size());
  uint8_t rcon = 1;
  for (int i = 8; i < 4 * (kRounds + 1); ++i) {
    uint8_t t[4];
    std::memcpy(t, &round_keys_[static_cast<size_t>(i - 1) * 4], 4);
    if (i % 8 == 0) {
      const uint8_t first = t[0];
      t[0] = static_cast<uint8_t>(kSbox[t[1]] ^ rcon);
      t[1] = kSbox[t[2]];
      t[2] = kSbox[t[3]];
      t[3] = kSbox[first];
      rcon = Times2(rcon);
    } else if (i % 8 == 4) {
      for (uint8_t& b : t) b = kSbox[b];
    }
    for (int k = 0; k < 4; ++k)
      round_keys_[static_cast<size_t>(i) * 4 + k] = round_keys_[static_cast<size_t>(i - 8) * 4 + k] ^ t[k];
  }
  expanded_ = true;
}

void AesStreamCipher::EncryptBlock(uint8_t block[16]) {
  if (!expanded_) ExpandKey();
  AddRoundKey(block, round_keys_.data());
  for (int round = 1; round <= kRounds; ++round) {
    for (int i = 0; i < 16; ++i) block[i] = kSbox[block[i]];
    ShiftRows(block, false);
    if (round != kRounds) MixColumns(block, false);
    AddRoundKey(block, round_keys_.data() + 16 * round);
  }
}

void AesStreamCipher::DecryptBlock(uint8_t block[16]) {
  if (!expanded_) ExpandKey();
  const uint8_t* inverse = Inverse().table;
  AddRoundKey(block, round_keys_.data() + 16 * kRounds);
  for (int round = kRounds - 1; round >= 0; --round) {
    ShiftRows(block, true);
    for (int i = 0; i < 16; ++i) block[i] = inverse[block[i]];
    AddRoundKey(block, round_keys_.data() + 16 * round);
    if (round != 0) MixColumns(block, true);
  }
}

size_t AesStreamCipher::BeginEncrypt(uint64_t plain_length, Bytes& out) {
  remaining_ = plain_length;
  for (uint8_t& b : salt_) b = static_cast<uint8_t>(std::rand() & 0xFF);
  expanded_ = false;
  const auto padding = static_cast<uint8_t>((16 - plain_length % 16) % 16);
  remaining_ += padding;
  out.insert(out.end(), salt_.begin(), salt_.end());
  remaining_ += salt_.size();
  out.push_back(padding);
  remaining_ += 1;
  position_ = 0;
  return out.size();
}

size_t AesStreamCipher::EncryptUpdate(const uint8_t* in, size_t length, Bytes& out) {
  for (size_t i = 0; i < length; ++i) {
    buffer_[position_++] = in[i];
    if (position_ == 16) {
      EncryptBlock(buffer_.data());
      out.insert(out.end(), buffer_.begin(), buffer_.end());
      remaining_ = remaining_ >= 16 ? remaining_ - 16 : 0;
      position_ = 0;
    }
  }
  return out.size();
}

size_t AesStreamCipher::FinishEncrypt(Bytes& out) {
  if (position_ > 0) {
    std::fill(buffer_.begin() + position_, buffer_.end(), 0);
    EncryptBlock(buffer_.data());
    out.insert(out.end(), buffer_.begin(), buffer_.end());
    position_ = 0;
  }
  return out.size();
}

void AesStreamCipher::BeginDecrypt(uint64_t enciphered_length) {
  remaining_ = enciphered_length;
  std::fill(salt_.begin(), salt_.end(), 0);
  expanded_ = false;
  position_ = 0;
  decrypt_started_ = false;
  remaining_ = remaining_ >= salt_.size() ? remaining_ - salt_.size() : 0;
}

size_t AesStreamCipher::DecryptUpdate(const uint8_t* in, size_t length, Bytes& out) {
  for (size_t i = 0; i < length; ++i) {
    if (!decrypt_started_) {
      // The salt goes straight into place: a key shorter than 16 bytes has
      // more salt than the block buffer holds.
      if (position_ < salt_.size()) {
        salt_[position_++] = in[i];
        continue;
      }
      const uint8_t padding = in[i];
      remaining_ = remaining_ >= padding + 1u ? remaining_ - padding - 1 : 0;
      expanded_ = false;
      decrypt_started_ = true;
      position_ = 0;
      continue;
    }
    buffer_[position_++] = in[i];
    if (position_ == 16) {
      DecryptBlock(buffer_.data());
      for (int k = 0; k < 16 && remaining_ > 0; ++k, --remaining_) out.push_back(buffer_[k]);
      position_ = 0;
    }
  }
  return out.size();
}

size_t AesStreamCipher::EncryptAll(const Bytes& key, const Bytes& plain, Bytes& out) {
  AesStreamCipher cipher(key);
  cipher.BeginEncrypt(plain.size(), out);
  cipher.EncryptUpdate(plain, out);
  return cipher.FinishEncrypt(out);
}

size_t AesStreamCipher::DecryptAll(const Bytes& key, const Bytes& enciphered, Bytes& out) {
  AesStreamCipher cipher(key);
  cipher.BeginDecrypt(enciphered.size());
  return cipher.DecryptUpdate(enciphered, out);
}

}  // namespace ezo
