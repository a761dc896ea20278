// Enciphered asset files as the decryptor reads them: the first byte picks
// the key (a whole one, or one the file's salt completes) and the size of
// the pieces the stream is fed in; the rest is the file. No crash; the
// plaintext is never longer than the file; the file decryption answers 0 or
// 1, leaves no output on 1, and writes the stream's plaintext on 0.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Common/Aes256/aes256.h"
#include "Common/Aes256/aes256_decrypt.h"
#include "aes256_keys.h"

namespace {

// The folder of this process's files, removed at exit.
const std::filesystem::path& Folder() {
  static const struct Dir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("wek-aes256-fuzz-" + std::to_string(::getpid()));
    Dir() { std::filesystem::create_directories(path); }
    ~Dir() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } dir;
  return dir.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string key = (data[0] & 1) ? wek_fuzz::kShortKey : wek_fuzz::kWholeKey;
  const size_t piece = 1 + (data[0] >> 1);
  const uint8_t* file = data + 1;
  const size_t length = size - 1;

  wek::aes256::Aes256 cipher(std::vector<uint8_t>(key.begin(), key.end()));
  cipher.DecryptStart(length);
  std::vector<uint8_t> plain;
  for (size_t at = 0; at < length; at += piece) {
    const size_t now = std::min(piece, length - at);
    if (cipher.DecryptContinue(file + at, now, plain) != plain.size()) std::abort();
  }
  if (cipher.DecryptEnd(plain) != plain.size() || plain.size() > length) std::abort();

  const std::string in = (Folder() / "in").string();
  const std::string out = (Folder() / "out").string();
  std::filesystem::remove(out);
  std::ofstream(in, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(file),
                                                              static_cast<std::streamsize>(length));
  const int32_t code = wek::aes256::Decrypt(key.c_str(), in.c_str(), out.c_str());
  const bool written = std::filesystem::exists(out);
  if (code == 1) {
    if (written) std::abort();
  } else if (code == 0) {
    std::ifstream read(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(read)), std::istreambuf_iterator<char>());
    if (!written || !cipher.Complete() || bytes != plain) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
