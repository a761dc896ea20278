/*
 * Opens a buffered, disk-cached source and wraps its seek and read so that each either fully
 * succeeds or reports false. Seeks consult the known size first, while reads treat any short count
 * as failure.
 */
#include "Source/record_file_source.h"

#include <cstdio>
#include <limits>

#include "av_toolbox/iosource/CommonDef.h"

namespace olmrender {

std::shared_ptr<cvn::IOSource> OpenRecordSource(const std::string& path, const std::string& cacheDir) {
  cvn::IOSourceParam param(path);
  // A read asks for whole records: it is filled unless the file ends.
  param.readPartial = false;
  param.EnableBuffering(0x100000, 0);
  param.EnableFileCache(cacheDir, cvn::kExtraInfoCache);
  return cvn::CreateIOSource(param);
}

bool SeekRecordSource(cvn::IOSource& source, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  if (SourceEndsBefore(source, offset)) return false;
  return source.Seek(static_cast<int64_t>(offset), SEEK_SET) == static_cast<int64_t>(offset);
}

bool ReadRecordBytes(cvn::IOSource& source, void* dst, uint64_t length) {
  if (length == 0) return true;
  // The source takes a 32-bit length, so larger requests are refused instead of being truncated by
  // the cast.
  if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  const int32_t want = static_cast<int32_t>(length);
  return source.Read(static_cast<uint8_t*>(dst), want) == want;
}

bool SourceEndsBefore(cvn::IOSource& source, uint64_t end) {
  const int64_t size = source.Size();
  // A negative size is taken as unknown and never counts as too short.
  return size >= 0 && end > static_cast<uint64_t>(size);
}

}  // namespace olmrender
