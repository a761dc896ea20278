// Writes the seed corpus of the asset decryption fuzzer into the folder
// given: files of the enciphered layout (salt, padding count, AES-256 blocks)
// under both fuzzer keys, each behind the byte that picks its key and piece
// size, and files cut short or with a padding count past their blocks.
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "aes256_keys.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encipher(const Bytes& plain, const std::string& key, const Bytes& salt) {
  const size_t padding = (16 - plain.size() % 16) % 16;
  Bytes padded = plain;
  padded.resize(plain.size() + padding, 0);
  Bytes aesKey(key.begin(), key.end());
  aesKey.insert(aesKey.end(), salt.begin(), salt.end());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, aesKey.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Bytes blocks(padded.size() + 16);
  int n = 0;
  EVP_EncryptUpdate(ctx, blocks.data(), &n, padded.data(), static_cast<int>(padded.size()));
  EVP_CIPHER_CTX_free(ctx);
  blocks.resize(static_cast<size_t>(n));
  Bytes file = salt;
  file.push_back(static_cast<uint8_t>(padding));
  file.insert(file.end(), blocks.begin(), blocks.end());
  return file;
}

void Write(const std::filesystem::path& path, uint8_t pick, const Bytes& file) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(pick));
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  const std::string text = "%YAML:1.0\nCamera.fps: 30\nORBextractor.nFeatures: 1000\n";
  const Bytes plain(text.begin(), text.end());
  const Bytes salt(16, 0x5a);
  const Bytes whole = Encipher(plain, wek_fuzz::kWholeKey, {});
  const Bytes shortKey = Encipher(plain, wek_fuzz::kShortKey, salt);
  Write(dir / "whole", 0x0e, whole);
  Write(dir / "salted", 0x21, shortKey);
  Write(dir / "cut", 0x00, Bytes(whole.begin(), whole.begin() + 20));
  Bytes padded = whole;
  padded[0] = 15;
  Write(dir / "padding", 0x00, padded);
  Write(dir / "header-only", 0x01, Bytes(17, 0));
  return 0;
}
