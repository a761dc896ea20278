#include "util/binary_file.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

namespace ezo {
namespace util {

namespace {

constexpr int kFileError = 52;
// Values reserved up front at most; a folder may claim any size.
constexpr int64_t kReserveLimit = int64_t{1} << 20;

// The bytes from the current position to the end, 0 when unknown.
int64_t FileBytes(FILE* file) {
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  std::fseek(file, start, SEEK_SET);
  return end > start ? end - start : 0;
}

}  // namespace

int ReadBinaryFile(const std::string& path, float* destination, int32_t count) {
  if (count < 0 || (count > 0 && destination == nullptr)) {
    std::cout << "Read binary data " << path << " failed! " << count << " values asked for" << std::endl;
    return kFileError;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    std::cout << "Read binary data " << path << " failed!" << std::endl;
    return kFileError;
  }
  // The values are read aside, at most as many as the file holds, and reach
  // the caller's buffer only when all of them are there: a short file leaves
  // it as it was.
  std::vector<float> values;
  values.reserve(static_cast<size_t>(std::min<int64_t>({count, FileBytes(file.get()) / 4, kReserveLimit})));
  float value = 0.0f;
  while (static_cast<int32_t>(values.size()) < count && std::fread(&value, 4, 1, file.get()) == 1) {
    values.push_back(value);
  }
  if (static_cast<int32_t>(values.size()) < count) {
    std::cout << "Read binary data " << path << " failed! " << values.size() << " of " << count << " values"
              << std::endl;
    return kFileError;
  }
  std::copy(values.begin(), values.end(), destination);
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
