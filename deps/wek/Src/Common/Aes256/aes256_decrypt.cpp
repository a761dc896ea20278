#include "Common/Aes256/aes256_decrypt.h"

#include <fcntl.h>
#include <unistd.h>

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

}  // namespace

int32_t Decrypt(const char* key, const char* inputPath, const char* outputPath, const char* acceptedKey) {
  if (key == nullptr || acceptedKey == nullptr || std::strcmp(key, acceptedKey) != 0) {
    LLOG(ERROR) << "The input key is incorrect";
    return 1;
  }
  const std::vector<uint8_t> keyBytes(key, key + std::strlen(key));
  File in(std::fopen(inputPath, "rb"));
  if (in == nullptr) {
    LLOG(ERROR) << "Cannot read file";
    return 1;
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
  if (::fseeko(in.get(), 0, SEEK_END) != 0) return fail("Cannot read file");
  const off_t length = ::ftello(in.get());
  if (length < 0 || ::fseeko(in.get(), 0, SEEK_SET) != 0) return fail("Cannot read file");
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
