#include "util/binary_file.h"

#include <cstdio>
#include <iostream>

namespace ezo {
namespace util {

namespace {

constexpr int kFileError = 52;

}  // namespace

int ReadBinaryFile(const std::string& path, float* destination, int32_t count) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::cout << "Read binary data " << path << " failed!" << std::endl;
    return kFileError;
  }
  int32_t read = 0;
  while (read < count && std::fread(destination + read, 4, 1, file) == 1) ++read;
  std::fclose(file);
  // A short file would leave values unset: the caller gets no table.
  if (read < count) {
    std::cout << "Read binary data " << path << " failed! " << read << " of " << count << " values" << std::endl;
    return kFileError;
  }
  return 0;
}

int WriteBinaryFile(const std::string& path, const float* source, int32_t count) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::cout << "Write binary data " << path << " falied!" << std::endl;
    return kFileError;
  }
  int32_t written = 0;
  while (written < count && std::fwrite(source + written, 4, 1, file) == 1) ++written;
  const bool closed = std::fclose(file) == 0;
  if (written < count || !closed) {
    std::cout << "Write binary data " << path << " falied! " << written << " of " << count << " values"
              << std::endl;
    return kFileError;
  }
  return 0;
}

}  // namespace util
}  // namespace ezo
