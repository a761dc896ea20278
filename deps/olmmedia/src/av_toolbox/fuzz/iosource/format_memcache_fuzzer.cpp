// Format-parse cache files: the reader refuses or accepts without crashing,
// and whatever it accepts writes back into a file it accepts again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "av_toolbox/iosource/FormatMemcache.h"
#include "llog/llog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    llog::GetLogOptions()->minLevel = llog::kSeverityERROR + 1;
    return true;
  }();
  (void)quiet;
  // Most inputs would stop at the checksum: for half of them it is made right.
  std::vector<uint8_t> file(data, data + size);
  if (size > 20 && (data[size - 1] & 1) != 0) {
    const uint32_t crc = crc32(0, file.data() + 8, static_cast<uInt>(size - 8));
    for (int i = 0; i < 8; ++i) file[i] = i < 4 ? static_cast<uint8_t>(crc >> (8 * i)) : 0;
  }
  auto record = cvn::FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(file));
  if (record == nullptr) return 0;
  cvn::SourceInfo info;
  record->GetSourceInfo(&info);
  uint8_t buf[256];
  for (int64_t offset : {int64_t{0}, info.filesize / 2, info.filesize - 1}) {
    int64_t count = 0;
    record->ReadData(offset < 0 ? 0 : offset, rtc::ArrayView<uint8_t>(buf, sizeof(buf)), &count);
    if (count < 0 || count > static_cast<int64_t>(sizeof(buf))) std::abort();
  }
  const auto again = record->SerializeToMemory();
  if (again == nullptr) std::abort();
  if (cvn::FormatMemcache::CreateFromMemory(rtc::ArrayView<const uint8_t>(*again)) == nullptr) {
    std::abort();
  }
  return 0;
}
