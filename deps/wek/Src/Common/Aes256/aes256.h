// The AES-256 cipher object of the asset decryption: a stream of one
// enciphered file (an optional salt that completes the key to 32 bytes, one
// byte of padding count, then 16-byte blocks each deciphered on its own) in,
// its plaintext out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wek::aes256 {

class Aes256 {
 public:
  // The first 32 key bytes lead the AES key; the file's salt completes a shorter key.
  explicit Aes256(const std::vector<uint8_t>& key);
  // Key material is wiped.
  ~Aes256();
  Aes256(const Aes256&) = delete;
  Aes256& operator=(const Aes256&) = delete;

  // A stream of that many enciphered bytes, header included.
  void DecryptStart(uint64_t encipheredLength);
  // Appends the plaintext the bytes complete; the vector's new size.
  size_t DecryptContinue(const uint8_t* data, size_t count, std::vector<uint8_t>& plain);
  // Emits nothing: a trailing partial block is dropped. The vector's size.
  size_t DecryptEnd(std::vector<uint8_t>& plain);

  // Whether the stream held its header and a padding count its bytes can
  // carry. Bytes after the last whole block are ignored: the plaintext is
  // what the whole blocks yield, at most the length the header leaves.
  bool Complete() const { return decryptInitialized_ && !malformed_; }

  // Whether the key deciphers the file's last whole block into plaintext
  // that ends in the zero filler its header counts: the file's own key
  // check, on one block (every block is deciphered on its own). `salt` holds
  // the file's 32 - key bytes of salt. Sets the salt; a stream starts afresh
  // with DecryptStart.
  bool FillerIsZero(const uint8_t* salt, const uint8_t* lastBlock, uint8_t filler);

 private:
  void DecryptBlock(uint8_t* block);

  std::vector<uint8_t> key_;
  std::vector<uint8_t> salt_;
  std::array<uint8_t, 32> roundKey_{};  // working key of the schedule, derived anew for every block
  std::array<uint8_t, 48> buffer_{};
  uint8_t bufferPos_ = 0;
  uint64_t remainingLength_ = 0;
  bool decryptInitialized_ = false;
  bool malformed_ = false;  // the header promised more plaintext than the file holds bytes
};

}  // namespace wek::aes256
