// Translation packages: the reader lists and extracts what it accepts
// within its limits, and refuses the rest with its runtime errors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "config_language/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kEntries = 64;
  constexpr uint64_t kEntryBytes = 1 << 20;
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  try {
    repair::ZipReader reader(stream, "");
    for (const repair::ZipEntry& entry : reader.GetEntries(kEntries)) {
      std::ostringstream out;
      reader.ExtractEntryToStream(entry.name, out, kEntryBytes);
      if (out.str().size() > kEntryBytes) std::abort();
    }
    reader.Close();
    if (!reader.GetEntries().empty()) std::abort();
  } catch (const std::runtime_error&) {
  }
  return 0;
}
