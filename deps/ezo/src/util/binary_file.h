// Raw arrays of 4-byte values in files (the machine's byte order, nothing
// else). 0 on success; 52 when the file cannot be opened or fewer than
// `count` values could be read or written.
#pragma once

#include <cstdint>
#include <string>

namespace ezo {
namespace util {

int ReadBinaryFile(const std::string& path, float* destination, int32_t count);
int WriteBinaryFile(const std::string& path, const float* source, int32_t count);

}  // namespace util
}  // namespace ezo
