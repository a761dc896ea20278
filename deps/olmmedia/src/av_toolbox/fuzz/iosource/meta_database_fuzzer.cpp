// Meta databases of the disk slice cache: the document reader with the slice
// list built from its ranges refuses or accepts without crashing; what it
// accepts maps onto slices inside the file and writes back into a database
// it accepts again.
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "av_toolbox/iosource/MetaPersistentUtil.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/meta_database_fuzzer." + std::to_string(getpid()) + ".json";
  static bool quiet = [] {
    llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
    return true;
  }();
  (void)quiet;
  const std::string document(reinterpret_cast<const char*>(data), size);
  auto cache = cvn::MetaPersistentUtil::DeserializeContent(document, "fuzz");
  if (cache == nullptr) return 0;
  const auto& info = cache->GetMetaInfo();
  for (int32_t index : cache->GetSliceList()) {
    if (index < 0) std::abort();
    const auto list = cache->GetSliceEntryList(index);
    for (int32_t i = 0; i < list->Count(); ++i) {
      const cvn::SimpleEntry& e = list->Get(i);
      if (e.offset < 0 || e.dataSize < 0 || e.offset + e.dataSize > info->sliceFileSize - 4) std::abort();
    }
  }
  cache->RebuildEntryList();
  if (!cvn::MetaPersistentUtil::Serialize(path, cache)) std::abort();
  const bool read_back = cvn::MetaPersistentUtil::Deserialize(path) != nullptr;
  std::remove(path.c_str());
  if (!read_back) std::abort();
  return 0;
}
