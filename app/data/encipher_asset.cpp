// Enciphers a data file the way the program's asset decryption reads it:
// the key's 32 bytes (or its first bytes and a salt that completes them) as
// an AES-256 key, one byte of padding count, then the plaintext padded with
// zero bytes to whole blocks, every block enciphered on its own.
//   encipher_asset <key> <plain file> <enciphered file>
#include <openssl/evp.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kKeySize = 32;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <key> <plain file> <enciphered file>\n", argv[0]);
    return 2;
  }
  const std::string key(argv[1]);
  if (key.empty()) {
    std::fprintf(stderr, "no key\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<unsigned char> plain((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t padding = (kBlock - plain.size() % kBlock) % kBlock;
  plain.resize(plain.size() + padding, 0);

  // A key shorter than 32 bytes is completed by a salt stored ahead of the padding count; a
  // fixed salt keeps the output the same from build to build.
  const std::size_t key_part = std::min(key.size(), kKeySize);
  const std::string salt(kKeySize - key_part, 's');
  std::string aes_key = key.substr(0, key_part) + salt;

  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
  std::vector<unsigned char> cipher(plain.size() + kBlock);
  int produced = 0;
  const bool ok = ctx &&
                  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr,
                                     reinterpret_cast<const unsigned char*>(aes_key.data()), nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), cipher.data(), &produced, plain.data(),
                                    static_cast<int>(plain.size())) == 1 &&
                  static_cast<std::size_t>(produced) == plain.size();
  std::fill(aes_key.begin(), aes_key.end(), '\0');
  if (!ok) {
    std::fprintf(stderr, "cannot encipher %s\n", argv[2]);
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(salt.data(), static_cast<std::streamsize>(salt.size()));
  out.put(static_cast<char>(padding));
  out.write(reinterpret_cast<const char*>(cipher.data()), produced);
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[3]);
    std::remove(argv[3]);
    return 1;
  }
  return 0;
}
