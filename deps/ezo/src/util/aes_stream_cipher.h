// AES-256 (FIPS-197) on each 16-byte block on its own (no chaining), framed
// as a stream: [salt: 32 - key length bytes] [padding count p: 1 byte]
// [the plain bytes in blocks, the last one filled with zero bytes], where
// p = (16 - n mod 16) mod 16 for the plain length n given at the start. The
// round key is the key followed by the salt. Outputs are byte lists the
// calls append to; each call answers the list's size after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ezo {

class AesStreamCipher {
 public:
  using Bytes = std::vector<uint8_t>;

  // The first 32 bytes of the key; a shorter key is completed by the salt.
  explicit AesStreamCipher(const Bytes& key);

  size_t BeginEncrypt(uint64_t plain_length, Bytes& out);
  size_t EncryptUpdate(const Bytes& in, Bytes& out) { return EncryptUpdate(in.data(), in.size(), out); }
  size_t EncryptUpdate(const uint8_t* in, size_t length, Bytes& out);
  size_t FinishEncrypt(Bytes& out);

  void BeginDecrypt(uint64_t enciphered_length);
  size_t DecryptUpdate(const Bytes& in, Bytes& out) { return DecryptUpdate(in.data(), in.size(), out); }
  size_t DecryptUpdate(const uint8_t* in, size_t length, Bytes& out);
  // Bytes still buffered are dropped.
  size_t FinishDecrypt(Bytes& out) const { return out.size(); }

  static size_t EncryptAll(const Bytes& key, const Bytes& plain, Bytes& out);
  static size_t DecryptAll(const Bytes& key, const Bytes& enciphered, Bytes& out);

  void EncryptBlock(uint8_t block[16]);
  void DecryptBlock(uint8_t block[16]);

 private:
  // The 15 round keys from the key and the salt.
  void ExpandKey();

  Bytes key_;
  Bytes salt_;
  std::array<uint8_t, 240> round_keys_{};
  bool expanded_ = false;
  std::array<uint8_t, 16> buffer_{};
  uint8_t position_ = 0;
  uint64_t remaining_ = 0;
  bool decrypt_started_ = false;
};

}  // namespace ezo
