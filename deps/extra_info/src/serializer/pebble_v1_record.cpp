#include "pebble_v1_record.h"

#include <cstdint>
#include <algorithm>
#include <iomanip>
#include <sstream>

namespace extra_info {
namespace pebble_v1 {

bool OffsetText(const std::string& record, std::string* text) {
  const size_t block = kLensBlockOffset;
  if (record.size() < block + 16) return false;
  const auto valueA = At<uint16_t>(record, block);
  const auto valueB = At<uint16_t>(record, block + 2);
  const auto lensType = At<uint32_t>(record, block + 4);
  const auto count = static_cast<uint8_t>(record[block + 8]);
  // Entry i holds six numbers in thousandths at block + 16 + 32 i.
  if (count > 0 && block + 16 + 32 * (count - 1) + 24 > record.size()) return false;
  std::ostringstream out;
  out << static_cast<unsigned>(count) << std::fixed << std::setprecision(3);
  for (size_t lens = 0; lens < count; ++lens) {
    for (size_t i = 0; i < 6; ++i) {
      out << "_" << At<int32_t>(record, block + 16 + 32 * lens + 4 * i) / 1000.0;
    }
  }
  out << "_" << valueA << "_" << valueB << "_" << lensType;
  *text = out.str();
  return true;
}

std::string TextAt(const std::string& record, size_t offset, size_t limit) {
  if (offset >= record.size()) return std::string();
  const size_t available = std::min(limit, record.size() - offset);
  const char* start = record.data() + offset;
  const void* zero = std::memchr(start, 0, available);
  return std::string(start, zero ? static_cast<const char*>(zero) - start : available);
}

}  // namespace pebble_v1
}  // namespace extra_info
