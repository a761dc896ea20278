#include "Common/Aes256/aes256_decrypt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Common/Aes256/aes256.h"
#include "llog/llog.h"

namespace wek::aes256 {

namespace {

constexpr size_t kReadChunk = 1 << 20;

struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

// Created or truncated, for the owner alone, never through a link.
File OpenOutput(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return File(file);
}

// The whole buffer, also past its size.
void Wipe(std::vector<uint8_t>& bytes) {
  bytes.assign(bytes.capacity(), 0);
  bytes.clear();
}

// What the file itself says of a key before anything is written: its
// header must read as this key's layout (the salt that completes the key,
// then a filler count of 0 to 15), and the last whole block must decipher
// into plaintext that ends in that many zero bytes of filler. A plaintext of
// whole blocks carries no filler: nothing in it tells a wrong key. A file
// whose end is cut lost the block that holds the filler.
enum class KeyCheck { kFits, kWrongKey, kUnreadable };

KeyCheck CheckKeyAgainstFile(FILE* in, off_t length, const std::vector<uint8_t>& keyBytes) {
  constexpr size_t kBlock = 16;
  const size_t saltSize = 32 - std::min<size_t>(keyBytes.size(), 32);
  if (length < static_cast<off_t>(saltSize + 1)) return KeyCheck::kUnreadable;
  std::vector<uint8_t> header(saltSize + 1);
  if (::fseeko(in, 0, SEEK_SET) != 0 || std::fread(header.data(), 1, header.size(), in) != header.size()) {
    return KeyCheck::kUnreadable;
  }
  const uint8_t filler = header.back();
  const uint64_t blocks = (static_cast<uint64_t>(length) - header.size()) / kBlock;
  const uint64_t tail = (static_cast<uint64_t>(length) - header.size()) % kBlock;
  if (filler >= kBlock) return KeyCheck::kWrongKey;
  if (filler > blocks * kBlock) return KeyCheck::kUnreadable;
  if (filler == 0) return KeyCheck::kFits;
  uint8_t last[kBlock] = {};
  const off_t at = static_cast<off_t>(header.size() + (blocks - 1) * kBlock);
  if (::fseeko(in, at, SEEK_SET) != 0 || std::fread(last, 1, kBlock, in) != kBlock) return KeyCheck::kUnreadable;
  Aes256 cipher(keyBytes);
  if (cipher.FillerIsZero(header.data(), last, filler)) return KeyCheck::kFits;
  return tail == 0 ? KeyCheck::kWrongKey : KeyCheck::kUnreadable;
}

}  // namespace

int32_t Decrypt(const char* key, const char* inputPath, const char* outputPath) {
  if (key == nullptr) {
    LLOG(ERROR) << "The input key is incorrect";
    return 1;
  }
  const std::vector<uint8_t> keyBytes(key, key + std::strlen(key));
  File in(std::fopen(inputPath, "rb"));
  if (in == nullptr) {
    LLOG(ERROR) << "Cannot read file";
    return 1;
  }
  if (::fseeko(in.get(), 0, SEEK_END) != 0) {
    LLOG(ERROR) << "Cannot read file";
    return 1;
  }
  const off_t length = ::ftello(in.get());
  switch (length < 0 ? KeyCheck::kUnreadable : CheckKeyAgainstFile(in.get(), length, keyBytes)) {
    case KeyCheck::kWrongKey:
      LLOG(ERROR) << "The input key is incorrect";
      return 1;
    case KeyCheck::kUnreadable:
      LLOG(ERROR) << "Cannot read file";
      return 1;
    case KeyCheck::kFits:
      break;
  }
  File out = OpenOutput(outputPath);
  if (out == nullptr) {
    LLOG(ERROR) << "Cannot write file";
    return 1;
  }
  const auto fail = [&](const char* message) {
    LLOG(ERROR) << message;
    out.reset();
    std::remove(outputPath);
    return 1;
  };

  Aes256 cipher(keyBytes);
  if (::fseeko(in.get(), 0, SEEK_SET) != 0) return fail("Cannot read file");
  LLOG(INFO) << "File bytes is: " << static_cast<int64_t>(length);
  cipher.DecryptStart(static_cast<uint64_t>(length));

  std::vector<uint8_t> chunk(kReadChunk);
  std::vector<uint8_t> plain;
  plain.reserve(kReadChunk);
  bool written = true;
  while (!std::feof(in.get())) {
    const size_t count = std::fread(chunk.data(), 1, chunk.size(), in.get());
    LLOG(INFO) << "Read bytes: " << count;
    if (count == 0 && std::ferror(in.get())) break;
    if (count == 0) continue;
    plain.clear();
    cipher.DecryptContinue(chunk.data(), count, plain);
    written = written && std::fwrite(plain.data(), 1, plain.size(), out.get()) == plain.size();
  }
  plain.clear();
  cipher.DecryptEnd(plain);
  Wipe(chunk);
  Wipe(plain);
  if (std::ferror(in.get()) || !cipher.Complete()) return fail("Cannot read file");
  if (!written || std::fflush(out.get()) != 0) return fail("Cannot write file");
  if (std::fclose(out.release()) != 0) {
    LLOG(ERROR) << "Cannot write file";
    std::remove(outputPath);
    return 1;
  }
  LLOG(INFO) << "Finish decrypt!";
  return 0;
}

}  // namespace wek::aes256
