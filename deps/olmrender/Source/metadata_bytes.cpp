/*
 * Backs lookups on metadata with one shared empty value and a suffix test that works without a
 * locale-aware library.
 */
#include "Source/metadata_bytes.h"

#include <cctype>

namespace olmrender {
namespace metadata {

const extra_info::MetadataValue& EmptyValue() {
  static const extra_info::MetadataValue empty;
  return empty;
}

bool EndsWithIgnoreCase(const std::string& path, const std::string& suffix) {
  if (path.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    // The cast matters because std::tolower has undefined behaviour for negative char values, such
    // as non-ASCII path bytes.
    const auto a = static_cast<unsigned char>(path[path.size() - suffix.size() + i]);
    const auto b = static_cast<unsigned char>(suffix[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

}  // namespace metadata
}  // namespace olmrender
