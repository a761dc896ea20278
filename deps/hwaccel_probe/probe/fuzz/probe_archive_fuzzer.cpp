// Any text as probe.json: the reader refuses or accepts it without crashing,
// and what it accepted writes back into a text that reads back the same.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "hwaccel_probe/probe_archive.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;  // quiet
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cvn::ProbeArchive archive("");
  try {
    if (archive.Deserialize(std::string(reinterpret_cast<const char*>(data), size)) != 0) return 0;
  } catch (const std::exception&) {
    return 0;
  }
  const std::string text = archive.Serialize();
  cvn::ProbeArchive again("");
  if (again.Deserialize(text) != 0 || again.Serialize() != text) std::abort();
  return 0;
}
