#include "util/file_loader.h"

namespace ezo {

namespace {

constexpr int64_t kWidePathUnits = 1024;

}  // namespace

int64_t FileLoader::Utf16Length(const std::string& utf8) {
  int64_t units = 0;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return -1;
    }
    if (i + length > utf8.size()) return -1;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return -1;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
    units += code >= 0x10000 ? 2 : 1;
    i += length;
  }
  return units;
}

FileLoader::FileLoader(const std::string& path) {
  const int64_t units = Utf16Length(path);
  if (units < 0 || units + 1 > kWidePathUnits) return;
  stream_ = std::fopen(path.c_str(), "rb");
}

FileLoader::~FileLoader() {
  if (stream_ != nullptr) std::fclose(stream_);
}

}  // namespace ezo
