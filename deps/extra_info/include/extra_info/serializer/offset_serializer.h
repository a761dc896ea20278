// The lens offset text: the lens count, six numbers per lens, two whole numbers and an
// optional lens type, joined by underscores.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace extra_info {

struct OffsetData {
  std::vector<std::array<float, 6>> lenses;
  uint32_t valueA = 0;
  uint32_t valueB = 0;
  int32_t lensType = 0;  // kept as it was when the text carries none
};

class OffsetSerializer {
 public:
  // On failure the data may hold what was read so far.
  static bool Parse(const std::string& text, OffsetData* data);
  static bool ParseBase64(const std::string& base64, OffsetData* data);
  static std::string Serialize(const OffsetData& data, int precision);
  static bool CheckOffsetString(const std::string& text);
};

}  // namespace extra_info
