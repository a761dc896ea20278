#include "awl/uuid.h"

#include <cstdio>

#include "llog/llog.h"
#include "posix_system/random.h"

namespace awl {

bool RandBytes(void* output, size_t len) {
  CHECK_NE(output, nullptr);
  if (len == 0) return true;
  return posix::FillRandom(output, len);
}

uint64_t RandUint64() {
  uint64_t value = 0;
  bool success = RandBytes(&value, sizeof(value));
  CHECK(success) << "RandBytes failed";
  return value;
}

std::string GenerateUuid() {
  uint64_t hi = RandUint64();
  uint64_t lo = RandUint64();
  hi = (hi & ~uint64_t{0xF000}) | uint64_t{0x4000};
  lo = (lo & ~(uint64_t{3} << 62)) | (uint64_t{1} << 63);
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return text;
}

bool IsUuid(const std::string& text, bool lowerOnly) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
      continue;
    }
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (!lowerOnly && c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

bool IsLowerUuid(const std::string& text) { return IsUuid(text, true); }

}  // namespace awl
